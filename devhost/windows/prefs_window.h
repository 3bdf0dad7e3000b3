// The host's preferences window: a list of the pages the plug-ins announced
// with "prefsInitialize", the area where the chosen page is placed, and OK,
// Apply and Cancel.
#pragma once

#include <windows.h>

#include <string>

// What the window's controls ask of the host: a press of OK (2), Apply (1)
// or Cancel (0, also closing the window), and a page shown (1) or hidden (0)
// when another is chosen from the list. The host sets them once at start,
// so that the window needs nothing above it.
struct PrefsWindowHandlers {
    void (*press)(int action) = nullptr;
    void (*show)(const std::string& pageName, int action) = nullptr;
};
void prefs_window_set_handlers(const PrefsWindowHandlers& handlers);

// Creates the window when needed and shows it.
HWND prefs_window_open();
// Null while the window is closed.
HWND prefs_window_handle();
// Where a page goes in the window's client area.
POINT prefs_page_origin();
void prefs_window_close();
// The window's keyboard handling for a message of the host's loop: true
// when it was the window's (Tab, Enter, Escape, the arrows), already handled.
bool prefs_window_route(MSG& message);
// The announced pages or a page's size changed: refresh the list and make
// room for the largest page.
void prefs_window_pages_changed();
// A page was shown (action 1) or hidden (action 0), so that choosing
// another from the list hides it.
void prefs_window_page_shown(const std::string& pageName, int action);
// The page shown now; empty when none.
std::string prefs_window_shown_page();
