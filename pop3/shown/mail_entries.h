// The "My Mail Accounts" section of the host's contact list and one entry
// per account: set-up at "start", removal at "stop", the page's contact-list
// option, the updates a finished check makes, and the entry's callbacks and
// menu.
#pragma once

#include "frame/host/host_abi.h"
#include "pop3/accounts/mail_account.h"

// The held id of the section; -1 while it is not in the contact list.
extern SharedInt g_mailSectionId;

// "start": the section (when shown and some account is live), each live
// account's entry, and each live account's connection.
void set_up_mail_list();

// "stop": every connection's entry removed and the connection marked for
// removal; the section goes when the host reports it empty.
void remove_mail_entries();

// The apply hook: takes the page's two check boxes over.
void sync_mail_entries();

// Adds the section, then the account's entry in the same record; used by the
// account dialog for a new account.
void add_section_and_entry(MailAccount& account);

// Removes the account's entry (entryId back to -1), then the section when the
// host reports it empty.
void remove_account_entry(MailAccount& account);

// "listUpdateText" with "%s (%d)" of `display` and `count`.
void update_entry_text(const MailAccount& account, const char* display, int count);

// The entry's tooltip brought up to the account as it now is (its alias,
// the count shown, the last check's outcome), when it differs: a rename or
// an edit shows at once, not at the next check.
void refresh_entry_tooltip(const MailAccount& account);

// "listUpdateTooltip" of the account's entry with `tooltip`.
void show_entry_tooltip(const MailAccount& account, const char* tooltip);

// The three updates of a changed count: icon, text, and `tooltip`.
void show_mail_count(const MailAccount& account, const char* display, int count, const char* tooltip);

int VCALL mail_list_callback(int unused1, int unused2, const char* event, void* arg4, void* arg5);
int VCALL mail_menu_callback(int unused1, int unused2, const char* event, void* arg4, void* arg5);
