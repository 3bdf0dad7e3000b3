#include "frame/host/host_dialog.h"

#include "frame/host/host_calls.h"

#include <vector>

namespace {

// Created and destroyed on the host's thread only.
std::vector<HWND> g_openDialogs;

void tell_host(const char* service, HWND window) {
    DialogPage page{};
    page.window = window;
    host_call(service, &page);
}

}  // namespace

HWND create_host_dialog(HINSTANCE instance, int templateId, HWND parent, DLGPROC proc) {
    HWND window = CreateDialogParamA(instance, MAKEINTRESOURCEA(templateId), parent, proc, 0);
    // Registered even when creation failed: the host is told of every attempt.
    tell_host("dialogAdd", window);
    if (window != nullptr) g_openDialogs.push_back(window);
    return window;
}

void destroy_host_dialog(HWND window) {
    tell_host("dialogRemove", window);
    std::erase(g_openDialogs, window);
    if (window != nullptr) DestroyWindow(window);
}

void destroy_all_host_dialogs() {
    // Newest first: a dialog opened from another goes before its opener.
    while (!g_openDialogs.empty()) {
        HWND window = g_openDialogs.back();
        if (IsWindow(window))
            destroy_host_dialog(window);
        else
            g_openDialogs.pop_back();
    }
}
