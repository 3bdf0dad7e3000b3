// The "POP-3" preferences page (the two switches and the list of accounts)
// and the "POP3 Account Details" dialog that adds and edits accounts.
#pragma once

#include <windows.h>

// The page's dialog procedure; returns 0 for every message.
INT_PTR CALLBACK mail_prefs_page_proc(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// The account dialog's procedure; returns 0 for every message.
INT_PTR CALLBACK account_dialog_proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
