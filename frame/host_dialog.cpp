#include "host_dialog.h"

#include "host_calls.h"

namespace {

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
    return window;
}

void destroy_host_dialog(HWND window) {
    tell_host("dialogRemove", window);
    if (window != nullptr) DestroyWindow(window);
}
