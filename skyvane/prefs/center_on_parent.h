// center_on_parent for real windows: gathers the rectangles and the system's
// screen metrics for the arithmetic of center_position.h.
#pragma once

#include <windows.h>

// Fills `position` (screen coordinates) with where the dialog's top-left
// corner goes; returns 0.
int center_on_parent(HWND parent, HWND dialog, POINT* position);
