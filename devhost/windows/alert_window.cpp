/*
 * Shows the alerts of the alert store as small topmost windows, stacked upwards from the bottom
 * right corner of the work area. alert_windows_sync brings the windows in line with the store: it
 * destroys those whose alert is gone, moves those that stay and opens the ones that are lacking. A
 * window carries just its alert's id, and alert_proc looks that up in the store again when the
 * link or the close button is clicked. g_windows has no lock, and Windows lets a window be
 * destroyed only by the thread that created it, so the calls belong on one thread.
 */
#include "windows/alert_window.h"

#include <windows.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/host_events.h"
#include "core/host_state.h"
#include "transcript/transcript_sink.h"
#include "windows/alert_markup.h"
#include "windows/ui_metrics.h"
#include "windows/window_layout.h"

namespace {

constexpr char kClassName[] = "VelmoraDevhostAlert";
// At 96 DPI; the heights follow the font: a title line, three lines of text.
constexpr int kWidthAt96 = 300;
constexpr int kMarginAt96 = 8;
constexpr int kTextLines = 3;
constexpr COLORREF kLinkColour = RGB(0, 0, 200);

enum ControlId { kTitle = 100, kLink = kAlertLinkId, kClose = kAlertCloseId };

std::map<int, HWND> g_windows;  // alert id -> its window

// The window's parts, from the font and the DPI.
struct AlertLayout {
    int width, height, margin, line;
    RECT title, text, close;
};

// With a margin of 8 and a line of 13 pixels, gap is 4, closeSide 21, titleTop 5 and textTop 30,
// so the height is 30 + 39 + 8 = 77. The title and the text are placed relative to the close
// button, so a larger font moves them all together.
AlertLayout alert_layout() {
    AlertLayout layout{};
    layout.width = ui_scaled(kWidthAt96);
    layout.margin = ui_scaled(kMarginAt96);
    layout.line = ui_line_height();
    const int gap = layout.margin / 2;
    const int closeSide = layout.line + 2 * gap;
    const int titleTop = gap + 1;
    const int textTop = titleTop + closeSide + gap;
    layout.height = textTop + kTextLines * layout.line + layout.margin;
    // The width includes the window's border, one pixel on each side, while controls are placed in
    // the client area; the 2 makes up for that. At a width of 300 and a gap of 4 the button ends
    // at 294 of 298.
    layout.close = {layout.width - gap - closeSide - 2, gap, layout.width - gap - 2, gap + closeSide};
    layout.title = {layout.margin, titleTop + gap, layout.close.left - gap, titleTop + gap + layout.line + 2};
    layout.text = {layout.margin, textTop, layout.width - layout.margin, layout.height - layout.margin / 2};
    return layout;
}

// `place` holds corners, while CreateWindowExA wants a width and a height. For a child window the
// menu parameter carries the control id, which comes back in WM_COMMAND and WM_DRAWITEM.
HWND make_control(HWND parent, const char* className, const char* text, DWORD style, int id, RECT place, HFONT font) {
    HWND control =
        CreateWindowExA(0, className, text, WS_CHILD | WS_VISIBLE | style, place.left, place.top,
                        place.right - place.left, place.bottom - place.top, parent,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleA(nullptr), nullptr);
    SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    return control;
}

// Reads 0 until open_window has stored the id, which happens after the window's creation messages.
int alert_of(HWND window) { return static_cast<int>(GetWindowLongPtrA(window, GWLP_USERDATA)); }

std::string text_of(HWND control) {
    // One character more than the length leaves room for the closing NUL; the resize then cuts the
    // text to what was really copied.
    std::string text(static_cast<std::size_t>(GetWindowTextLengthA(control)) + 1, '\0');
    text.resize(static_cast<std::size_t>(GetWindowTextA(control, text.data(), static_cast<int>(text.size()))));
    return text;
}

// One line of the link at (x, y), each character at the advance the font
// reports: Wine draws the small sizes of its Tahoma from bitmaps narrower
// than those advances, so the line would end short of the width it
// measures (and an underlined font's line ran past the text, 13 pixels at
// 96 DPI). Returns the width it takes.
int write_line(HDC dc, int x, int y, const std::string& line) {
    const int count = static_cast<int>(line.size());
    if (count == 0) return 0;
    std::vector<INT> ends(line.size());
    SIZE size{};
    // With a null fit count the width limit of 0 is ignored, and the running width up to each
    // character is filled in.
    GetTextExtentExPointA(dc, line.data(), count, 0, nullptr, ends.data(), &size);
    std::vector<INT> advances(line.size());
    // Turns running widths into single ones: 6, 11, 18 become 6, 5, 7.
    for (std::size_t i = 0; i < line.size(); ++i) advances[i] = ends[i] - (i > 0 ? ends[i - 1] : 0);
    ExtTextOutA(dc, x, y, 0, nullptr, line.data(), static_cast<UINT>(count), advances.data());
    return static_cast<int>(size.cx);
}

// The link drawn by us: each line written at the font's advances and
// underlined exactly as wide as it is.
void draw_link(const DRAWITEMSTRUCT& item) {
    HDC dc = item.hDC;
    const RECT box = item.rcItem;
    FillRect(dc, &box, GetSysColorBrush(COLOR_INFOBK));
    // Selected before anything is measured, because the metrics and width_of both use the font
    // that is in the device context.
    HGDIOBJ oldFont = SelectObject(dc, ui_font());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, kLinkColour);
    TEXTMETRICA metrics{};
    GetTextMetricsA(dc, &metrics);
    const auto width_of = [dc](std::string_view piece) {
        SIZE size{};
        GetTextExtentPoint32A(dc, piece.data(), static_cast<int>(piece.size()), &size);
        return static_cast<int>(size.cx);
    };
    // At least one pixel, so the underline cannot vanish at a small scale.
    const int thickness = std::max(1, ui_scaled(1));
    HBRUSH underline = CreateSolidBrush(kLinkColour);
    int top = box.top;
    for (const std::string& line : wrap_words(text_of(item.hwndItem), box.right - box.left, width_of)) {
        if (top + metrics.tmHeight > box.bottom) break;  // what has no room is not shown half
        const int width = write_line(dc, box.left, top, line);
        // The underline starts one thickness below the baseline: with top 20, ascent 11 and
        // thickness 1 it fills row 32.
        const int below = top + metrics.tmAscent + thickness;
        // A line wider than the box has its underline stopped at the box's right edge.
        const RECT rule = {box.left, below, box.left + std::min<int>(width, box.right - box.left), below + thickness};
        FillRect(dc, &rule, underline);
        top += metrics.tmHeight + metrics.tmExternalLeading;
    }
    DeleteObject(underline);
    // The device context comes from the system and goes back with the font it had.
    SelectObject(dc, oldFont);
}

LRESULT CALLBACK alert_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_COMMAND: {
        AlertRef alert = alert_store().find(alert_of(window));
        // A window outlives its alert until the next sync; a click in that time does nothing.
        if (!alert) return 0;
        if (LOWORD(wParam) == kLink && HIWORD(wParam) == STN_CLICKED) alert_click(alert);
        if (LOWORD(wParam) == kClose) alert_close(alert);
        return 0;
    }
    case WM_DRAWITEM: {
        const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        if (item.CtlID != kLink) break;
        draw_link(item);
        return TRUE;
    }
    case WM_CTLCOLORSTATIC: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        // The text background and the returned brush must have the same colour, or the characters
        // would stand in boxes of their own. A system colour brush belongs to Windows and is not
        // deleted here.
        SetBkColor(dc, GetSysColor(COLOR_INFOBK));
        SetTextColor(dc,
                     GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) == kLink ? kLinkColour : GetSysColor(COLOR_INFOTEXT));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_INFOBK));
    }
    case WM_SETCURSOR:
        // wParam is the control under the pointer. Returning TRUE stops the default handling,
        // which would set the arrow again.
        if (GetDlgCtrlID(reinterpret_cast<HWND>(wParam)) == kLink) {
            SetCursor(LoadCursorA(nullptr, IDC_HAND));
            return TRUE;
        }
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// A window class is registered once per process, so later calls return at once.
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
    registered = true;
}

// The n-th alert window from the bottom right corner of the work area.
POINT place_of(int index) {
    RECT work;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    const AlertLayout layout = alert_layout();
    // The index counts from 0: with a work area ending at 1040, a height of 77 and a margin of 8,
    // the first window is at 955 and the second at 870.
    return {work.right - layout.width - layout.margin, work.bottom - (layout.height + layout.margin) * (index + 1)};
}

// The window is created hidden, gets its alert id and controls, and is then shown, so it cannot be
// clicked before its id is stored. It gives null when the window cannot be created.
HWND open_window(const Alert& alert, int index) {
    register_class();
    POINT place = place_of(index);
    const AlertLayout layout = alert_layout();
    HWND window = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE, kClassName, "Velmora alert",
                                  WS_POPUP | WS_BORDER, place.x, place.y, layout.width, layout.height, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    if (window == nullptr) return nullptr;
    SetWindowLongPtrA(window, GWLP_USERDATA, alert.id);
    const std::string title = "Velmora: " + (alert.kindGiven ? alert.kind : std::string("alert"));
    const std::string text = alert_plain_text(alert.text.value_or(""));
    make_control(window, "STATIC", title.c_str(), SS_LEFT | SS_NOPREFIX, kTitle, layout.title, ui_bold_font());
    // SS_OWNERDRAW brings the drawing to alert_proc as WM_DRAWITEM, and SS_NOTIFY makes a static
    // control report clicks at all.
    make_control(window, "STATIC", text.c_str(), SS_OWNERDRAW | SS_NOTIFY, kLink, layout.text, ui_font());
    make_control(window, "BUTTON", "x", BS_PUSHBUTTON, kClose, layout.close, ui_bold_font());
    // Shown without activation, so the keyboard focus stays where it was.
    ShowWindow(window, SW_SHOWNOACTIVATE);
    JsonFields fields;
    fields.number("alertId", alert.id).text("title", title.c_str()).text("text", text.c_str());
    transcript_record("alertWindow", fields);
    return window;
}

}  // namespace

void alert_windows_sync() {
    // With windows for alerts 3 and 5 and a store holding 5 and 7, the window of 5 moves to
    // `kept`, that of 3 is left behind and destroyed, and 7 gets a new one.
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
            // A window that failed to open is not entered, so the next sync tries again.
            if (HWND window = open_window(*alert, index)) g_windows[alert->id] = window;
        } else {
            POINT place = place_of(index);
            // Closes the gap a vanished alert left in the stack, without changing size, stacking
            // order or focus.
            SetWindowPos(it->second, nullptr, place.x, place.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
        ++index;
    }
}

// The store is not touched, so a later sync would open windows again for the alerts still in it.
void alert_windows_close_all() {
    for (auto& [id, window] : g_windows) DestroyWindow(window);
    g_windows.clear();
}

// Null when the store has no alert, and also when its newest one has no window yet.
void* newest_alert_window() {
    AlertRef alert = alert_store().newest();
    if (!alert) return nullptr;
    auto found = g_windows.find(alert->id);
    return found == g_windows.end() ? nullptr : found->second;
}
