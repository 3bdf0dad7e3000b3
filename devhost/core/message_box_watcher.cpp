#include "core/message_box_watcher.h"

#include <mutex>
#include <string>
#include <vector>

#include "core/host_dialogs.h"
#include "transcript/call_origin.h"
#include "transcript/transcript.h"

namespace {

constexpr DWORD kPollMs = 50;
constexpr int kMessageTextId = 0xFFFF;
// Controls of the common file dialog, which is a "#32770" too.
constexpr int kFileDialogControls[] = {0x0470, 0x047C, 0x0480, 0x0460, 0x0461};
// A box that is still there this long after OK was posted gets WM_CLOSE.
constexpr DWORD kCloseAfterMs = 1000;
// A new "#32770" window that has not been shown by then is not watched.
constexpr DWORD kShowWithinMs = 5000;

struct Watched {
    HWND window;
    DWORD thread;
    DWORD since;
    bool recorded = false;
    DWORD dismissedAt = 0;  // 0: not dismissed
};

HANDLE g_thread = nullptr;
DWORD g_threadId = 0;
HANDLE g_ready = nullptr;
bool g_dismiss = false;
UINT_PTR g_timer = 0;
std::mutex g_lock;
std::vector<Watched> g_watched;  // "#32770" windows seen created, oldest first

bool is_message_box(HWND window) {
    if (window_class(window) != "#32770") return false;
    if (!IsWindowVisible(window) || dialogs_was_registered(window)) return false;
    if (GetDlgItem(window, kMessageTextId) == nullptr) return false;
    for (int id : kFileDialogControls)
        if (GetDlgItem(window, id) != nullptr) return false;
    return true;
}

// The window's text, asked with a time limit: the box belongs to another
// thread, which might not be answering.
std::string text_of(HWND window) {
    char text[4096] = {};
    DWORD_PTR copied = 0;
    if (window == nullptr || !SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text),
                                                  SMTO_ABORTIFHUNG, 1000, &copied))
        return {};
    return text;
}

void record_box(HWND window, DWORD threadId) {
    HWND owner = GetWindow(window, GW_OWNER);
    JsonFields fields;
    fields.text("caption", text_of(window).c_str()).text("text", text_of(GetDlgItem(window, kMessageTextId)).c_str());
    if (owner != nullptr)
        fields.text("owner", text_of(owner).c_str());
    else
        fields.null("owner");
    fields.number("window", static_cast<long long>(reinterpret_cast<std::uintptr_t>(window)));
    LineOrigin origin;
    origin.hostThread = threadId == origin_host_thread_id();
    // A box on the host thread belongs to the plug-in whose dialog owns it,
    // or to the one the host is calling into.
    origin.plugin = owner != nullptr ? dialogs_plugin_of(owner) : std::string();
    if (origin.plugin.empty()) origin.plugin = origin_plugin_of_thread(threadId);
    transcript_record_from("messageBox", fields, origin);
}

// What a user pressing Enter would answer: the box's default button (Yes
// of a Yes/No question unless it says otherwise), else OK.
WPARAM default_answer(HWND box) {
    for (HWND child = GetWindow(box, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        const LONG style = GetWindowLongA(child, GWL_STYLE);
        if (window_class(child) == "Button" && (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
            return static_cast<WPARAM>(GetDlgCtrlID(child));
    }
    return IDOK;
}

bool is_own_top_level_dialog(HWND window, DWORD& thread) {
    DWORD process = 0;
    thread = GetWindowThreadProcessId(window, &process);
    return process == GetCurrentProcessId() && GetAncestor(window, GA_PARENT) == GetDesktopWindow() &&
           window_class(window) == "#32770";
}

void add_candidate(HWND window, DWORD thread);

// Looks at the dialogs seen created: a message box is written down once it
// shows, anything else shown is dropped, and boxes are answered in test mode.
void CALLBACK check_watched(HWND, UINT, UINT_PTR, DWORD) {
    std::vector<Watched> fresh;
    const DWORD now = GetTickCount();
    {
        std::lock_guard<std::mutex> guard(g_lock);
        std::vector<Watched> still;
        for (Watched& watched : g_watched) {
            if (!IsWindow(watched.window)) continue;
            if (!watched.recorded) {
                if (!IsWindowVisible(watched.window)) {
                    if (now - watched.since < kShowWithinMs) still.push_back(watched);
                    continue;
                }
                if (!is_message_box(watched.window)) continue;
                watched.recorded = true;
                fresh.push_back(watched);
            }
            still.push_back(watched);
        }
        g_watched.swap(still);
    }
    for (const Watched& box : fresh) record_box(box.window, box.thread);

    std::lock_guard<std::mutex> guard(g_lock);
    if (g_dismiss) {
        for (Watched& watched : g_watched) {
            if (!watched.recorded) continue;
            if (watched.dismissedAt == 0) {
                PostMessageA(watched.window, WM_COMMAND, MAKEWPARAM(default_answer(watched.window), BN_CLICKED), 0);
                watched.dismissedAt = now;
            } else if (now - watched.dismissedAt > kCloseAfterMs) {
                PostMessageA(watched.window, WM_CLOSE, 0, 0);  // a box without an OK button
                watched.dismissedAt = now;
            }
        }
    }
    // Nothing to look at: no timer, so an idle host does not wake up.
    if (g_watched.empty() && g_timer != 0) {
        KillTimer(nullptr, g_timer);
        g_timer = 0;
    }
}

void add_candidate(HWND window, DWORD thread) {
    std::lock_guard<std::mutex> guard(g_lock);
    for (const Watched& watched : g_watched)
        if (watched.window == window) return;
    g_watched.push_back({window, thread, GetTickCount()});
    if (g_timer == 0) g_timer = SetTimer(nullptr, 0, kPollMs, check_watched);
}

void CALLBACK window_created(HWINEVENTHOOK, DWORD, HWND window, LONG object, LONG child, DWORD, DWORD) {
    if (object != OBJID_WINDOW || child != CHILDID_SELF || window == nullptr) return;
    DWORD thread = 0;
    if (is_own_top_level_dialog(window, thread)) add_candidate(window, thread);
}

BOOL CALLBACK visit_window(HWND window, LPARAM) {
    DWORD thread = 0;
    if (is_own_top_level_dialog(window, thread)) add_candidate(window, thread);
    return TRUE;
}

// Where window creation is not reported, every window is looked at on a timer.
void CALLBACK poll_all(HWND, UINT, UINT_PTR, DWORD) { EnumWindows(visit_window, 0); }

DWORD WINAPI watch(void*) {
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue exists from here on
    HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_CREATE, EVENT_OBJECT_CREATE, nullptr, window_created,
                                         GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
    UINT_PTR polling = hook == nullptr ? SetTimer(nullptr, 0, kPollMs, poll_all) : 0;
    SetEvent(g_ready);
    while (GetMessageA(&message, nullptr, 0, 0) > 0) DispatchMessageA(&message);
    if (hook != nullptr) UnhookWinEvent(hook);
    if (polling != 0) KillTimer(nullptr, polling);
    return 0;
}

}  // namespace

void message_box_watcher_start(bool dismiss) {
    g_dismiss = dismiss;
    g_ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    g_thread = CreateThread(nullptr, 0, watch, nullptr, 0, &g_threadId);
    if (g_thread != nullptr) WaitForSingleObject(g_ready, 5000);
}

void message_box_watcher_stop() {
    if (g_thread == nullptr) return;
    PostThreadMessageA(g_threadId, WM_QUIT, 0, 0);
    WaitForSingleObject(g_thread, 5000);
    CloseHandle(g_thread);
    CloseHandle(g_ready);
    g_thread = nullptr;
    g_ready = nullptr;
}

HWND newest_message_box() {
    std::lock_guard<std::mutex> guard(g_lock);
    for (auto it = g_watched.rbegin(); it != g_watched.rend(); ++it)
        if (it->recorded && IsWindow(it->window)) return it->window;
    return nullptr;
}
