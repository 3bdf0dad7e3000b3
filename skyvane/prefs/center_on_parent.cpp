/*
 * Measures the windows and the screen through Win32, leaves the arithmetic to center_position and
 * copies its answer out.
 */
#include "skyvane/prefs/center_on_parent.h"

#include "skyvane/prefs/center_position.h"

namespace {

WindowRect window_rect(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return {r.left, r.top, r.right, r.bottom};
}

ScreenMetrics screen_metrics() {
    // The values fill ScreenMetrics by position, so their order must match its fields.
    return {
        GetSystemMetrics(SM_CXSCREEN),        GetSystemMetrics(SM_CYSCREEN),       GetSystemMetrics(SM_CMONITORS),
        GetSystemMetrics(SM_XVIRTUALSCREEN),  GetSystemMetrics(SM_YVIRTUALSCREEN), GetSystemMetrics(SM_CXVIRTUALSCREEN),
        GetSystemMetrics(SM_CYVIRTUALSCREEN),
    };
}

}  // namespace

int center_on_parent(HWND parent, HWND dialog, POINT* position) {
    // A minimised window's rectangle is not where the user last saw it, so it counts as no parent.
    const bool onParent = parent != nullptr && !IsIconic(parent);
    const WindowRect parentRect = onParent ? window_rect(parent) : WindowRect{};
    const DialogPosition p = center_position(onParent ? &parentRect : nullptr, window_rect(dialog), screen_metrics());
    if (position != nullptr) *position = {p.x, p.y};
    return 0;
}
