// The host's main window: the contact list as the plug-ins build it.
#pragma once

#include <windows.h>

// Creates the window, shown or hidden; closing it ends the host.
HWND main_window_create(bool visible);

// The model changed: redraw what is shown.
void main_window_refresh();
