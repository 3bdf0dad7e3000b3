/*
 * Computes a dialog's top-left corner from plain rectangles, first centring it and then, when
 * there is a parent, shifting it into the screen bounds.
 */
#include "skyvane/prefs/center_position.h"

DialogPosition center_position(const WindowRect* parent, const WindowRect& dialog, const ScreenMetrics& metrics) {
    const int w = dialog.right - dialog.left;
    const int h = dialog.bottom - dialog.top;
    if (parent == nullptr) {
        return {metrics.screenWidth / 2 - w / 2, metrics.screenHeight / 2 - h / 2};
    }
    const int parentWidth = parent->right - parent->left;
    const int parentHeight = parent->bottom - parent->top;
    int x = parent->left + parentWidth / 2 - w / 2;
    int y = parent->top + parentHeight / 2 - h / 2;

    int left = 0;
    int top = 0;
    int width = metrics.screenWidth;
    int height = metrics.screenHeight;
    if (metrics.monitors >= 2) {
        // Negative when a monitor lies left of the primary one, so a dialog there is not pulled
        // across.
        if (metrics.virtualLeft != 0) left = metrics.virtualLeft;
        if (metrics.virtualTop != 0) top = metrics.virtualTop;
        if (metrics.virtualWidth != 0) width = metrics.virtualWidth;
        if (metrics.virtualHeight != 0) height = metrics.virtualHeight;
    }
    if (y < top) y = top;
    // Runs after the top check and so wins: a height of 1200 on a 1080 screen gives y = -120.
    if (y + h > top + height) y = top + height - h;
    if (x < left) x = left;
    if (x + w > left + width) x = left + width - w;
    return {x, y};
}
