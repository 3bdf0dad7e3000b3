// Where a dialog goes so that it is centred on its parent and stays on the
// screen. Pure arithmetic over rectangles and screen metrics; the Win32
// wrapper that gathers them is in center_on_parent.h.
#pragma once

struct WindowRect {
    int left;
    int top;
    int right;
    int bottom;
};

// What the system reports: the primary screen, the number of monitors and
// the virtual screen spanning all of them.
struct ScreenMetrics {
    int screenWidth;
    int screenHeight;
    int monitors;
    int virtualLeft;
    int virtualTop;
    int virtualWidth;
    int virtualHeight;
};

struct DialogPosition {
    int x;
    int y;
};

// `parent` is null when there is no parent window or it is minimised: the
// dialog is then centred on the primary screen without clamping. Otherwise it
// is centred on the parent and kept inside the screen bounds; a dialog larger
// than the bounds ends with its right and bottom edges on them.
DialogPosition center_position(const WindowRect* parent, const WindowRect& dialog, const ScreenMetrics& metrics);
