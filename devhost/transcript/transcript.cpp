/*
 * Builds each transcript line as JSON text, writes it to the file and, while keeping is on, stores
 * it for later searches. transcript_open must run first, because it starts the clock that each
 * line's "t" is measured from. Recording, searching and releasing share one lock, which guards the
 * file handle, the kept lines and the window to notify. The number of the next line is g_firstKept
 * plus the count of kept lines.
 */
#include "transcript/transcript.h"

#include <deque>
#include <mutex>

#include "transcript/call_origin.h"
#include "transcript/json_text.h"
#include "transcript/wide_text.h"

namespace {

// Lines kept for "wait-for" beyond this many bytes are dropped oldest first,
// so a long run that never waits does not grow (nor weigh on what the
// benchmarks measure of the host's memory).
constexpr std::size_t kKeptBytesLimit = 4 * 1024 * 1024;

struct KeptLine {
    std::string text;
    bool fromScript;
};

std::mutex g_lock;
HANDLE g_file = INVALID_HANDLE_VALUE;
LARGE_INTEGER g_frequency{};
LARGE_INTEGER g_start{};
std::deque<KeptLine> g_kept;
unsigned long long g_firstKept = 0;  // number of g_kept.front()
std::size_t g_keptBytes = 0;
bool g_keeping = false;
HWND g_notifyWindow = nullptr;
UINT g_notifyMessage = 0;

// Multiplying before dividing keeps the milliseconds: 25,000 ticks at 10,000,000 per second give
// 2, where dividing first would give 0. The frequency is zero until transcript_open has run.
long long elapsed_ms() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return (now.QuadPart - g_start.QuadPart) * 1000 / g_frequency.QuadPart;
}

// The caller holds g_lock and has checked that a line is there.
void drop_oldest() {
    g_keptBytes -= g_kept.front().text.size();
    g_kept.pop_front();
    ++g_firstKept;
}

void write_line(const std::string& line) {
    if (g_file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(g_file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

}  // namespace

bool transcript_open(const std::string& path) {
    QueryPerformanceFrequency(&g_frequency);
    QueryPerformanceCounter(&g_start);
    if (path.empty()) return true;
    // Shared for reading and writing: tests follow the file while it grows.
    g_file = CreateFileW(wide_text(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    return g_file != INVALID_HANDLE_VALUE;
}

void transcript_close() {
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_file != INVALID_HANDLE_VALUE) CloseHandle(g_file);
    g_file = INVALID_HANDLE_VALUE;
}

void transcript_record_from(const char* what, const JsonFields& fields, const LineOrigin& origin) {
    std::string line = "{\"t\":";
    // Taken before the time is read, so that the times follow the order of the lines in the file.
    std::lock_guard<std::mutex> guard(g_lock);
    line += std::to_string(elapsed_ms());
    line += origin.hostThread ? ",\"thread\":\"host\"" : ",\"thread\":\"worker\"";
    if (!origin.plugin.empty()) line += ",\"plugin\":" + json_quote(origin.plugin);
    line += ",\"what\":" + json_quote(what);
    for (const auto& [key, value] : fields.items) {
        line += ',';
        line += json_quote(key);
        line += ':';
        // The value is JSON text already; quoting it here would turn numbers and objects into
        // strings.
        line += value;
    }
    line += "}\n";
    write_line(line);
    // The line break is for the file only; the kept text ends at the closing brace.
    line.pop_back();
    if (g_keeping) {
        // The size is added before the move below takes the text out of `line`.
        g_keptBytes += line.size();
        g_kept.push_back({std::move(line), std::string(what) == "script"});
        while (g_keptBytes > kKeptBytesLimit) drop_oldest();
    } else {
        ++g_firstKept;  // numbered all the same
    }
    // PostMessageA does not wait for the window's thread, so it can be called with the lock held.
    if (g_notifyWindow != nullptr) PostMessageA(g_notifyWindow, g_notifyMessage, 0, 0);
}

void transcript_record(const char* what, const JsonFields& fields) {
    LineOrigin origin;
    origin.hostThread = origin_on_host_thread();
    origin.plugin = origin_current_plugin();
    transcript_record_from(what, fields, origin);
}

bool transcript_search(const std::regex& pattern, unsigned long long from, unsigned long long& found) {
    std::lock_guard<std::mutex> guard(g_lock);
    unsigned long long index = from < g_firstKept ? g_firstKept : from;
    for (; index < g_firstKept + g_kept.size(); ++index) {
        const KeptLine& line = g_kept[static_cast<std::size_t>(index - g_firstKept)];
        if (!line.fromScript && std::regex_search(line.text, pattern)) {
            found = index;
            return true;
        }
    }
    return false;
}

// The line numbered `index` itself stays; a number past the end just empties the store.
void transcript_release_before(unsigned long long index) {
    std::lock_guard<std::mutex> guard(g_lock);
    while (!g_kept.empty() && g_firstKept < index) drop_oldest();
}

unsigned long long transcript_next_index() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_firstKept + g_kept.size();
}

// Switching it off leaves the lines kept so far in place.
void transcript_keep_lines(bool keep) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_keeping = keep;
}

// A null window ends the posting.
void transcript_notify(HWND window, UINT message) {
    std::lock_guard<std::mutex> guard(g_lock);
    g_notifyWindow = window;
    g_notifyMessage = message;
}
