#include "skyvane/prefs/weather_prefs.h"

#include <commctrl.h>

#include <string>
#include <vector>

#include "frame/engine/worker_thread.h"
#include "frame/host/frame_state.h"
#include "frame/host/host_calls.h"
#include "frame/host/host_dialog.h"
#include "frame/list/list_entry.h"
#include "skyvane/locations/weather_connection.h"
#include "skyvane/locations/weather_settings.h"
#include "skyvane/open_meteo/open_meteo_schedule.h"
#include "skyvane/open_meteo/open_meteo_text.h"
#include "skyvane/prefs/center_on_parent.h"
#include "skyvane/prefs/zipcode_entry.h"
#include "skyvane/resources/resource.h"
#include "skyvane/shown/weather_entries.h"
#include "skyvane/worker/weather_worker.h"

namespace {

constexpr int kZipcodeFieldSize = 24;  // at most 23 characters count
constexpr int kRowTextSize = 256;
constexpr std::size_t kMaxNameText = 1023;
constexpr UINT_PTR kRefreshTimer = 1;
constexpr UINT kRefreshMs = 1000;

struct PageRow {
    std::string zipcode;
    std::string name;
};

HWND zipcode_list(HWND page) { return GetDlgItem(page, IDC_ZIPCODE_LIST); }

int text_width(HWND list, const char* text) {
    return static_cast<int>(SendMessageA(list, LVM_GETSTRINGWIDTHA, 0, reinterpret_cast<LPARAM>(text)));
}

// Widths from the list's own font: the zipcode column holds a nine-digit
// zipcode, the name column the rest of the list's width. Both read from the
// left, as the mail page's address column does: a centred name of its own
// length on each row is hard to scan.
void insert_columns(HWND list) {
    const int padding = 2 * text_width(list, "M");
    int zipcodeWidth = text_width(list, "00000-0000") + padding;
    const int titleWidth = text_width(list, "Zipcode") + padding;
    if (zipcodeWidth < titleWidth) zipcodeWidth = titleWidth;
    RECT client{};
    GetClientRect(list, &client);
    int nameWidth = client.right - zipcodeWidth - GetSystemMetrics(SM_CXVSCROLL);
    const int nameTitle = text_width(list, "Name") + padding;
    if (nameWidth < nameTitle) nameWidth = nameTitle;
    LVCOLUMNA column{};
    column.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT;
    column.fmt = LVCFMT_LEFT;
    column.cx = zipcodeWidth;
    column.pszText = const_cast<char*>("Zipcode");
    SendMessageA(list, LVM_INSERTCOLUMNA, 0, reinterpret_cast<LPARAM>(&column));
    column.cx = nameWidth;
    column.pszText = const_cast<char*>("Name");
    SendMessageA(list, LVM_INSERTCOLUMNA, 1, reinterpret_cast<LPARAM>(&column));
}

void set_name(HWND list, int row, const std::string& name) {
    LVITEMA item{};
    item.iSubItem = 1;
    item.pszText = const_cast<char*>(name.c_str());
    SendMessageA(list, LVM_SETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

std::string row_text(HWND list, int row, int column) {
    char text[kMaxNameText + 1] = {};
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return text;
}

// Every row goes in at the top.
void insert_row(HWND list, const std::string& zipcode, const std::string& name) {
    LVITEMA item{};
    item.mask = LVIF_TEXT;
    item.iItem = 0;
    item.pszText = const_cast<char*>(zipcode.c_str());
    const auto row = static_cast<int>(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
    if (row >= 0) set_name(list, row, name);
}

// The name column: the place the service named, or with Open-Meteo the
// table's place.
std::string row_name(const WeatherLocation& l, WeatherSource source) {
    if (source == WeatherSource::OpenMeteo) {
        const std::optional<ZipcodePlace> place = table_place(l);
        return place ? place_label(*place) : std::string();
    }
    return place_name(l).value_or("");
}

// The name column's text, cut to what the column holds: empty until the
// place is known. The caller holds the list guard.
std::string shown_name(const WeatherLocation& location, WeatherSource source) {
    std::string name = row_name(location, source);
    if (name.size() > kMaxNameText) name.resize(kMaxNameText);
    return name;
}

std::string shown_name(const char* zipcode) {
    const WeatherSource source = weather_source();
    ListGuard guard;
    const WeatherLocation* location = find_location(zipcode);
    return location != nullptr ? shown_name(*location, source) : std::string();
}

std::vector<PageRow> page_rows() {
    const WeatherSource source = weather_source();
    std::vector<PageRow> rows;
    ListGuard guard;
    for (const WeatherLocation* l = location_list_head(); l != nullptr; l = l->next) {
        if (l->removed != 0) continue;
        rows.push_back({l->zipcode, shown_name(*l, source)});
    }
    return rows;
}

// The names follow the service's answers while the page is open: a zipcode
// just added shows its place as soon as the first answer has named it.
void refresh_names(HWND page) {
    const HWND list = zipcode_list(page);
    const auto rows = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < rows; ++row) {
        const std::string name = shown_name(row_text(list, row, 0).c_str());
        if (row_text(list, row, 1) != name) set_name(list, row, name);
    }
}

void fill_rows(HWND list) {
    for (const PageRow& row : page_rows()) insert_row(list, row.zipcode, row.name);
}

// The sources in the order the choice lists them.
constexpr WeatherSource kSources[] = {WeatherSource::OpenMeteo, WeatherSource::Service};

std::string source_label(WeatherSource source) {
    if (source == WeatherSource::OpenMeteo) return "Open-Meteo.com (free, no key)";
    return weather_service().siteName + " weather service";
}

// The line below the list names where the data comes from.
// With Open-Meteo the credits, and why the period is longer than chosen
// when the places watched would pass the calls a day.
void show_attribution(HWND page, WeatherSource source) {
    std::string text = source == WeatherSource::OpenMeteo
                           ? "Weather data by Open-Meteo.com (CC BY 4.0). Places from GeoNames (CC BY 4.0)."
                           : "Velmora software and Ondravex are in no way affiliated with or endorsed by Skyvane, Inc.";
    if (source == WeatherSource::OpenMeteo) {
        std::size_t places = 0;
        {
            ListGuard guard;
            places = distinct_table_places();
        }
        const int chosen = weather_service().openMeteoPeriodSeconds;
        const std::string quota = page_quota_notice(chosen, quota_period_seconds(chosen, places), places);
        if (!quota.empty()) text += " " + quota;
    }
    // The refresh timer calls this each second: an unchanged text is not set again.
    char shown[512] = {};
    GetDlgItemTextA(page, IDC_ATTRIBUTION, shown, sizeof shown);
    if (text != shown) SetDlgItemTextA(page, IDC_ATTRIBUTION, text.c_str());
}

void fill_source_choice(HWND page, WeatherSource current) {
    const HWND choice = GetDlgItem(page, IDC_SOURCE);
    for (WeatherSource source : kSources) {
        const std::string label = source_label(source);
        const auto index = SendMessageA(choice, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(label.c_str()));
        if (source == current) SendMessageA(choice, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
}

// The warnings' severities in the order the choice lists them.
struct WarningsItem {
    WarningsChoice choice;
    const char* label;
};
constexpr WarningsItem kWarningsItems[] = {
    {WarningsChoice::Severe, "Extreme and Severe"},
    {WarningsChoice::Moderate, "Extreme, Severe and Moderate"},
    {WarningsChoice::Off, "None"},
};

void fill_warnings_choice(HWND page, WarningsChoice current) {
    const HWND choice = GetDlgItem(page, IDC_WARNINGS);
    for (const WarningsItem& item : kWarningsItems) {
        const auto index = SendMessageA(choice, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item.label));
        if (item.choice == current) SendMessageA(choice, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    }
}

// The warnings are asked for the places of the table, beside Open-Meteo's
// weather; the service's source has none.
void enable_warnings_choice(HWND page, WeatherSource source) {
    EnableWindow(GetDlgItem(page, IDC_WARNINGS), source == WeatherSource::OpenMeteo ? TRUE : FALSE);
}

// Takes effect at once: the worker's next pass asks or stops asking.
void change_warnings(HWND page) {
    const auto index = static_cast<int>(SendDlgItemMessageA(page, IDC_WARNINGS, CB_GETCURSEL, 0, 0));
    if (index < 0 || index >= static_cast<int>(std::size(kWarningsItems))) return;
    if (kWarningsItems[index].choice == weather_service().warnings) return;
    set_warnings_choice(kWarningsItems[index].choice);
    worker_wake();
}

void fill_page(HWND page) {
    const WeatherSource source = weather_source();
    fill_source_choice(page, source);
    fill_warnings_choice(page, weather_service().warnings);
    enable_warnings_choice(page, source);
    show_attribution(page, source);
    const HWND list = zipcode_list(page);
    insert_columns(list);
    fill_rows(list);
    SetTimer(page, kRefreshTimer, kRefreshMs, nullptr);
}

// Another source takes effect at once: every location's entry and
// connection are made again for it (the worker opens them), and the page's
// names follow.
void change_source(HWND page) {
    const auto index = static_cast<int>(SendDlgItemMessageA(page, IDC_SOURCE, CB_GETCURSEL, 0, 0));
    if (index < 0 || index >= static_cast<int>(std::size(kSources))) return;
    const WeatherSource chosen = kSources[index];
    if (chosen == weather_source()) return;
    set_weather_source(chosen);
    for (const int entryId : end_location_connections()) {
        ListEntry entry = list_entry_remove(entryId);
        host_call("listRemoveEntry", &entry);
    }
    request_location_connections();
    show_attribution(page, chosen);
    enable_warnings_choice(page, chosen);
    const HWND list = zipcode_list(page);
    SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
    fill_rows(list);
}

// The one zipcode dialog that may be open; a second Add brings it forward.
HWND g_zipcodeDialog = nullptr;

void open_zipcode_dialog(HWND page) {
    if (g_zipcodeDialog != nullptr && IsWindow(g_zipcodeDialog)) {
        SetActiveWindow(g_zipcodeDialog);
        SendMessageA(g_zipcodeDialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(g_zipcodeDialog, IDC_ZIPCODE)),
                     TRUE);
        return;
    }
    const HWND dialog = create_host_dialog(g_frame.instance, IDD_ZIPCODE, page, zipcode_dialog_proc);
    if (dialog == nullptr) return;
    g_zipcodeDialog = dialog;
    POINT position{};
    center_on_parent(page, dialog, &position);
    SetWindowPos(dialog, nullptr, position.x, position.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    SetFocus(GetDlgItem(dialog, IDC_ZIPCODE));
    ShowWindow(dialog, SW_SHOW);
}

// Takes the entry away, then the group and the section once the host
// reports them empty. One record serves every request.
void remove_from_contact_list(int entryId) {
    ListEntry entry = list_entry_remove(entryId);
    host_call("listRemoveEntry", &entry);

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

void remove_selected_zipcode(HWND page) {
    const HWND list = zipcode_list(page);
    const auto row = static_cast<int>(SendMessageA(list, LVM_GETSELECTIONMARK, 0, 0));
    if (row < 0) return;
    char text[kRowTextSize] = {};
    LVITEMA item{};
    item.iSubItem = 0;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    if (SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item)) <= 0) return;
    {
        ListGuard guard;
        if (find_location(text) == nullptr) return;
    }
    const std::string question = std::string("Remove the zipcode ") + text +
                                 "?\n\nIts entry leaves the contact list and its weather is no longer fetched.";
    if (MessageBoxA(page, question.c_str(), "Remove Zipcode", MB_YESNO | MB_ICONQUESTION) != IDYES) return;

    int entryId = -1;
    {
        // The worker frees marked connections in its removal pass: the
        // connection is used only while the guard is held.
        ListGuard guard;
        WeatherLocation* location = find_location(text);
        if (location == nullptr) return;
        // A location whose connection could not be made still leaves the
        // page and the file: nothing of it is fetched either way.
        if (Connection* c = find_weather_connection(text)) {
            entryId = c->entryId;
            c->entryId = -1;
            c->removeRequested = 1;
        }
        location->removed = 1;
    }
    worker_wake();  // the worker frees it now, not at its next due attempt
    if (entryId != -1) remove_from_contact_list(entryId);
    SendMessageA(list, LVM_DELETEITEM, static_cast<WPARAM>(row), 0);
}

void close_zipcode_dialog(HWND dialog) {
    if (dialog == g_zipcodeDialog) g_zipcodeDialog = nullptr;
    destroy_host_dialog(dialog);
}

bool is_listed(const char* zipcode) {
    ListGuard guard;
    const WeatherLocation* location = find_location(zipcode);
    return location != nullptr && location->removed == 0;
}

void accept_zipcode(HWND dialog) {
    char zipcode[kZipcodeFieldSize] = {};
    GetDlgItemTextA(dialog, IDC_ZIPCODE, zipcode, sizeof zipcode);
    // The field is focused before the box too: the dialog gives the focus
    // back to where it was when the box took it, which would be OK.
    const auto focus_field = [dialog]() {
        HWND field = GetDlgItem(dialog, IDC_ZIPCODE);
        SendMessageA(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(field), TRUE);
        SendMessageA(field, EM_SETSEL, 0, -1);
    };
    const auto refuse = [dialog, focus_field](const char* message) {
        focus_field();
        MessageBoxA(dialog, message, "Error", MB_OK);
        focus_field();
    };
    const ZipcodeEntryVerdict verdict =
        check_zipcode_entry(zipcode, weather_source(), [](const std::string& z) { return is_listed(z.c_str()); });
    if (!verdict.accepted()) {
        refuse(verdict.refusal.c_str());
        return;
    }
    const char* accepted = verdict.zipcode.c_str();
    open_weather_connection(accepted);
    // A zipcode added again keeps the place its earlier answers named.
    if (g_frame.page != nullptr) insert_row(zipcode_list(g_frame.page), accepted, shown_name(accepted));
    close_zipcode_dialog(dialog);
}

}  // namespace

void register_page_controls() {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_LISTVIEW_CLASSES;
    InitCommonControlsEx(&controls);
}

INT_PTR CALLBACK weather_prefs_page_proc(HWND page, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) {
        fill_page(page);
    } else if (message == WM_TIMER && wParam == kRefreshTimer) {
        refresh_names(page);
        show_attribution(page, weather_source());  // the places watched may have changed
    } else if (message == WM_COMMAND) {
        switch (LOWORD(wParam)) {
        case IDC_ADD_ZIPCODE: open_zipcode_dialog(page); break;
        case IDC_REMOVE_ZIPCODE: remove_selected_zipcode(page); break;
        case IDC_SOURCE:
            if (HIWORD(wParam) == CBN_SELCHANGE) change_source(page);
            break;
        case IDC_WARNINGS:
            if (HIWORD(wParam) == CBN_SELCHANGE) change_warnings(page);
            break;
        default: break;
        }
    }
    return 0;
}

INT_PTR CALLBACK zipcode_dialog_proc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    // Also destroyed with the page that owns it.
    if (message == WM_DESTROY && dialog == g_zipcodeDialog) g_zipcodeDialog = nullptr;
    if (message != WM_COMMAND) return 0;
    switch (LOWORD(wParam)) {
    case IDOK: accept_zipcode(dialog); break;
    case IDCANCEL: close_zipcode_dialog(dialog); break;
    default: break;
    }
    return 0;
}
