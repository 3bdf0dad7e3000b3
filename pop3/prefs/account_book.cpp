#include "pop3/prefs/account_book.h"

#include "frame/engine/worker_thread.h"
#include "pop3/accounts/mail_connection.h"
#include "pop3/accounts/mail_options.h"
#include "pop3/accounts/mail_secrets.h"
#include "pop3/shown/mail_entries.h"

namespace {

// The account's password is replaced in its own buffer, which is wiped
// first: a shorter new one leaves nothing of the old behind.
void store_settings(MailAccount& account, const AccountSettings& fields) {
    if (account.password) wipe_secret(*account.password);
    store_account_settings(account, fields);
}

void store_new_account(MailAccount& account, const AccountSettings& fields) {
    MailListLock lock;
    store_settings(account, fields);
}

// The connection of an account, made from the record itself so that its
// key is the record's address.
void connect_account(const MailAccount& account) { create_connection(account.address.c_str()); }

// A connection marked for removal stays in the list until the worker's
// next pass; an account revived meanwhile needs a new one all the same.
bool has_connection(const MailAccount& account) {
    MailListLock lock;
    for (Connection* c = first_connection(); c != nullptr; c = c->next)
        if (same_account_address(c->address.c_str(), account.address.c_str()) && load_shared(c->removeRequested) == 0)
            return true;
    return false;
}

}  // namespace

MailAccount& add_account_to_book(MailAccount* found, const AccountSettings& fields) {
    MailAccount* account = found;
    // A revived account keeps its address as first written: the row, the
    // entry and the connection all carry that one key.
    if (!is_found(account)) account = new_account(fields.address.c_str());
    account->deleted = 0;
    store_new_account(*account, fields);
    if (!has_connection(*account)) connect_account(*account);
    if (g_useSection == 1) add_section_and_entry(*account);
    return *account;
}

namespace {

// What the account's one step under the lock found.
struct EditTaken {
    AccountChange change;
    int count = 0;               // the count the entry shows, for its text
    bool hasConnection = false;  // a live one (not marked for removal)
};

// The edit in one step under one lock: compared, stored, and the
// connection told once. An edit of what a check uses ends a running
// exchange and starts the next check with the new settings at once.
EditTaken take_edit(MailAccount& account, const AccountSettings& fields) {
    MailListLock lock;
    EditTaken taken;
    taken.change = account_change(account, fields);
    store_settings(account, fields);
    for (Connection* c = first_connection(); c != nullptr; c = c->next) {
        if (!same_account_address(c->address.c_str(), account.address.c_str()) || load_shared(c->removeRequested) != 0)
            continue;
        taken.hasConnection = true;
        taken.count = c->shownCount;
        if (taken.change.exchange) restart_check(*c);
    }
    return taken;
}

}  // namespace

void edit_account_in_book(MailAccount& account, const AccountSettings& fields) {
    const EditTaken taken = take_edit(account, fields);
    if (taken.change.alias && g_useSection == 1) update_entry_text(account, fields.alias.c_str(), taken.count);
    // The tooltip names the alias too, and tells the outcome of the check
    // the edit may have ended.
    refresh_entry_tooltip(account);
    // One whose connection could not be made before gets it now.
    if (!taken.hasConnection) connect_account(account);
    // A new interval or a restarted check changes when the worker's wait should end.
    worker_wake();
}

void remove_account_from_book(MailAccount& account) {
    {
        MailListLock lock;
        Connection* c = find_connection_by_address(account.address.c_str());
        if (is_found(c)) store_shared(c->removeRequested, 1);
    }
    // The entry goes with the account, whether or not it had a connection.
    if (account.entryId != -1) remove_account_entry(account);
    worker_wake();  // the worker frees it now, not at its next due check
    account.deleted = 1;
}
