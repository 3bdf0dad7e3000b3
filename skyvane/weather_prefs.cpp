/*
 * Runs the preferences page that lists the watched zipcodes and the small dialog that adds one.
 * The page copies its rows from the location list when it opens. Adding opens a connection and
 * then inserts a row; removing marks the location and its connection under the list guard, wakes
 * the worker, and only then takes away the contact list entry and the row. What the page needs
 * from shared records is copied out while the guard is held, and the list control is filled or
 * changed after it is released.
 */
#include "weather_prefs.h"

#include <commctrl.h>

#include <string>
#include <vector>

#include "center_on_parent_window.h"
#include "frame/host_calls.h"
#include "frame/host_dialog.h"
#include "frame/list_entry.h"
#include "frame/frame_state.h"
#include "frame/settings_store.h"
#include "frame/worker_thread.h"
#include "resources/resource.h"
#include "weather_connection.h"

namespace {

constexpr int kZipcodeFieldSize = 24;  // at most 23 characters count
constexpr int kRowTextSize = 256;
constexpr std::size_t kMaxNameText = 1023;

struct PageRow {
    std::string zipcode;
    std::string name;
};

HWND zipcode_list(HWND page)
{
    return GetDlgItem(page, IDC_ZIPCODE_LIST);
}

void insert_columns(HWND list)
{
    LVCOLUMNA column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    column.fmt = LVCFMT_CENTER;
    column.cx = 75;
    column.pszText = const_cast<char*>("Zipcode");
    SendMessageA(list, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));
    column.cx = 247;
    column.pszText = const_cast<char*>("Name");
    SendMessageA(list, LVM_INSERTCOLUMNA, 1, reinterpret_cast<LPARAM>(&column));
}

// Every row goes in at the top.
void insert_row(HWND list, const std::string& zipcode, const std::string& name)
{
    LVITEMA item{};
    item.mask = LVIF_TEXT;
    item.iItem = 0;
    item.pszText = const_cast<char*>(zipcode.c_str());
    // The control answers with the index the row was given, or -1 when the insertion failed; the
    // name has to be set on that same index.
    const auto row = static_cast<int>(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
    if (row < 0) return;
    LVITEMA name_item{};
    name_item.iSubItem = 1;
    name_item.pszText = const_cast<char*>(name.c_str());
    SendMessageA(list, LVM_SETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&name_item));
}

std::vector<PageRow> page_rows()
{
    std::vector<PageRow> rows;
    ListGuard guard;
    for (const WeatherLocation* l = location_list_head(); l != nullptr; l = l->next) {
        if (l->removed != 0) continue;
        // Until the service has sent both city and state there is no place name, and the row shows
        // an empty one.
        std::string name = place_name(*l).value_or("");
        if (name.size() > kMaxNameText) name.resize(kMaxNameText);
        rows.push_back({l->zipcode, name});
    }
    return rows;
}

void fill_page(HWND page)
{
    // The columns must exist before the rows, whose name is the text of subitem 1. As each row
    // goes in at the top, the page shows the list backwards: locations 10001, 90210 appear as
    // 90210, 10001.
    const HWND list = zipcode_list(page);
    insert_columns(list);
    for (const PageRow& row : page_rows()) insert_row(list, row.zipcode, row.name);
}

void open_zipcode_dialog(HWND page)
{
    const HWND dialog = create_host_dialog(g_frame.instance, IDD_ZIPCODE, page, zipcode_dialog_proc);
    if (dialog == nullptr) return;
    POINT position{};
    center_on_parent(page, dialog, &position);
    // The zeros stand where the size would go and are ignored because of SWP_NOSIZE.
    SetWindowPos(dialog, nullptr, position.x, position.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    SetFocus(GetDlgItem(dialog, IDC_ZIPCODE));
    ShowWindow(dialog, SW_SHOW);
}

// Takes the entry away, then the group and the section once the host
// reports them empty. One record serves every request.
void remove_from_contact_list(int entryId)
{
    ListEntry entry = list_entry_remove(entryId);
    host_call("listRemoveEntry", &entry);

    // The count is asked with the group's id in entryId; the entry just removed is no longer
    // needed in the record.
    entry.entryId = g_weather.weatherGroupId;
    if (host_call("listGetGroupCount", &entry) == 0) {
        entry.groupId = g_weather.weatherGroupId;
        entry.entryId = g_weather.weatherGroupId;
        entry.sectionId = -1;
        entry.placement = -1;
        host_call("listRemoveEntry", &entry);
        g_weather.weatherGroupId = -1;
    }

    remove_web_section_if_empty(entry);
}

void remove_selected_zipcode(HWND page)
{
    const HWND list = zipcode_list(page);
    const auto row = static_cast<int>(SendMessageA(list, LVM_GETSELECTIONMARK, 0, 0));
    // The selection mark is -1 when no row has it.
    if (row < 0) return;
    char text[kRowTextSize] = {};
    LVITEMA item{};
    item.iSubItem = 0;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    if (SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item)) <= 0) return;

    int entryId;
    {
        // The worker frees marked connections in its removal pass: the
        // connection is used only while the guard is held.
        ListGuard guard;
        WeatherLocation* location = find_location(text);
        if (location == nullptr) return;
        Connection* c = find_weather_connection(text);
        if (c == nullptr) return;
        // Copied out before the field is overwritten, since the connection may be freed as soon as
        // the guard is released. With -1 in the field, show_on_entry skips a connection whose
        // entry is going away.
        entryId = c->entryId;
        c->entryId = -1;
        c->removeRequested = 1;
        // The record stays in the chain; page_rows and listed_zipcodes pass over it from now on.
        location->removed = 1;
    }
    worker_wake();  // the worker frees it now, not at its next due attempt
    remove_from_contact_list(entryId);
    SendMessageA(list, LVM_DELETEITEM, static_cast<WPARAM>(row), 0);
}

void accept_zipcode(HWND dialog)
{
    char zipcode[kZipcodeFieldSize] = {};
    GetDlgItemTextA(dialog, IDC_ZIPCODE, zipcode, sizeof zipcode);
    if (zipcode[0] == '\0') {
        MessageBoxA(nullptr, "Error: You must enter a zipcode!", "Error", MB_OK);
        return;
    }
    // Both refusals return without closing the dialog, so the user can correct the text and try
    // again.
    if (settings_atoi(zipcode) == 0) {
        MessageBoxA(nullptr, "Error: You must enter a valid zipcode!", "Error", MB_OK);
        return;
    }
    open_weather_connection(zipcode);
    // The page may have been closed while the dialog was open. The new row has no name, and since
    // names are read only when the page is filled, one appears at the next opening at the
    // earliest.
    if (g_frame.page != nullptr) insert_row(zipcode_list(g_frame.page), zipcode, "");
    destroy_host_dialog(dialog);
}

}  // namespace

void register_page_controls()
{
    // The list view class has to be registered before a dialog containing such a control is
    // created, otherwise creating that dialog fails.
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_LISTVIEW_CLASSES;
    InitCommonControlsEx(&controls);
}

INT_PTR CALLBACK weather_prefs_page_proc(HWND page, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) {
        fill_page(page);
    } else if (message == WM_COMMAND) {
        switch (LOWORD(wParam)) {
        case IDC_ADD_ZIPCODE:
            open_zipcode_dialog(page);
            break;
        case IDC_REMOVE_ZIPCODE:
            remove_selected_zipcode(page);
            break;
        default:
            break;
        }
    }
    // For WM_INITDIALOG, zero also tells the system not to set the default keyboard focus.
    return 0;
}

INT_PTR CALLBACK zipcode_dialog_proc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message != WM_COMMAND) return 0;
    switch (LOWORD(wParam)) {
    case IDOK:
        accept_zipcode(dialog);
        break;
    case IDCANCEL:
        destroy_host_dialog(dialog);
        break;
    default:
        break;
    }
    return 0;
}
