// The "POP-3" preferences page: the two switches and the list of accounts,
// with Add, Edit and Remove.
#pragma once

#include <windows.h>

// The page's dialog procedure; returns 0 for every message.
INT_PTR CALLBACK mail_prefs_page_proc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
