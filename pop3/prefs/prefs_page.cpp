#include "pop3/prefs/prefs_page.h"

#include <commctrl.h>

#include <ctime>
#include <optional>
#include <string>

#include "frame/host/host_abi.h"
#include "pop3/accounts/mail_account.h"
#include "pop3/accounts/mail_options.h"
#include "pop3/prefs/account_book.h"
#include "pop3/prefs/account_dialog.h"
#include "pop3/resources/resource.h"
#include "pop3/shown/mail_texts.h"

namespace {

constexpr int kFieldSize = 1024;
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

void edit_account(HWND page) {
    const std::optional<std::string> address = selected_address(page);
    if (!address) return;
    const MailAccount* account = find_account(address->c_str());
    if (is_found(account)) open_edit_account_dialog(page, *account);
}

// The dialog added an account: its row goes in at the top.
void show_added_account(HWND page, const MailAccount& account) {
    const int row = insert_row_at_top(account_list(page), account.address.c_str());
    set_row_column(account_list(page), row, 1, last_checked_text(account.lastChecked).c_str());
}

void remove_account(HWND page) {
    const std::optional<std::string> address = selected_address(page);
    if (!address) return;
    MailAccount* account = find_account(address->c_str());
    if (!is_found(account)) return;
    const std::string question = "Remove the account " + account->address +
                                 "?\n\nIts entry leaves the contact list and its mailbox is no longer checked.";
    if (MessageBoxA(page, question.c_str(), "Remove Account", MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    remove_account_from_book(*account);
    HWND list = account_list(page);
    SendMessageA(list, LVM_DELETEITEM, SendMessageA(list, LVM_GETSELECTIONMARK, 0, 0), 0);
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
    } else if (message == kAccountAddedMessage && lParam != 0) {
        show_added_account(page, *reinterpret_cast<const MailAccount*>(lParam));
    } else if (message == WM_NOTIFY && lParam != 0) {
        on_list_notice(page, *reinterpret_cast<const NMHDR*>(lParam));
    } else if (message == WM_COMMAND) {
        switch (LOWORD(wParam)) {
        case IDOK:
            // Enter, which the dialog manager turns into IDOK, on the list.
            if (GetFocus() == account_list(page)) edit_account(page);
            break;
        case IDC_ADD_ACCOUNT: open_add_account_dialog(page); break;
        case IDC_EDIT_ACCOUNT: edit_account(page); break;
        case IDC_REMOVE_ACCOUNT: remove_account(page); break;
        default: break;
        }
    }
    return 0;
}
