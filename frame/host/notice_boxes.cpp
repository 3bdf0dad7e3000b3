#include "frame/host/notice_boxes.h"

#include <windows.h>

#include <deque>
#include <mutex>
#include <set>

namespace {

// How long "stop" waits for the box thread once its box was answered.
constexpr DWORD kEndWaitMs = 3000;
constexpr DWORD kCloseEveryMs = 50;

struct Notice {
    std::string caption;
    std::string text;
};

std::mutex g_lock;
std::set<std::string> g_told;  // caption and key of every box queued or shown
std::deque<Notice> g_queue;    // boxes still to show
HANDLE g_thread = nullptr;     // the box thread while it runs
DWORD g_threadId = 0;
bool g_ending = false;

bool next_notice(Notice& notice) {
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_queue.empty() || g_ending) return false;
    notice = std::move(g_queue.front());
    g_queue.pop_front();
    return true;
}

DWORD WINAPI show_boxes(void*) {
    Notice notice;
    while (next_notice(notice)) MessageBoxA(nullptr, notice.text.c_str(), notice.caption.c_str(), MB_OK);
    return 0;
}

BOOL CALLBACK answer_box(HWND window, LPARAM) {
    char name[16] = {};
    GetClassNameA(window, name, sizeof name);
    if (std::string(name) == "#32770") PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    return TRUE;
}

}  // namespace

void show_notice_once(const std::string& caption, const std::string& key, const std::string& text) {
    std::lock_guard<std::mutex> guard(g_lock);
    if (g_ending || !g_told.insert(caption + '\n' + key).second) return;
    g_queue.push_back({caption, text});
    // A thread that has shown its last box may still be ending: it is let go
    // and a new one takes the queue.
    if (g_thread != nullptr && WaitForSingleObject(g_thread, 0) == WAIT_OBJECT_0) {
        CloseHandle(g_thread);
        g_thread = nullptr;
    }
    if (g_thread == nullptr) g_thread = CreateThread(nullptr, 0, show_boxes, nullptr, 0, &g_threadId);
}

void end_notice_boxes() {
    HANDLE thread;
    DWORD threadId;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_ending = true;
        g_queue.clear();
        thread = g_thread;
        threadId = g_threadId;
        g_thread = nullptr;
    }
    if (thread != nullptr) {
        // The box may only now be coming up: answered again until the thread ends.
        const DWORD start = GetTickCount();
        while (WaitForSingleObject(thread, kCloseEveryMs) == WAIT_TIMEOUT) {
            EnumThreadWindows(threadId, answer_box, 0);
            if (GetTickCount() - start > kEndWaitMs) {
                TerminateThread(thread, 0);  // the last resort: its code is about to go
                break;
            }
        }
        CloseHandle(thread);
    }
    std::lock_guard<std::mutex> guard(g_lock);
    g_told.clear();
    g_ending = false;
}
