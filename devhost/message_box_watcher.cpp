/*
 * Watches for message boxes opened in this process, records each one in the transcript and, if
 * asked to, dismisses it. A thread of its own polls every 50 ms, since a modal box keeps the
 * thread that opened it busy. Each pass compares the open boxes with g_seen, drops those that are
 * gone, records the new ones and then posts the dismissals. g_seen is shared with
 * newest_message_box under g_lock.
 */
#include "message_box_watcher.h"

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "call_origin.h"
#include "host_dialogs.h"
#include "transcript.h"

namespace {

constexpr DWORD kPollMs = 50;
constexpr int kMessageTextId = 0xFFFF;
// Controls of the common file dialog, which is a "#32770" too.
constexpr int kFileDialogControls[] = {0x0470, 0x047C, 0x0480, 0x0460, 0x0461};
// A box that is still there this long after OK was posted gets WM_CLOSE.
constexpr DWORD kCloseAfterMs = 1000;

struct Seen {
    HWND window;
    DWORD dismissedAt;  // 0: not dismissed
};

HANDLE g_thread = nullptr;
HANDLE g_stop = nullptr;
bool g_dismiss = false;
std::mutex g_lock;
std::vector<Seen> g_seen;  // boxes still open, oldest first

// The class "#32770" is common to all standard dialogs, so the host's registered dialogs and those
// with file dialog controls are ruled out. A box that is not visible yet is picked up by a later
// pass.
bool is_message_box(HWND window) {
    if (window_class(window) != "#32770") return false;
    if (!IsWindowVisible(window) || dialogs_is_registered(window)) return false;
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
    if (window == nullptr ||
        !SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 1000, &copied))
        return {};
    return text;
}

// The owner's plug-in is tried first; the thread's plug-in is used only if that gives no name.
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

// Returning TRUE keeps the enumeration going, so one pass collects all matching windows together
// with their thread ids.
BOOL CALLBACK visit_window(HWND window, LPARAM param) {
    auto& open = *reinterpret_cast<std::vector<std::pair<HWND, DWORD>>*>(param);
    DWORD process = 0;
    DWORD thread = GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId() && is_message_box(window)) open.emplace_back(window, thread);
    return TRUE;
}

void poll_once() {
    std::vector<std::pair<HWND, DWORD>> open;
    EnumWindows(visit_window, reinterpret_cast<LPARAM>(&open));
    std::vector<std::pair<HWND, DWORD>> fresh;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        std::vector<Seen> still;
        // Keeping only boxes that are still open preserves their order and forgets closed handles,
        // so a handle the system uses again counts as a new box.
        for (const Seen& seen : g_seen)
            for (const auto& [window, thread] : open)
                if (window == seen.window) still.push_back(seen);
        g_seen.swap(still);
        for (const auto& [window, thread] : open) {
            bool known = false;
            for (const Seen& seen : g_seen) known = known || seen.window == window;
            if (!known) fresh.emplace_back(window, thread);
        }
    }
    // The lock is not held while a box is recorded, because reading its texts can wait up to a
    // second for each window. A box enters g_seen only after its transcript line is written.
    for (const auto& [window, thread] : fresh) {
        record_box(window, thread);
        std::lock_guard<std::mutex> guard(g_lock);
        g_seen.push_back({window, 0});
    }
    if (!g_dismiss) return;
    std::lock_guard<std::mutex> guard(g_lock);
    const DWORD now = GetTickCount();
    for (Seen& seen : g_seen) {
        // OK is posted in the same pass that records the box. If it is still open more than 1000
        // ms later it gets WM_CLOSE, and again after each further such interval. The unsigned
        // difference stays right when the tick count wraps.
        if (seen.dismissedAt == 0) {
            PostMessageA(seen.window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            seen.dismissedAt = now;
        } else if (now - seen.dismissedAt > kCloseAfterMs) {
            PostMessageA(seen.window, WM_CLOSE, 0, 0);  // a box without an OK button
            seen.dismissedAt = now;
        }
    }
}

DWORD WINAPI watch(void*) {
    while (WaitForSingleObject(g_stop, kPollMs) == WAIT_TIMEOUT) poll_once();
    return 0;
}

}  // namespace

void message_box_watcher_start(bool dismiss) {
    // Set before the thread exists and not changed while it runs, so it needs no lock.
    g_dismiss = dismiss;
    g_stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    g_thread = CreateThread(nullptr, 0, watch, nullptr, 0, nullptr);
}

void message_box_watcher_stop() {
    // Without a running watcher there is nothing to stop, so a second call does nothing.
    if (g_thread == nullptr) return;
    SetEvent(g_stop);
    WaitForSingleObject(g_thread, 5000);
    CloseHandle(g_thread);
    CloseHandle(g_stop);
    g_thread = nullptr;
    g_stop = nullptr;
}

// Searches from the back, where the latest boxes are, and skips any that closed since the last
// pass.
HWND newest_message_box() {
    std::lock_guard<std::mutex> guard(g_lock);
    for (auto it = g_seen.rbegin(); it != g_seen.rend(); ++it)
        if (IsWindow(it->window)) return it->window;
    return nullptr;
}
