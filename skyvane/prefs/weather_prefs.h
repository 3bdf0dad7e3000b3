// The "Weather" preferences page (the watched zipcodes, Add and Remove) and
// the "Add a zipcode..." dialog. Changes take effect at once.
#pragma once

#include <windows.h>

// The page's list view is a common control: its class is registered before
// the page can be created (at "start").
void register_page_controls();

INT_PTR CALLBACK weather_prefs_page_proc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK zipcode_dialog_proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
