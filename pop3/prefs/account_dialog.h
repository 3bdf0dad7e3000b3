// The "POP3 Account Details" dialog that adds and edits accounts: the fields
// filled from an account, the server type, port and security choice
// following one another, the fields judged, and the account book told.
#pragma once

#include <windows.h>

#include "pop3/accounts/mail_account.h"

// Sent to the page once the dialog has added an account (LPARAM: the
// MailAccount), so that the page shows its row.
constexpr UINT kAccountAddedMessage = WM_APP + 1;

// The dialog for a new account, over the page.
void open_add_account_dialog(HWND page);

// The dialog for an account of the page's list.
void open_edit_account_dialog(HWND page, const MailAccount& account);
