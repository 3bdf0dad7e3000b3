/*
 * Keeps the mail accounts' entries in the host's list in step with the accounts, their connections
 * and the preferences, and answers the entries' clicks and menus. The account list supplies the
 * entries, and the connection under the same address supplies the count and the last outcome. An
 * account's address is what comes back to the callbacks, which look the account or connection up
 * again by it. Connection data is read under MailListLock and copied out before the host is
 * called. An entry id or section id of -1 means that nothing stands in the list.
 */
#include "pop3/shown/mail_entries.h"

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/engine/worker_thread.h"
#include "frame/host/frame_state.h"
#include "frame/host/host_calls.h"
#include "frame/host/message_box.h"
#include "frame/list/empty_section.h"
#include "frame/list/list_entry.h"
#include "frame/list/menu.h"
#include "pop3/accounts/mail_connection.h"
#include "pop3/accounts/mail_options.h"
#include "pop3/accounts/sign_in_flow.h"
#include "pop3/resources/resource.h"
#include "pop3/shown/mail_alert.h"
#include "pop3/shown/mail_bitmaps.h"
#include "pop3/shown/mail_texts.h"

SharedInt g_mailSectionId{-1};

namespace {

constexpr int kCheckNowItem = 4000;
constexpr int kLaunchItem = 4001;
constexpr int kSignInItem = 4002;

// The count shown for an account: that of its connection, 0 without one.
int shown_count(const MailAccount& account) {
    MailListLock lock;
    Connection* c = find_connection_by_address(account.address.c_str());
    return is_found(c) ? c->shownCount : 0;
}

// The tooltip of a new entry: its text, and the outcome of its connection's
// last check when there was one, taken as what the entry shows.
std::string new_entry_tooltip(const MailAccount& account, const std::string& text) {
    MailListLock lock;
    Connection* c = find_connection_by_address(account.address.c_str());
    if (!is_found(c)) return text;
    std::string tooltip = text;
    if (!c->outcomeLine.empty()) tooltip = entry_tooltip(account_display(account), c->shownCount, c->outcomeLine);
    // Remembered as shown, so that refresh_entry_tooltip skips the host call while the text stays
    // the same.
    c->shownTooltip = tooltip;
    return tooltip;
}

void add_section(ListEntry& record) {
    list_entry_section_add(record, "mail", "My Mail Accounts", "This group holds all of your mail accounts.", -2, -1);
    host_call("listAddEntry", &record);
    g_mailSectionId = record.sectionId;
}

// The entry add, in the record of a section add when one was just made.
// At "start" the count is 0: the account's connection is made after its
// entry, and one left from before a "stop" counts no more.
enum class Count { Zero, FromConnection };

void add_entry(ListEntry& record, MailAccount& account, Count shown = Count::FromConnection) {
    const int count = shown == Count::Zero ? 0 : shown_count(account);
    const std::string text = entry_text(account_display(account), count);
    // Zero also leaves out the connection's last outcome: the tooltip is then the plain entry
    // text.
    const std::string tooltip = shown == Count::Zero ? text : new_entry_tooltip(account, text);
    OwnedListIcon icon = list_icon_make(count > 0 ? new_mail_bitmap() : no_mail_bitmap());
    OwnedMenuTemplate menu = list_menu_template_make(mail_menu_callback, account.address.c_str());
    // Without an icon or a menu no entry is added and entryId stays as it was, which is -1 after a
    // removal.
    if (!icon || !menu) {
        if (menu) menu_data_free(menu->data);  // never handed to the host
        return;
    }
    list_entry_entry_add(record, {.sectionId = g_mailSectionId,
                                  .placement = -2,
                                  .editable = 1,
                                  .text = text.c_str(),
                                  .tooltip = tooltip.c_str(),
                                  .name = account_display(account),
                                  .data = account.address.c_str(),
                                  .callback = mail_list_callback,
                                  .icon = icon.get(),
                                  .menu = menu.get()});
    account.entryId = host_call("listAddEntry", &record);
}

void remove_entry(int entryId) {
    ListEntry record = list_entry_remove(entryId);
    host_call("listRemoveEntry", &record);
}

// The section goes once the host reports no entries left in it.
void remove_mail_section_if_empty() {
    // The id goes back to -1 only when the section was removed; while entries remain, their
    // updates still need it.
    ListEntry record = list_entry_blank();
    if (remove_section_if_empty(record, g_mailSectionId)) g_mailSectionId = -1;
}

// The update shape of an account's entry.
ListEntry update_record(const MailAccount& account, const std::string& text, const char* display) {
    // The record borrows the pointers of text and display, so both must outlive the host calls
    // made with it. The tooltip is the entry text unless the caller sets another.
    ListEntry record = list_entry_update(g_mailSectionId, -1, account.entryId, 1);
    record.text = text.c_str();
    record.tooltip = text.c_str();
    record.name = display;
    return record;
}

void add_live_entries(ListEntry& record) {
    for (MailAccount* a = first_account(); a != nullptr; a = a->next.get())
        if (a->deleted == 0) add_entry(record, *a);
}

bool any_live_account() {
    for (MailAccount* a = first_account(); a != nullptr; a = a->next.get())
        if (a->deleted == 0) return true;
    return false;
}

bool box_ticked(int id) { return g_frame.page != nullptr && IsDlgButtonChecked(g_frame.page, id) == BST_CHECKED; }

void rename_entry(const char* address, const char* newName) {
    MailAccount* account = find_account(address);
    if (!is_found(account) || newName == nullptr) return;
    {
        // The lock covers only the assignment: shown_count and refresh_entry_tooltip below take it
        // themselves.
        MailListLock lock;
        account->display = newName;
    }
    update_entry_text(*account, newName, shown_count(*account));
    // The tooltip is built from the display name as well, so a new name has to reach it too.
    refresh_entry_tooltip(*account);
}

void double_click(const char* address) {
    MailAccount* account = find_account(address);
    if (is_found(account)) launch_mail_client(*account);
}

// Builds the menu for the state at the moment it is opened; an entry whose connection is gone gets
// none. Only the two facts are copied out under the lock, and the items are made after it is
// released.
MenuEntry* open_menu(const MenuEntry* templ) {
    if (templ == nullptr || templ->data == nullptr) return nullptr;
    bool hasProgram = false;
    bool signInWanted = false;
    {
        MailListLock lock;
        Connection* c = find_connection_by_address(templ->data->key);
        if (!is_found(c)) return nullptr;
        hasProgram = c->account->program.has_value();
        // An OAuth 2.0 account without a usable grant: never signed in, or refused.
        signInWanted = account_provider(*c->account) != OAuthProvider::None && c->account->protectedRefresh.empty();
    }
    MenuEntry* first = nullptr;
    MenuEntry* check =
        menu_item_make("Check for mail now!", "pop3-check", kCheckNowItem, mail_menu_callback, templ->data);
    // The first item is a must; a later one that cannot be made is just left out.
    if (check == nullptr) return nullptr;
    menu_item_append(&first, check);
    if (hasProgram) {
        MenuEntry* launch =
            menu_item_make("Launch E-mail Client", "pop3-launch", kLaunchItem, mail_menu_callback, templ->data);
        if (launch != nullptr) menu_item_append(&first, launch);
    }
    if (signInWanted) {
        MenuEntry* signIn = menu_item_make("Sign in...", "pop3-sign-in", kSignInItem, mail_menu_callback, templ->data);
        if (signIn != nullptr) menu_item_append(&first, signIn);
    }
    return first;
}

// Handles the chosen item in two parts: what touches the connection runs under the lock, while the
// wake, the launch and the sign-in follow after it. An account whose connection is gone gets none
// of them.
void select_item(const MenuEntry* item) {
    if (item == nullptr || item->data == nullptr) return;
    const MailAccount* account = nullptr;
    {
        MailListLock lock;
        Connection* c = find_connection_by_address(item->data->key);
        if (!is_found(c)) return;
        // Marked due before the worker is woken, or it could wake, find nothing due and pause
        // again.
        if (item->data->itemId == kCheckNowItem) make_check_due(*c);
        account = c->account;
    }
    // The loop's pause is not the user's to wait out.
    if (item->data->itemId == kCheckNowItem) worker_wake();
    // Accounts are never freed, so the launch needs no lock.
    if (item->data->itemId == kLaunchItem) launch_mail_client(*account);
    if (item->data->itemId == kSignInItem) {
        std::string words;
        // Passed as an argument, not as the format, so a percent sign in the words is shown as it
        // is.
        if (!start_sign_in(item->data->key, words)) show_info("%s", words.c_str());
    }
}

}  // namespace

void set_up_mail_list() {
    ListEntry record = list_entry_blank();
    // With no live account the section is left out, since it would stand empty.
    const bool section = g_useSection == 1 && any_live_account();
    if (section) add_section(record);
    std::vector<MailAccount*> checked;
    for (MailAccount* a = first_account(); a != nullptr; a = a->next.get()) {
        if (a->deleted != 0) continue;
        if (section) add_entry(record, *a, Count::Zero);
        // An account without a password is checked all the same: the
        // server's refusal tells the user what is missing.
        checked.push_back(a);
    }
    // Comes last, so that the entries are in place before a check of a new connection can want to
    // update one.
    create_connections(checked);
}

void remove_mail_entries() {
    {
        // Held while walking, since the worker frees marked connections.
        MailListLock lock;
        for (Connection* c = first_connection(); c != nullptr; c = c->next) store_shared(c->removeRequested, 1);
    }
    worker_wake();  // the worker frees them now, not at its next due check
    // Every entry goes, also one whose account has no connection: the next
    // "start" adds each one again.
    for (MailAccount* a = first_account(); a != nullptr; a = a->next.get()) {
        if (a->entryId != -1) remove_entry(a->entryId);
        a->entryId = -1;
    }
    remove_mail_section_if_empty();
}

void sync_mail_entries() {
    // g_useSection still holds the earlier choice here, so the list is touched only when the box
    // has changed: ticked with 1 already set adds nothing twice.
    if (box_ticked(IDC_USE_SECTION)) {
        if (g_useSection == 0) {
            ListEntry record = list_entry_blank();
            add_section(record);
            add_live_entries(record);
        }
        g_useSection = 1;
    } else {
        if (g_useSection == 1) {
            for (MailAccount* a = first_account(); a != nullptr; a = a->next.get()) {
                if (a->entryId != -1) remove_entry(a->entryId);
                a->entryId = -1;
            }
            remove_mail_section_if_empty();
        }
        g_useSection = 0;
    }
    g_useAlert = box_ticked(IDC_USE_ALERT) ? 1 : 0;
}

void add_section_and_entry(MailAccount& account) {
    ListEntry record = list_entry_blank();
    // The section comes first, as add_entry reads the g_mailSectionId that add_section sets.
    add_section(record);
    add_entry(record, account);
}

void remove_account_entry(MailAccount& account) {
    remove_entry(account.entryId);
    account.entryId = -1;
    remove_mail_section_if_empty();
}

void update_entry_text(const MailAccount& account, const char* display, int count) {
    const std::string text = entry_text(display, count);
    ListEntry record = update_record(account, text, display);
    host_call("listUpdateText", &record);
}

// Sends the tooltip only if it differs from the one last shown. Without a connection there is no
// remembered text to compare with, so the plain text with a count of 0 is sent each time.
void refresh_entry_tooltip(const MailAccount& account) {
    if (g_useSection != 1 || account.entryId == -1) return;
    std::string tooltip;
    {
        MailListLock lock;
        Connection* c = find_connection_by_address(account.address.c_str());
        if (!is_found(c)) {
            tooltip = entry_text(account_display(account), 0);
        } else {
            tooltip = entry_tooltip(account_display(account), c->shownCount, c->outcomeLine);
            if (tooltip == c->shownTooltip) return;
            c->shownTooltip = tooltip;
        }
    }
    // Called after the lock is released: show_entry_tooltip takes it again through shown_count and
    // then calls the host.
    show_entry_tooltip(account, tooltip.c_str());
}

void show_entry_tooltip(const MailAccount& account, const char* tooltip) {
    const char* display = account_display(account);
    const std::string text = entry_text(display, shown_count(account));
    ListEntry record = update_record(account, text, display);
    record.tooltip = tooltip;
    host_call("listUpdateTooltip", &record);
}

// Sends icon, text and tooltip in three calls from one record. The count comes from the caller,
// not from the connection, and when no icon can be made nothing is sent, so text and icon do not
// drift apart.
void show_mail_count(const MailAccount& account, const char* display, int count, const char* tooltip) {
    const std::string text = entry_text(display, count);
    OwnedListIcon icon = list_icon_make(count > 0 ? new_mail_bitmap() : no_mail_bitmap());
    if (!icon) return;
    ListEntry record = update_record(account, text, display);
    record.iconSet = 1;
    record.icon = icon.get();
    if (count > 0) {
        record.iconNamed = 1;
        record.iconForeground = "update-fore";
        record.iconBackground = "update-back";
    }
    host_call("listUpdateIcon", &record);
    host_call("listUpdateText", &record);
    record.tooltip = tooltip;
    host_call("listUpdateTooltip", &record);
}

int VCALL mail_list_callback(int, int, const char* event, void* arg4, void* arg5) {
    if (event == nullptr) return 0;
    // This is the address add_entry gave as the entry's data; for a rename, arg4 is the new name.
    const char* address = static_cast<const char*>(arg5);
    if (std::strcmp(event, "list_leftDoubleClick") == 0)
        double_click(address);
    else if (std::strcmp(event, "list_changeName") == 0)
        rename_entry(address, static_cast<const char*>(arg4));
    return 0;
}

int VCALL mail_menu_callback(int, int, const char* event, void* arg4, void* arg5) {
    // One callback serves the whole menu: the dispatcher is given open_menu to build it and
    // select_item for a chosen item.
    return menu_callback_dispatch({.open = open_menu, .select = select_item}, event, arg4, arg5);
}
