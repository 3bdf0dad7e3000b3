// Sizes of the host's own windows taken from the font and the display's
// DPI, so that they grow with both as a dialog's do: the system's message
// font (and its bold face), lengths given at 96 DPI scaled to the display,
// and push buttons as tall and wide as their font needs.
#pragma once

#include <windows.h>

// The font of every control of the host's windows; the bold one for titles.
HFONT ui_font();
HFONT ui_bold_font();

// The display's DPI (96 at 100 %).
int ui_dpi();

// A length given in pixels at 96 DPI, at the display's DPI.
int ui_scaled(int pixelsAt96);

// A line of text in ui_font(): its height in pixels.
int ui_line_height();

// A push button for these labels: the usual 50 by 14 dialog units, and
// wider where a label needs it.
SIZE ui_button_size(const char* const* labels, int count);
