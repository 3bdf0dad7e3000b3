// A plug-in that leaves things behind when asked, for the host's reload
// checks: a thread still running in its code, or a window whose procedure
// is its code. "cleanUp" takes both away again.
#include <windows.h>

#include "frame/host/host_abi.h"

namespace {

HINSTANCE g_instance = nullptr;
HANDLE g_release = nullptr;  // never set while the thread is to stay
HANDLE g_thread = nullptr;
HWND g_window = nullptr;

DWORD WINAPI stay(void*) {
    WaitForSingleObject(g_release, INFINITE);
    return 0;
}

LRESULT CALLBACK leftover_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

void leave_window() {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = leftover_proc;
    windowClass.hInstance = g_instance;
    windowClass.lpszClassName = "VelmoraLeftover";
    RegisterClassA(&windowClass);
    g_window = CreateWindowExA(0, windowClass.lpszClassName, "Left over", WS_POPUP, 0, 0, 20, 20, nullptr, nullptr,
                               g_instance, nullptr);
}

void clean_up() {
    if (g_thread != nullptr) {
        SetEvent(g_release);
        WaitForSingleObject(g_thread, INFINITE);
        CloseHandle(g_thread);
        g_thread = nullptr;
    }
    if (g_window != nullptr) {
        DestroyWindow(g_window);
        g_window = nullptr;
    }
    UnregisterClassA("VelmoraLeftover", g_instance);
}

}  // namespace

extern "C" __declspec(dllexport) int VCALL plugin_version() { return 1; }

extern "C" __declspec(dllexport) int VCALL plugin_main(const char* event, void*) {
    if (lstrcmpA(event, "leaveThread") == 0) {
        if (g_release == nullptr) g_release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (g_thread == nullptr) g_thread = CreateThread(nullptr, 0, stay, nullptr, 0, nullptr);
    } else if (lstrcmpA(event, "leaveWindow") == 0) {
        leave_window();
    } else if (lstrcmpA(event, "cleanUp") == 0) {
        clean_up();
    }
    return 0;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD, LPVOID) {
    g_instance = instance;
    return TRUE;
}
