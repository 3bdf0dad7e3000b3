#include "frame/engine/worker_thread.h"

#include <atomic>
#include <mutex>

namespace {

// Start and end come from the host's thread; the worker only reads the stop
// flag and waits on the stop event, both of which live at least as long as
// the worker thread does.
std::mutex g_lifecycle;
HANDLE g_thread = nullptr;
DWORD g_threadId = 0;
HANDLE g_stopEvent = nullptr;
HANDLE g_wakeEvent = nullptr;  // auto-reset: one wake-up per request
std::atomic<bool> g_running{false};
std::atomic<bool> g_stopRequested{false};
// Its own lock: worker_end holds g_lifecycle while it waits for the worker,
// and the worker unregisters its hook on the way out.
std::mutex g_wakeHookLock;
void (*g_wakeHook)() = nullptr;

void ring_wake_hook() {
    std::lock_guard<std::mutex> lock(g_wakeHookLock);
    if (g_wakeHook != nullptr) g_wakeHook();
}

constexpr DWORD kSliceMs = 50;
constexpr DWORD kTerminateWaitMs = 1000;

BOOL CALLBACK dismiss_message_box(HWND window, LPARAM) {
    char className[16] = {};
    GetClassNameA(window, className, sizeof className);
    if (lstrcmpA(className, "#32770") == 0) {
        PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        PostMessageA(window, WM_CLOSE, 0, 0);
    }
    return TRUE;
}

// A message box the worker shows holds it until someone answers; answer it.
void dismiss_worker_message_boxes() { EnumThreadWindows(g_threadId, dismiss_message_box, 0); }

// Waits for the thread to end while still answering messages sent to this
// thread from others: a worker inside a host call may be waiting on one.
bool wait_for_worker(DWORD waitMs) {
    const DWORD start = GetTickCount();
    for (;;) {
        dismiss_worker_message_boxes();
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= waitMs) return WaitForSingleObject(g_thread, 0) == WAIT_OBJECT_0;
        const DWORD slice = waitMs - elapsed < kSliceMs ? waitMs - elapsed : kSliceMs;
        const DWORD woke = MsgWaitForMultipleObjects(1, &g_thread, FALSE, slice, QS_SENDMESSAGE);
        if (woke == WAIT_OBJECT_0) return true;
        if (woke == WAIT_OBJECT_0 + 1) {
            MSG message;
            PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        } else if (woke == WAIT_FAILED) {
            return WaitForSingleObject(g_thread, 0) == WAIT_OBJECT_0;
        }
    }
}

void drop_worker() {
    CloseHandle(g_thread);
    g_thread = nullptr;
    g_threadId = 0;
    g_running = false;
    if (g_stopEvent != nullptr) {
        CloseHandle(g_stopEvent);
        g_stopEvent = nullptr;
    }
    if (g_wakeEvent != nullptr) {
        CloseHandle(g_wakeEvent);
        g_wakeEvent = nullptr;
    }
}

}  // namespace

bool worker_start(DWORD(WINAPI* body)(void*)) {
    std::lock_guard<std::mutex> lock(g_lifecycle);
    if (g_thread != nullptr) return true;
    if (body == nullptr) return false;
    if (g_stopEvent == nullptr) g_stopEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (g_wakeEvent == nullptr) g_wakeEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (g_stopEvent == nullptr || g_wakeEvent == nullptr) return false;
    ResetEvent(g_stopEvent);
    ResetEvent(g_wakeEvent);
    g_stopRequested = false;
    DWORD id = 0;
    g_thread = CreateThread(nullptr, 0, body, nullptr, 0, &id);
    if (g_thread == nullptr) return false;
    g_threadId = id;
    g_running = true;
    return true;
}

bool worker_running() { return g_running; }

void worker_end(DWORD waitMs) {
    std::lock_guard<std::mutex> lock(g_lifecycle);
    if (g_thread == nullptr) return;
    g_stopRequested = true;
    SetEvent(g_stopEvent);
    ring_wake_hook();
    // The worker cannot wait for itself; it has been asked and will return.
    if (GetCurrentThreadId() == g_threadId) return;
    if (!wait_for_worker(waitMs)) {
        // Last resort for a worker that does not end in time.
        TerminateThread(g_thread, static_cast<DWORD>(-1));
        WaitForSingleObject(g_thread, kTerminateWaitMs);
    }
    drop_worker();
}

bool worker_stop_requested() { return g_stopRequested; }

void worker_wake() {
    std::lock_guard<std::mutex> lock(g_lifecycle);
    if (g_wakeEvent != nullptr) SetEvent(g_wakeEvent);
    ring_wake_hook();
}

void worker_set_wake_hook(void (*ring)()) {
    std::lock_guard<std::mutex> lock(g_wakeHookLock);
    g_wakeHook = ring;
}

bool worker_sleep(DWORD ms) {
    if (g_stopRequested) return false;
    HANDLE events[2] = {g_stopEvent, g_wakeEvent};
    if (events[0] == nullptr || events[1] == nullptr) {
        Sleep(ms);
        return !g_stopRequested;
    }
    return WaitForMultipleObjects(2, events, FALSE, ms) != WAIT_OBJECT_0;
}
