#include "mail_prefs.h"

#include <commctrl.h>
#include <commdlg.h>

#include <ctime>
#include <optional>
#include <string>

#include "host_dialog.h"
#include "mail_account.h"
#include "mail_connection.h"
#include "mail_entries.h"
#include "mail_options.h"
#include "mail_texts.h"
#include "frame_state.h"
#include "resources/resource.h"
#include "worker_thread.h"

namespace {

constexpr int kFieldSize = 1024;
constexpr int kProgramPathSize = 260;

// ---- The page's list of accounts ----

HWND account_list(HWND page)
{
    return GetDlgItem(page, IDC_ACCOUNT_LIST);
}

void insert_column(HWND list, int index, const char* title, int width)
{
    LVCOLUMNA column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    column.fmt = LVCFMT_CENTER;
    column.cx = width;
    column.pszText = const_cast<char*>(title);
    SendMessageA(list, LVM_INSERTCOLUMNA, index, reinterpret_cast<LPARAM>(&column));
}

void set_row_column(HWND list, int row, int subItem, const char* text)
{
    LVITEMA item{};
    item.iSubItem = subItem;
    item.pszText = const_cast<char*>(text);
    SendMessageA(list, LVM_SETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item));
}

// Rows go in at the top; returns the row's index.
int insert_row_at_top(HWND list, const char* address)
{
    LVITEMA item{};
    item.mask = LVIF_TEXT;
    item.iItem = 0;
    item.pszText = const_cast<char*>(address);
    return static_cast<int>(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
}

std::string last_checked_text(std::int32_t seconds)
{
    const std::time_t when = seconds;
    const std::tm* local = std::localtime(&when);
    return local != nullptr ? ctime_text(*local) : std::string();
}

// The address of the row at the selection mark; none without such a row.
std::optional<std::string> selected_address(HWND page)
{
    HWND list = account_list(page);
    const int row = static_cast<int>(SendMessageA(list, LVM_GETSELECTIONMARK, 0, 0));
    if (row < 0)
        return std::nullopt;
    char text[kFieldSize] = {};
    LVITEMA item{};
    item.iSubItem = 0;
    item.pszText = text;
    item.cchTextMax = kFieldSize;
    if (SendMessageA(list, LVM_GETITEMTEXTA, row, reinterpret_cast<LPARAM>(&item)) <= 0)
        return std::nullopt;
    return std::string(text);
}

void fill_page(HWND page)
{
    CheckDlgButton(page, IDC_USE_SECTION, g_useSection == 1 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(page, IDC_USE_ALERT, g_useAlert == 1 ? BST_CHECKED : BST_UNCHECKED);
    HWND list = account_list(page);
    insert_column(list, 0, "E-mail Address", 203);
    insert_column(list, 1, "Last Checked", 155);
    for (const MailAccount* a = first_account(); a != nullptr; a = a->next.get()) {
        if (a->deleted != 0)
            continue;
        const int row = insert_row_at_top(list, a->address.c_str());
        set_row_column(list, row, 1, last_checked_text(a->lastChecked).c_str());
    }
}

// ---- Opening the account dialog ----

HWND open_account_dialog(HWND page)
{
    return create_host_dialog(g_frame.instance, IDD_ACCOUNT, page, account_dialog_proc);
}

void show_account_dialog(HWND dialog, int focusId)
{
    SetFocus(GetDlgItem(dialog, focusId));
    ShowWindow(dialog, SW_SHOW);
}

void add_account(HWND page)
{
    HWND dialog = open_account_dialog(page);
    if (dialog == nullptr)
        return;
    SetDlgItemTextA(dialog, IDC_PORT, "110");
    SetDlgItemTextA(dialog, IDC_INTERVAL, "5");
    show_account_dialog(dialog, IDC_ADDRESS);
}

void set_field(HWND dialog, int id, const std::optional<std::string>& text)
{
    if (text)
        SetDlgItemTextA(dialog, id, text->c_str());
}

void edit_account(HWND page)
{
    const std::optional<std::string> address = selected_address(page);
    if (!address)
        return;
    const MailAccount* account = find_account(address->c_str());
    if (!is_found(account))
        return;
    HWND dialog = open_account_dialog(page);
    if (dialog == nullptr)
        return;
    SetDlgItemTextA(dialog, IDC_ADDRESS, account->address.c_str());
    set_field(dialog, IDC_ALIAS, account->display);
    SetDlgItemTextA(dialog, IDC_USERNAME, account->username.c_str());
    set_field(dialog, IDC_PASSWORD, account->password);
    SetDlgItemTextA(dialog, IDC_SERVER_NAME, account->serverName.c_str());
    set_field(dialog, IDC_PROGRAM, account->program);
    SetDlgItemTextA(dialog, IDC_PORT, account->port.c_str());
    SetDlgItemTextA(dialog, IDC_INTERVAL, interval_minutes_text(account->interval).c_str());
    set_field(dialog, IDC_ARGUMENTS, account->args);
    EnableWindow(GetDlgItem(dialog, IDC_ADDRESS), FALSE);
    show_account_dialog(dialog, IDC_ALIAS);
}

void remove_account(HWND page)
{
    const std::optional<std::string> address = selected_address(page);
    if (!address)
        return;
    MailAccount* account = find_account(address->c_str());
    if (!is_found(account))
        return;
    {
        MailListLock lock;
        Connection* c = find_connection_by_address(account->address.c_str());
        if (is_found(c)) {
            if (g_useSection == 1)
                remove_account_entry(*account);
            store_shared(c->removeRequested, 1);
        }
    }
    worker_wake();  // the worker frees it now, not at its next due check
    account->deleted = 1;
    HWND list = account_list(page);
    SendMessageA(list, LVM_DELETEITEM, SendMessageA(list, LVM_GETSELECTIONMARK, 0, 0), 0);
}

// ---- The account dialog ----

struct AccountFields {
    std::string address;
    std::string alias;
    std::string username;
    std::string password;
    std::string serverName;
    std::string port;
    std::string program;
    std::string args;
    int interval = 0;  // seconds
};

std::string field_text(HWND dialog, int id)
{
    char text[kFieldSize] = {};
    GetDlgItemTextA(dialog, id, text, kFieldSize);
    return text;
}

std::optional<std::string> unless_empty(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    return text;
}

// Reads the fields in the order of the rules; the first rule that fails
// tells the user, and the dialog stays open with everything typed.
std::optional<AccountFields> read_account_fields(HWND dialog)
{
    AccountFields fields;
    const auto refuse = [dialog](const char* message) -> std::optional<AccountFields> {
        MessageBoxA(dialog, message, "Error", MB_OK);
        return std::nullopt;
    };
    fields.address = field_text(dialog, IDC_ADDRESS);
    if (fields.address.empty())
        return refuse("Please enter an e-mail account!");
    fields.username = field_text(dialog, IDC_USERNAME);
    if (fields.username.empty())
        return refuse("Please enter a username!");
    fields.password = field_text(dialog, IDC_PASSWORD);
    if (fields.password.empty())
        return refuse("Please enter a password!");
    fields.serverName = field_text(dialog, IDC_SERVER_NAME);
    if (fields.serverName.empty())
        return refuse("Please enter a servername!");
    fields.port = field_text(dialog, IDC_PORT);
    if (fields.port.empty())
        return refuse("Please enter a port!");
    if (fields.address.find('@') == std::string::npos)
        return refuse("Please enter a valid e-mail address!");
    fields.alias = field_text(dialog, IDC_ALIAS);
    if (fields.alias.empty())
        fields.alias = fields.address;
    const std::string interval = field_text(dialog, IDC_INTERVAL);
    if (interval.empty())
        return refuse("Please enter a checking interval!");
    fields.interval = interval_seconds_from_field(interval.c_str());
    fields.program = field_text(dialog, IDC_PROGRAM);
    fields.args = field_text(dialog, IDC_ARGUMENTS);
    return fields;
}

void store_new_account(MailAccount& account, const AccountFields& fields)
{
    MailListLock lock;
    account.username = fields.username;
    account.password = fields.password;
    account.serverName = fields.serverName;
    account.port = fields.port;
    account.program = unless_empty(fields.program);
    account.args = unless_empty(fields.args);
    account.interval = fields.interval;
    account.display = fields.alias;
}

void add_new_account(MailAccount* found, const AccountFields& fields)
{
    if (g_frame.page != nullptr)
        insert_row_at_top(account_list(g_frame.page), fields.address.c_str());
    MailAccount* account = found;
    if (!is_found(account))
        account = new_account(fields.address.c_str());
    account->deleted = 0;
    store_new_account(*account, fields);
    create_connection(fields.address.c_str(), fields.username.c_str(), fields.password.c_str(),
                      fields.serverName.c_str(), fields.port.c_str());
    if (g_useSection == 1)
        add_section_and_entry(*account);
}

// Replaces a text of the account when it differs; true when it did.
bool replace_if_different(std::string& field, const std::string& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

void update_existing_account(MailAccount& account, const AccountFields& fields)
{
    if (!account.display || *account.display != fields.alias) {
        int count = 0;
        {
            MailListLock lock;
            Connection* c = find_connection_by_address(account.address.c_str());
            if (is_found(c))
                count = load_shared(c->lastCount);
        }
        if (g_useSection == 1)
            update_entry_text(account, fields.alias.c_str(), count);
    }
    MailListLock lock;
    account.program = unless_empty(fields.program);
    account.args = unless_empty(fields.args);
    account.interval = fields.interval;
    account.display = fields.alias;
    if (!account.password || *account.password != fields.password)
        account.password = fields.password;
    replace_if_different(account.username, fields.username);
    Connection* c = find_connection_by_address(account.address.c_str());
    // A changed server or port is checked at the worker's next pass.
    if (replace_if_different(account.serverName, fields.serverName) && is_found(c)) {
        c->serverName = fields.serverName;
        make_check_due(*c);
    }
    if (replace_if_different(account.port, fields.port) && is_found(c)) {
        c->port = fields.port;
        make_check_due(*c);
    }
    // A new interval or a due check changes when the worker's wait should end.
    worker_wake();
}

void accept_account(HWND dialog)
{
    const std::optional<AccountFields> fields = read_account_fields(dialog);
    if (!fields)
        return;
    MailAccount* account = find_account(fields->address.c_str());
    if (!is_found(account) || account->deleted != 0)
        add_new_account(account, *fields);
    else
        update_existing_account(*account, *fields);
    destroy_host_dialog(dialog);
}

void browse_for_program(HWND dialog)
{
    char path[kProgramPathSize] = {};
    OPENFILENAMEA choice{};
    choice.lStructSize = sizeof choice;
    choice.hwndOwner = dialog;
    choice.lpstrFilter = "All (*.*)\0*.*\0Program Files (*.exe)\0*.exe\0";
    choice.nFilterIndex = 2;
    choice.lpstrFile = path;
    choice.nMaxFile = kProgramPathSize;
    choice.Flags = OFN_EXPLORER | OFN_ENABLESIZING | OFN_HIDEREADONLY;
    if (GetOpenFileNameA(&choice))
        SetDlgItemTextA(dialog, IDC_PROGRAM, path);
}

}  // namespace

INT_PTR CALLBACK mail_prefs_page_proc(HWND page, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) {
        fill_page(page);
    } else if (message == WM_COMMAND) {
        switch (LOWORD(wParam)) {
        case IDC_ADD_ACCOUNT:
            add_account(page);
            break;
        case IDC_EDIT_ACCOUNT:
            edit_account(page);
            break;
        case IDC_REMOVE_ACCOUNT:
            remove_account(page);
            break;
        default:
            break;
        }
    }
    return 0;
}

INT_PTR CALLBACK account_dialog_proc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message != WM_COMMAND)
        return 0;
    switch (LOWORD(wParam)) {
    case IDOK:
        accept_account(dialog);
        break;
    case IDCANCEL:
        destroy_host_dialog(dialog);
        break;
    case IDC_BROWSE:
        browse_for_program(dialog);
        break;
    default:
        break;
    }
    return 0;
}
