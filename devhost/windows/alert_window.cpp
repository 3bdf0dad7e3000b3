#include "windows/alert_window.h"

#include <windows.h>

#include <map>
#include <string>

#include "core/host_events.h"
#include "core/host_state.h"
#include "transcript/transcript_sink.h"
#include "windows/alert_markup.h"

namespace {

constexpr char kClassName[] = "VelmoraDevhostAlert";
constexpr int kWidth = 300;
constexpr int kHeight = 86;
constexpr int kMargin = 8;
constexpr COLORREF kLinkColour = RGB(0, 0, 200);

enum ControlId { kTitle = 100, kLink = kAlertLinkId, kClose = kAlertCloseId };

std::map<int, HWND> g_windows;  // alert id -> its window
HFONT g_linkFont = nullptr;
HFONT g_titleFont = nullptr;

HFONT derived_font(bool bold, bool underline) {
    LOGFONTA font{};
    GetObjectA(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
    font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    font.lfUnderline = underline ? TRUE : FALSE;
    return CreateFontIndirectA(&font);
}

HWND make_control(HWND parent, const char* className, const char* text, DWORD style, int id, RECT place, HFONT font) {
    HWND control =
        CreateWindowExA(0, className, text, WS_CHILD | WS_VISIBLE | style, place.left, place.top,
                        place.right - place.left, place.bottom - place.top, parent,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleA(nullptr), nullptr);
    SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    return control;
}

int alert_of(HWND window) { return static_cast<int>(GetWindowLongPtrA(window, GWLP_USERDATA)); }

LRESULT CALLBACK alert_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND: {
        AlertRef alert = alert_store().find(alert_of(window));
        if (!alert) return 0;
        if (LOWORD(wParam) == kLink && HIWORD(wParam) == STN_CLICKED) alert_click(alert);
        if (LOWORD(wParam) == kClose) alert_close(alert);
        return 0;
    }
    case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        SetBkColor(dc, GetSysColor(COLOR_INFOBK));
        SetTextColor(dc,
                     GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) == kLink ? kLinkColour : GetSysColor(COLOR_INFOTEXT));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_INFOBK));
    }
    case WM_SETCURSOR:
        if (GetDlgCtrlID(reinterpret_cast<HWND>(wParam)) == kLink) {
            SetCursor(LoadCursorA(nullptr, IDC_HAND));
            return TRUE;
        }
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void register_class() {
    static bool registered = false;
    if (registered) return;
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = alert_proc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = GetSysColorBrush(COLOR_INFOBK);
    windowClass.lpszClassName = kClassName;
    RegisterClassA(&windowClass);
    g_linkFont = derived_font(false, true);
    g_titleFont = derived_font(true, false);
    registered = true;
}

// The n-th alert window from the bottom right corner of the work area.
POINT place_of(int index) {
    RECT work;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    return {work.right - kWidth - kMargin, work.bottom - (kHeight + kMargin) * (index + 1)};
}

HWND open_window(const Alert& alert, int index) {
    register_class();
    POINT place = place_of(index);
    HWND window = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, kClassName, "Velmora alert",
                                  WS_POPUP | WS_BORDER, place.x, place.y, kWidth, kHeight, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    if (window == nullptr) return nullptr;
    SetWindowLongPtrA(window, GWLP_USERDATA, alert.id);
    const std::string title = "Velmora: " + (alert.kindGiven ? alert.kind : std::string("alert"));
    const std::string text = alert_plain_text(alert.text.value_or(""));
    make_control(window, "STATIC", title.c_str(), SS_LEFT | SS_NOPREFIX, kTitle, {kMargin, 6, kWidth - 40, 22},
                 g_titleFont);
    make_control(window, "STATIC", text.c_str(), SS_LEFT | SS_NOTIFY | SS_NOPREFIX, kLink,
                 {kMargin, 26, kWidth - kMargin - 2, kHeight - 6}, g_linkFont);
    make_control(window, "BUTTON", "x", BS_PUSHBUTTON, kClose, {kWidth - 28, 4, kWidth - 8, 22}, g_titleFont);
    ShowWindow(window, SW_SHOWNOACTIVATE);
    JsonFields fields;
    fields.number("alertId", alert.id).text("title", title.c_str()).text("text", text.c_str());
    transcript_record("alertWindow", fields);
    return window;
}

}  // namespace

void alert_windows_sync() {
    std::map<int, HWND> kept;
    // One per plug-in: the store keeps no more.
    const std::vector<AlertRef> alerts = alert_store().all();
    for (const auto& alert : alerts) {
        auto it = g_windows.find(alert->id);
        if (it != g_windows.end()) {
            kept.insert(*it);
            g_windows.erase(it);
        }
    }
    for (auto& [id, window] : g_windows) DestroyWindow(window);  // their alerts are gone
    g_windows.swap(kept);
    int index = 0;
    for (const auto& alert : alerts) {
        auto it = g_windows.find(alert->id);
        if (it == g_windows.end()) {
            if (HWND window = open_window(*alert, index)) g_windows[alert->id] = window;
        } else {
            POINT place = place_of(index);
            SetWindowPos(it->second, nullptr, place.x, place.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        ++index;
    }
}

void alert_windows_close_all() {
    for (auto& [id, window] : g_windows) DestroyWindow(window);
    g_windows.clear();
}

void* newest_alert_window() {
    AlertRef alert = alert_store().newest();
    if (!alert) return nullptr;
    auto found = g_windows.find(alert->id);
    return found == g_windows.end() ? nullptr : found->second;
}
