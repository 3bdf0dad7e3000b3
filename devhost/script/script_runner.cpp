#include "script/script_runner.h"

#include <windows.h>

#include <deque>
#include <fstream>
#include <mutex>
#include <regex>
#include <vector>

#include "core/host_dialogs.h"
#include "core/host_state.h"
#include "script/script_actions.h"
#include "script/script_line.h"
#include "transcript/json_text.h"
#include "transcript/transcript.h"
#include "transcript/wide_text.h"
#include "windows/main_window.h"

namespace {

constexpr UINT_PTR kScriptTimerId = 1;
// While an action that drives a control runs, the script looks this often
// whether a modal loop it opened waits for the next lines.
constexpr UINT_PTR kNestedTimerId = 3;
constexpr UINT kNestedPollMs = 20;
constexpr DWORD kDefaultWaitForMs = 10000;
constexpr DWORD kFilePollMs = 50;
constexpr int kScriptErrorExitCode = 3;

enum class Wait { None, Sleep, Line, File };

struct WaitState {
    Wait kind = Wait::None;
    ULONGLONG deadline = 0;
    std::regex pattern;
    std::string patternText;
    std::string path;
    std::string line;  // the action that waits, for its error line
};

std::mutex g_queueLock;
std::deque<std::string> g_queue;
bool g_inputEnded = false;

bool g_running = false;
WaitState g_wait;
unsigned long long g_cursor = 0;  // transcript lines before this are behind the last wait-for match
int g_lineNumber = 0;
// Actions under way on the host thread, and whether the innermost one lets
// the script go on inside it: a control's handler may open a modal dialog,
// a message box or a popup menu that the next lines drive, but a call into
// a plug-in that happens to pump messages must not find itself stopped or
// unloaded, and a control that merely tracks the mouse is no modal loop.
int g_actionsRunning = 0;
bool g_nestingAllowed = false;

BOOL CALLBACK find_modal_window(HWND window, LPARAM param) {
    if (!IsWindowVisible(window)) return TRUE;
    const std::string className = window_class(window);
    HWND owner = GetWindow(window, GW_OWNER);
    const bool modal =
        (className == "#32768" && main_window_popup_waiting()) ||  // a popup menu
        (className == "#32770" && (!dialogs_is_registered(window) || (owner != nullptr && !IsWindowEnabled(owner))));
    if (modal) *reinterpret_cast<bool*>(param) = true;
    return !modal;
}

// Whether the host thread waits in a modal loop for someone to answer it.
bool modal_ui_waiting() {
    bool found = false;
    EnumThreadWindows(GetCurrentThreadId(), find_modal_window, reinterpret_cast<LPARAM>(&found));
    return found;
}

bool drives_a_control(const std::string& action) {
    return action == "click" || action == "check" || action == "set-text" || action == "select-row" ||
           action.rfind("list-", 0) == 0 || action == "alert-window";
}

void post_step() {
    if (pump_window() != nullptr) PostMessageA(pump_window(), kMsgScriptStep, 0, 0);
}

DWORD WINAPI read_standard_input(void*) {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    std::string pending;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(input, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        pending.append(buffer, got);
        std::size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            {
                std::lock_guard<std::mutex> guard(g_queueLock);
                g_queue.push_back(pending.substr(0, end));
            }
            pending.erase(0, end + 1);
            post_step();
        }
    }
    std::lock_guard<std::mutex> guard(g_queueLock);
    if (!pending.empty()) g_queue.push_back(pending);
    g_inputEnded = true;
    post_step();
    return 0;
}

bool next_line(std::string& line, bool& ended) {
    std::lock_guard<std::mutex> guard(g_queueLock);
    ended = g_queue.empty() && g_inputEnded;
    if (g_queue.empty()) return false;
    line = std::move(g_queue.front());
    g_queue.pop_front();
    return true;
}

void finish(int exitCode) {
    if (!g_running) return;
    g_running = false;
    EndMenu();  // a popup menu left open would hold the host thread
    KillTimer(pump_window(), kNestedTimerId);
    g_wait = WaitState{};
    transcript_notify(nullptr, 0);
    KillTimer(pump_window(), kScriptTimerId);
    request_host_exit(exitCode);
}

// `line` is the script's own UTF-8; `error` speaks of the action's words,
// which are Windows-1252 as the plug-ins see them.
void fail(const std::string& line, const std::string& error) {
    JsonFields fields;
    fields.number("lineNumber", g_lineNumber).raw("line", json_quote(line)).text("error", error.c_str());
    transcript_record_from("scriptError", fields, LineOrigin{});
    finish(kScriptErrorExitCode);
}

bool parse_ms(const std::string& text, DWORD& ms) {
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    ms = static_cast<DWORD>(std::stoul(text));
    return true;
}

void arm_timer(DWORD ms) { SetTimer(pump_window(), kScriptTimerId, ms == 0 ? 1 : ms, nullptr); }

DWORD left_until(ULONGLONG deadline) {
    ULONGLONG now = GetTickCount64();
    return now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
}

// True when the wait is over (or failed the script); otherwise the timer is set.
bool wait_over() {
    switch (g_wait.kind) {
    case Wait::None: return true;
    case Wait::Sleep: {
        DWORD left = left_until(g_wait.deadline);
        if (left == 0) break;
        arm_timer(left);
        return false;
    }
    case Wait::Line: {
        unsigned long long found = 0;
        if (transcript_search(g_wait.pattern, g_cursor, found)) {
            g_cursor = found + 1;
            transcript_release_before(g_cursor);
            transcript_notify(nullptr, 0);
            break;
        }
        DWORD left = left_until(g_wait.deadline);
        if (left == 0) {
            transcript_notify(nullptr, 0);
            std::string line = g_wait.line;
            std::string pattern = g_wait.patternText;
            g_wait = WaitState{};
            fail(line, "no transcript line matched " + utf8_to_cp1252(pattern) + " in time");
            return false;
        }
        arm_timer(left);
        return false;
    }
    case Wait::File: {
        if (GetFileAttributesA(g_wait.path.c_str()) != INVALID_FILE_ATTRIBUTES) break;
        DWORD left = left_until(g_wait.deadline);
        if (left == 0) {
            std::string line = g_wait.line;
            std::string path = g_wait.path;
            g_wait = WaitState{};
            fail(line, "the file " + path + " did not appear in time");
            return false;
        }
        arm_timer(left < kFilePollMs ? left : kFilePollMs);
        return false;
    }
    }
    g_wait = WaitState{};
    KillTimer(pump_window(), kScriptTimerId);
    return true;
}

// The waiting actions; false with `error` set on bad arguments.
bool start_wait(const std::vector<std::string>& words, const std::string& line, std::string& error) {
    const std::string& action = words[0];
    WaitState wait;
    wait.line = line;
    DWORD ms = 0;
    if (action == "wait") {
        if (words.size() != 2 || !parse_ms(words[1], ms)) {
            error = "usage: wait MS";
            return false;
        }
        wait.kind = Wait::Sleep;
    } else if (action == "wait-for") {
        ms = kDefaultWaitForMs;
        if (words.size() < 2 || words.size() > 3 || (words.size() == 3 && !parse_ms(words[2], ms))) {
            error = "usage: wait-for REGEX [MS]";
            return false;
        }
        try {
            wait.pattern = std::regex(words[1], std::regex::ECMAScript);
        } catch (const std::regex_error&) {
            error = "not a regular expression: " + words[1];
            return false;
        }
        wait.patternText = words[1];
        wait.kind = Wait::Line;
        transcript_notify(pump_window(), kMsgScriptStep);
    } else {
        ms = kDefaultWaitForMs;
        if (words.size() < 2 || words.size() > 3 || (words.size() == 3 && !parse_ms(words[2], ms))) {
            error = "usage: wait-file PATH [MS]";
            return false;
        }
        wait.path = words[1];
        wait.kind = Wait::File;
    }
    wait.deadline = GetTickCount64() + ms;
    g_wait = std::move(wait);
    return true;
}

void run_line(const std::string& rawLine) {
    ++g_lineNumber;
    const std::string line = script_line_as_utf8(rawLine);
    std::vector<std::string> words;
    std::string error;
    if (!split_script_line(line, words, error)) {
        fail(line, error);
        return;
    }
    if (words.empty()) return;
    // As the transcript shows it, which may differ (a typed password).
    const std::string shown = script_line_for_transcript(words, line);
    JsonFields fields;
    fields.number("lineNumber", g_lineNumber).raw("line", json_quote(shown));
    transcript_record_from("script", fields, LineOrigin{});
    script_words_for_action(words);

    const std::string& action = words[0];
    if (action == "wait" || action == "wait-for" || action == "wait-file") {
        if (!start_wait(words, shown, error)) fail(shown, error);
        return;
    }
    if (action == "quit") {
        DWORD code = 0;
        if (words.size() > 2 || (words.size() == 2 && !parse_ms(words[1], code))) {
            fail(shown, "usage: quit [CODE]");
            return;
        }
        finish(static_cast<int>(code));
        return;
    }
    const bool outerNesting = g_nestingAllowed;
    ++g_actionsRunning;
    g_nestingAllowed = drives_a_control(action);
    if (g_nestingAllowed) SetTimer(pump_window(), kNestedTimerId, kNestedPollMs, nullptr);
    const bool done = run_script_action(words, error);
    g_nestingAllowed = outerNesting;
    if (--g_actionsRunning == 0) KillTimer(pump_window(), kNestedTimerId);
    if (!done) fail(shown, error);
}

}  // namespace

bool script_start(const std::string& source) {
    transcript_keep_lines(true);
    if (source == "-") {
        HANDLE reader = CreateThread(nullptr, 0, read_standard_input, nullptr, 0, nullptr);
        if (reader == nullptr) return false;
        CloseHandle(reader);
    } else {
        std::ifstream file(wide_text(source).c_str(), std::ios::binary);
        if (!file) return false;
        std::string line;
        std::lock_guard<std::mutex> guard(g_queueLock);
        while (std::getline(file, line)) g_queue.push_back(line);
        g_inputEnded = true;
    }
    g_running = true;
    post_step();
    return true;
}

void script_step() {
    // Runs again inside a modal loop that an action opened; each call takes
    // the next lines, so the script goes on from wherever it is stepped.
    // Elsewhere the action under way finishes first and the loop below goes
    // on after it.
    const bool nested = g_actionsRunning > 0;
    if (nested && (!g_nestingAllowed || !modal_ui_waiting())) return;
    while (g_running) {
        if (!wait_over()) return;
        if (!g_running) return;
        std::string line;
        bool ended = false;
        if (!next_line(line, ended)) {
            if (ended) finish(0);
            return;
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        run_line(line);
        // Inside a modal loop one line at a time: what it answered (a key,
        // a button) is handled before the next line runs.
        if (nested) {
            post_step();
            return;
        }
    }
}

void script_timer(UINT_PTR id) {
    if (id == kScriptTimerId) KillTimer(pump_window(), kScriptTimerId);
    script_step();
}

bool script_running() { return g_running; }
