// The accounts as the page and the dialog change them: one added (or a
// removed one revived), one edited in a single step, one removed. The page
// and the dialog read fields and show rows; what becomes of an account, its
// connection and its entry is decided here.
#pragma once

#include "pop3/accounts/account_edit.h"
#include "pop3/accounts/mail_account.h"

// A new account with the fields, or `found` (a removed account of that
// address) revived with them; it gets its connection and its entry.
MailAccount& add_account_to_book(MailAccount* found, const AccountSettings& fields);

// An edit of a live account, taken under one hold of the lock: an edit of
// what a check uses ends a running exchange and starts the next check with
// the new settings at once; a new alias goes on the entry.
void edit_account_in_book(MailAccount& account, const AccountSettings& fields);

// The account leaves: its connection is freed by the worker now, its entry
// leaves the contact list, and nothing of it is polled again.
void remove_account_from_book(MailAccount& account);
