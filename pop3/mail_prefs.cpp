#include "mail_prefs.h"

#include <commctrl.h>
#include <commdlg.h>

#include <ctime>
#include <optional>
#include <string>

#include "account_edit.h"
#include "frame/engine/worker_thread.h"
#include "frame/host/frame_state.h"
#include "frame/host/host_dialog.h"
#include "frame/text/text_routines.h"
#include "mail_account.h"
#include "mail_connection.h"
#include "mail_entries.h"
#include "mail_options.h"
#include "mail_secrets.h"
#include "mail_texts.h"
#include "pop3_dialogue.h"
#include "resources/resource.h"

namespace {

constexpr int kFieldSize = 1024;
constexpr int kProgramPathSize = 260;
constexpr UINT_PTR kRefreshTimer = 1;
constexpr UINT kRefreshMs = 1000;

// ---- The page's list of accounts ----

HWND account_list(HWND page) { return GetDlgItem(page, IDC_ACCOUNT_LIST); }

void insert_column(HWND list, int index, const char* title, int width) {
    LVCOLUMNA column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    column.fmt = LVCFMT_CENTER;
    column.cx = width;
    column.pszText = const_cast<char*>(title);
    SendMessageA(list, LVM_INSERTCOLUMNA, index, reinterpret_cast<LPARAM>(&column));
}

void set_row_column(HWND list, int row, int subItem, const char* text) {
    LVITEMA item{};
    item.iSubItem = subItem;
    item.pszText = const_cast<char*>(text);
    SendMessageA(list, LVM_SETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item));
}

// Rows go in at the top; returns the row's index.
int insert_row_at_top(HWND list, const char* address) {
    LVITEMA item{};
    item.mask = LVIF_TEXT;
    item.iItem = 0;
    item.pszText = const_cast<char*>(address);
    return static_cast<int>(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
}

std::string last_checked_text(std::int32_t seconds) {
    if (seconds == 0) return "Never";
    const std::time_t when = seconds;
    const std::tm* local = std::localtime(&when);
    return local != nullptr ? ctime_text(*local) : std::string();
}

// Widths from the list's own font: the time column holds the widest time
// text, the address column the rest of the list's width.
void insert_columns(HWND list) {
    const auto width = [list](const char* text) {
        return static_cast<int>(SendMessageA(list, LVM_GETSTRINGWIDTHA, 0, reinterpret_cast<LPARAM>(text)));
    };
    const int padding = 2 * width("M");
    int timeWidth = width("Wed May 28 00:00:00 2026") + padding;
    const int titleWidth = width("Last Checked") + padding;
    if (timeWidth < titleWidth) timeWidth = titleWidth;
    RECT client{};
    GetClientRect(list, &client);
    int addressWidth = client.right - timeWidth - GetSystemMetrics(SM_CXVSCROLL);
    const int addressTitle = width("E-mail Address") + padding;
    if (addressWidth < addressTitle) addressWidth = addressTitle;
    insert_column(list, 0, "E-mail Address", addressWidth);
    insert_column(list, 1, "Last Checked", timeWidth);
}

std::string row_text(HWND list, int row, int column) {
    char text[kFieldSize] = {};
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = kFieldSize;
    SendMessageA(list, LVM_GETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item));
    return text;
}

// "Last Checked" follows the checks while the page is open.
void refresh_last_checked(HWND page) {
    HWND list = account_list(page);
    const int rows = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < rows; ++row) {
        const MailAccount* account = find_account(row_text(list, row, 0).c_str());
        if (!is_found(account)) continue;
        const std::string shown = last_checked_text(account->lastChecked);
        if (row_text(list, row, 1) != shown) set_row_column(list, row, 1, shown.c_str());
    }
}

// The address of the row at the selection mark; none without such a row.
std::optional<std::string> selected_address(HWND page) {
    HWND list = account_list(page);
    const int row = static_cast<int>(SendMessageA(list, LVM_GETSELECTIONMARK, 0, 0));
    if (row < 0) return std::nullopt;
    char text[kFieldSize] = {};
    LVITEMA item{};
    item.iSubItem = 0;
    item.pszText = text;
    item.cchTextMax = kFieldSize;
    if (SendMessageA(list, LVM_GETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item)) <= 0) return std::nullopt;
    return std::string(text);
}

WNDPROC g_listProc = nullptr;

// Enter on a row opens Edit: the list takes the key from the dialog manager
// (which would give it to the preferences window's default button) and
// tells its page with NM_RETURN.
LRESULT CALLBACK account_list_proc(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_GETDLGCODE && lParam != 0) {
        const MSG* key = reinterpret_cast<const MSG*>(lParam);
        if (key->message == WM_KEYDOWN && key->wParam == VK_RETURN)
            return CallWindowProcA(g_listProc, list, message, wParam, lParam) | DLGC_WANTMESSAGE;
    }
    return CallWindowProcA(g_listProc, list, message, wParam, lParam);
}

void fill_page(HWND page) {
    CheckDlgButton(page, IDC_USE_SECTION, g_useSection == 1 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(page, IDC_USE_ALERT, g_useAlert == 1 ? BST_CHECKED : BST_UNCHECKED);
    HWND list = account_list(page);
    SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    g_listProc =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrA(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(account_list_proc)));
    insert_columns(list);
    for (const MailAccount* a = first_account(); a != nullptr; a = a->next.get()) {
        if (a->deleted != 0) continue;
        const int row = insert_row_at_top(list, a->address.c_str());
        set_row_column(list, row, 1, last_checked_text(a->lastChecked).c_str());
    }
    SetTimer(page, kRefreshTimer, kRefreshMs, nullptr);
}

// ---- Opening the account dialog ----

HWND open_account_dialog(HWND page) {
    return create_host_dialog(g_frame.instance, IDD_ACCOUNT, page, account_dialog_proc);
}

void show_account_dialog(HWND dialog, int focusId) {
    SetFocus(GetDlgItem(dialog, focusId));
    ShowWindow(dialog, SW_SHOW);
}

// ---- The secure-connection box ----
//
// The box follows the port (ticked on 995, clear on any other) until the
// user clicks it; from then on it says what the user chose. Whether it still
// follows is the dialog's own word (DWLP_USER).

void set_box_follows_port(HWND dialog, bool follows) { SetWindowLongPtrA(dialog, DWLP_USER, follows ? 1 : 0); }

bool box_follows_port(HWND dialog) { return GetWindowLongPtrA(dialog, DWLP_USER) != 0; }

std::string field_text(HWND dialog, int id) {
    char text[kFieldSize] = {};
    GetDlgItemTextA(dialog, id, text, kFieldSize);
    std::string value;
    value.reserve(kFieldSize);  // one buffer: no copy of a secret left by growing
    value = text;
    wipe_secret(text, sizeof text);
    return value;
}

void on_port_changed(HWND dialog) {
    if (!box_follows_port(dialog)) return;
    const bool tls = tls_by_default(field_text(dialog, IDC_PORT).c_str());
    CheckDlgButton(dialog, IDC_USE_TLS, tls ? BST_CHECKED : BST_UNCHECKED);
}

void add_account(HWND page) {
    HWND dialog = open_account_dialog(page);
    if (dialog == nullptr) return;
    set_box_follows_port(dialog, true);
    SetDlgItemTextA(dialog, IDC_PORT, "110");
    SetDlgItemTextA(dialog, IDC_INTERVAL, "5");
    show_account_dialog(dialog, IDC_ADDRESS);
}

void set_field(HWND dialog, int id, const std::optional<std::string>& text) {
    if (text) SetDlgItemTextA(dialog, id, text->c_str());
}

void edit_account(HWND page) {
    const std::optional<std::string> address = selected_address(page);
    if (!address) return;
    const MailAccount* account = find_account(address->c_str());
    if (!is_found(account)) return;
    HWND dialog = open_account_dialog(page);
    if (dialog == nullptr) return;
    SetDlgItemTextA(dialog, IDC_ADDRESS, account->address.c_str());
    set_field(dialog, IDC_ALIAS, account->display);
    SetDlgItemTextA(dialog, IDC_USERNAME, account->username.c_str());
    set_field(dialog, IDC_PASSWORD, account->password);
    SetDlgItemTextA(dialog, IDC_SERVER_NAME, account->serverName.c_str());
    set_field(dialog, IDC_PROGRAM, account->program);
    SetDlgItemTextA(dialog, IDC_PORT, account->port.c_str());
    // An interval under a minute from a file is checked at the floor, and
    // shown as such.
    SetDlgItemTextA(dialog, IDC_INTERVAL, interval_minutes_text(checked_interval(account->interval)).c_str());
    set_field(dialog, IDC_ARGUMENTS, account->args);
    // An account whose choice is its port's keeps following the port.
    const bool tls = account->useTls != 0;
    CheckDlgButton(dialog, IDC_USE_TLS, tls ? BST_CHECKED : BST_UNCHECKED);
    set_box_follows_port(dialog, tls == tls_by_default(account->port.c_str()));
    EnableWindow(GetDlgItem(dialog, IDC_ADDRESS), FALSE);
    show_account_dialog(dialog, IDC_ALIAS);
}

void remove_account(HWND page) {
    const std::optional<std::string> address = selected_address(page);
    if (!address) return;
    MailAccount* account = find_account(address->c_str());
    if (!is_found(account)) return;
    const std::string question = "Remove the account " + account->address +
                                 "?\n\nIts entry leaves the contact list and its mailbox is no longer checked.";
    if (MessageBoxA(page, question.c_str(), "Remove Account", MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    {
        MailListLock lock;
        Connection* c = find_connection_by_address(account->address.c_str());
        if (is_found(c)) store_shared(c->removeRequested, 1);
    }
    // The entry goes with the account, whether or not it had a connection.
    if (account->entryId != -1) remove_account_entry(*account);
    worker_wake();  // the worker frees it now, not at its next due check
    account->deleted = 1;
    HWND list = account_list(page);
    SendMessageA(list, LVM_DELETEITEM, SendMessageA(list, LVM_GETSELECTIONMARK, 0, 0), 0);
}

// ---- The account dialog ----

// The field an error is about gets the focus, its text selected for typing over.
void focus_field(HWND dialog, int id) {
    HWND control = GetDlgItem(dialog, id);
    if (control == nullptr || !IsWindowEnabled(control)) return;
    SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
    SendMessageA(control, EM_SETSEL, 0, -1);
}

// Reads the fields in the order of the rules; the first rule that fails
// tells the user, puts the focus on its field, and the dialog stays open
// with everything typed.
#define LOGIN_LIMIT_TEXT "248"
static_assert(kMaxLoginText == 248, "the limit the messages name");
constexpr const char* kUsernameTooLong = "Please enter a username of at most " LOGIN_LIMIT_TEXT " characters!";
constexpr const char* kPasswordTooLong = "Please enter a password of at most " LOGIN_LIMIT_TEXT " characters!";
#undef LOGIN_LIMIT_TEXT

std::optional<AccountSettings> read_account_fields(HWND dialog) {
    AccountSettings fields;
    // The field is focused before the box too: the dialog gives the focus
    // back to where it was when the box took it, which would be OK.
    const auto refuse = [dialog](int id, const char* message) -> std::optional<AccountSettings> {
        focus_field(dialog, id);
        MessageBoxA(dialog, message, "Error", MB_OK);
        focus_field(dialog, id);
        return std::nullopt;
    };
    fields.address = field_text(dialog, IDC_ADDRESS);
    if (fields.address.empty()) return refuse(IDC_ADDRESS, "Please enter an e-mail account!");
    fields.username = field_text(dialog, IDC_USERNAME);
    if (fields.username.empty()) return refuse(IDC_USERNAME, "Please enter a username!");
    fields.password = field_text(dialog, IDC_PASSWORD);
    if (fields.password.empty()) return refuse(IDC_PASSWORD, "Please enter a password!");
    fields.serverName = field_text(dialog, IDC_SERVER_NAME);
    if (fields.serverName.empty()) return refuse(IDC_SERVER_NAME, "Please enter a servername!");
    fields.port = field_text(dialog, IDC_PORT);
    if (fields.port.empty()) return refuse(IDC_PORT, "Please enter a port!");
    if (fields.address.find('@') == std::string::npos)
        return refuse(IDC_ADDRESS, "Please enter a valid e-mail address!");
    // These three go into the server's commands (or a proxy's request): a
    // line break in one would end a command early and start another.
    if (carries_line_break_or_nul(fields.username))
        return refuse(IDC_USERNAME, "Please enter a username without line breaks!");
    if (carries_line_break_or_nul(fields.password))
        return refuse(IDC_PASSWORD, "Please enter a password without line breaks!");
    if (carries_line_break_or_nul(fields.serverName))
        return refuse(IDC_SERVER_NAME, "Please enter a servername without line breaks!");
    // Sent whole or not at all: a longer one would not fit the server's command.
    if (!fits_login_command(fields.username)) return refuse(IDC_USERNAME, kUsernameTooLong);
    if (!fits_login_command(fields.password)) return refuse(IDC_PASSWORD, kPasswordTooLong);
    if (!is_port_text(fields.port.c_str())) return refuse(IDC_PORT, "Please enter a port from 1 to 65535!");
    fields.alias = field_text(dialog, IDC_ALIAS);
    if (fields.alias.empty()) fields.alias = fields.address;
    const std::string interval = field_text(dialog, IDC_INTERVAL);
    if (interval.empty()) return refuse(IDC_INTERVAL, "Please enter a checking interval!");
    fields.interval = interval_seconds_from_field(interval.c_str());
    if (fields.interval < kShortestInterval)
        return refuse(IDC_INTERVAL, "Please enter a checking interval of at least 1 minute!");
    fields.program = field_text(dialog, IDC_PROGRAM);
    fields.args = field_text(dialog, IDC_ARGUMENTS);
    fields.useTls = IsDlgButtonChecked(dialog, IDC_USE_TLS) == BST_CHECKED ? 1 : 0;
    return fields;
}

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

void add_new_account(MailAccount* found, const AccountSettings& fields) {
    MailAccount* account = found;
    if (!is_found(account)) account = new_account(fields.address.c_str());
    // A revived account keeps its address as first written: the row, the
    // entry and the connection all carry that one key.
    if (g_frame.page != nullptr) insert_row_at_top(account_list(g_frame.page), account->address.c_str());
    account->deleted = 0;
    store_new_account(*account, fields);
    if (!has_connection(*account)) connect_account(*account);
    if (g_useSection == 1) add_section_and_entry(*account);
}

// What the account's one step under the lock found.
struct EditTaken {
    AccountChange change;
    int count = 0;               // the connection's last count, for the entry's text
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
        taken.count = load_shared(c->lastCount);
        if (taken.change.exchange) restart_check(*c);
    }
    return taken;
}

void update_existing_account(MailAccount& account, const AccountSettings& fields) {
    const EditTaken taken = take_edit(account, fields);
    if (taken.change.alias && g_useSection == 1) update_entry_text(account, fields.alias.c_str(), taken.count);
    // One whose connection could not be made before gets it now.
    if (!taken.hasConnection) connect_account(account);
    // A new interval or a restarted check changes when the worker's wait should end.
    worker_wake();
}

// Add (the address field is enabled) with the address of a live account asks
// before that account's settings are replaced; No leaves everything as it was.
bool may_replace(HWND dialog, const MailAccount& account) {
    if (!IsWindowEnabled(GetDlgItem(dialog, IDC_ADDRESS))) return true;  // Edit: replacing is what was asked for
    const std::string question =
        "An account for " + account.address + " already exists.\n\nReplace its settings with the ones typed here?";
    focus_field(dialog, IDC_ADDRESS);  // where the focus comes back to after the box
    if (MessageBoxA(dialog, question.c_str(), "POP3 Account Details", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) ==
        IDYES)
        return true;
    focus_field(dialog, IDC_ADDRESS);
    return false;
}

// The dialog's password field is overwritten before the dialog goes, so that
// the control's freed buffer holds no copy of the password.
void close_account_dialog(HWND dialog) {
    HWND field = GetDlgItem(dialog, IDC_PASSWORD);
    const int length = field != nullptr ? GetWindowTextLengthA(field) : 0;
    if (length > 0) {
        const std::string filler(static_cast<std::size_t>(length), ' ');
        SendMessageA(field, EM_SETSEL, 0, -1);
        SendMessageA(field, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(filler.c_str()));
        SendMessageA(field, EM_EMPTYUNDOBUFFER, 0, 0);
    }
    destroy_host_dialog(dialog);
}

void accept_account(HWND dialog) {
    std::optional<AccountSettings> fields = read_account_fields(dialog);
    if (!fields) return;
    // The account keeps the one copy of the password from here on.
    struct WipeOnLeave {
        std::string& text;
        ~WipeOnLeave() { wipe_secret(text); }
    } wipe{fields->password};
    MailAccount* account = find_account(fields->address.c_str());
    if (!is_found(account) || account->deleted != 0) {
        add_new_account(account, *fields);
    } else {
        if (!may_replace(dialog, *account)) return;
        update_existing_account(*account, *fields);
    }
    close_account_dialog(dialog);
}

void browse_for_program(HWND dialog) {
    char path[kProgramPathSize] = {};
    OPENFILENAMEA choice{};
    choice.lStructSize = sizeof choice;
    choice.hwndOwner = dialog;
    choice.lpstrFilter = "All (*.*)\0*.*\0Program Files (*.exe)\0*.exe\0";
    choice.nFilterIndex = 2;
    choice.lpstrFile = path;
    choice.nMaxFile = kProgramPathSize;
    choice.Flags = OFN_EXPLORER | OFN_ENABLESIZING | OFN_HIDEREADONLY;
    if (GetOpenFileNameA(&choice)) SetDlgItemTextA(dialog, IDC_PROGRAM, path);
}

// A double-click on a row, or Enter on it, opens Edit.
void on_list_notice(HWND page, const NMHDR& notice) {
    if (notice.idFrom != IDC_ACCOUNT_LIST) return;
    if (notice.code == NM_DBLCLK) {
        const auto& activate = reinterpret_cast<const NMITEMACTIVATE&>(notice);
        if (activate.iItem >= 0) edit_account(page);
    } else if (notice.code == NM_RETURN) {
        edit_account(page);
    }
}

}  // namespace

INT_PTR CALLBACK mail_prefs_page_proc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        fill_page(page);
    } else if (message == WM_TIMER && wParam == kRefreshTimer) {
        refresh_last_checked(page);
    } else if (message == WM_DESTROY) {
        KillTimer(page, kRefreshTimer);
    } else if (message == WM_NOTIFY && lParam != 0) {
        on_list_notice(page, *reinterpret_cast<const NMHDR*>(lParam));
    } else if (message == WM_COMMAND) {
        switch (LOWORD(wParam)) {
        case IDOK:
            // Enter, which the dialog manager turns into IDOK, on the list.
            if (GetFocus() == account_list(page)) edit_account(page);
            break;
        case IDC_ADD_ACCOUNT: add_account(page); break;
        case IDC_EDIT_ACCOUNT: edit_account(page); break;
        case IDC_REMOVE_ACCOUNT: remove_account(page); break;
        default: break;
        }
    }
    return 0;
}

INT_PTR CALLBACK account_dialog_proc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message != WM_COMMAND) return 0;
    switch (LOWORD(wParam)) {
    case IDOK: accept_account(dialog); break;
    case IDCANCEL: close_account_dialog(dialog); break;
    case IDC_BROWSE: browse_for_program(dialog); break;
    case IDC_PORT:
        if (HIWORD(wParam) == EN_CHANGE) on_port_changed(dialog);
        break;
    case IDC_USE_TLS:
        if (HIWORD(wParam) == BN_CLICKED) set_box_follows_port(dialog, false);
        break;
    default: break;
    }
    return 0;
}
