#include "windows/prefs_window.h"

#include <algorithm>
#include <string>

#include "core/host_state.h"
#include "core/loaded_plugin.h"
#include "windows/ui_metrics.h"
#include "windows/window_layout.h"

namespace {

constexpr char kClassName[] = "VelmoraDevhostPreferences";
// Lengths at 96 DPI; the buttons take their size from their font.
constexpr int kMarginAt96 = 8;
constexpr int kListWidthAt96 = 140;
constexpr SIZE kMinClientAt96 = {560, 420};
constexpr const char* kButtonLabels[] = {"OK", "Cancel", "Apply"};

int margin() { return ui_scaled(kMarginAt96); }

// The buttons share one size, wide enough for the longest label, so lay_out can step from one to
// the next. The count must follow kButtonLabels.
SIZE button_size() { return ui_button_size(kButtonLabels, 3); }

SIZE min_client() { return {ui_scaled(kMinClientAt96.cx), ui_scaled(kMinClientAt96.cy)}; }

// One margin right of the list: at 96 DPI x is 8 + 140 + 8 = 156 and y is 8.
POINT page_origin() { return {margin() + ui_scaled(kListWidthAt96) + margin(), margin()}; }

// These ids share the WM_COMMAND switch with IDOK (1) and IDCANCEL (2) and must differ from them.
enum ControlId { kPageList = 100, kApply = 101 };

HWND g_window = nullptr;
PrefsWindowHandlers g_handlers;
POINT g_placedAt = {-1, -1};  // where the window was last put; a window moved since stays where it was put
std::string g_shownPage;      // the page shown now, hidden before another is shown

// The 10 by 10 size is a placeholder until WM_SIZE runs lay_out. For a child window the menu
// argument carries the control id, by which GetDlgItem finds it later.
HWND make_control(HWND parent, const char* className, const char* text, DWORD style, int id) {
    HWND control =
        CreateWindowExA(0, className, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10, parent,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleA(nullptr), nullptr);
    SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(ui_font()), TRUE);
    return control;
}

// Moves a control without carrying its old pixels along: what lay under it
// there may have been a page, and copied bits would hide the control until
// it is next drawn for another reason.
void place(HWND control, int x, int y, int width, int height) {
    SetWindowPos(control, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOCOPYBITS);
    InvalidateRect(control, nullptr, TRUE);
}

void lay_out(HWND window) {
    RECT client;
    GetClientRect(window, &client);
    const SIZE button = button_size();
    const int gap = margin();
    const int buttonsTop = client.bottom - gap - button.cy;
    // The list ends one gap above the buttons. With a client height of 420, a gap of 8 and buttons
    // 23 high, buttonsTop is 389 and the list runs from 8 to 381.
    place(GetDlgItem(window, kPageList), gap, gap, ui_scaled(kListWidthAt96), buttonsTop - 2 * gap);
    const int ids[] = {IDOK, IDCANCEL, kApply};
    // Right-aligned: three buttons, the two gaps between them and the right margin are taken off
    // the client width.
    int left = client.right - gap - 3 * button.cx - 2 * gap;
    for (int id : ids) {
        place(GetDlgItem(window, id), left, buttonsTop, button.cx, button.cy);
        left += button.cx + gap;
    }
}

// Each page placed in the window takes part in its keyboard navigation: its
// controls come right after the page list in the Tab order, before the
// buttons, as in any property sheet.
void join_keyboard_navigation(HWND window) {
    HWND list = GetDlgItem(window, kPageList);
    for (const auto& plugin : loaded_plugins()) {
        HWND page = plugin->page;
        // A page may have been destroyed or may sit in another parent, so only a live child of
        // this window is touched.
        if (page == nullptr || !IsWindow(page) || GetParent(page) != window) continue;
        const LONG exStyle = GetWindowLongA(page, GWL_EXSTYLE);
        // Without this style the dialog keyboard handling treats the page as a single control and
        // does not step into its children.
        if ((exStyle & WS_EX_CONTROLPARENT) == 0) SetWindowLongA(page, GWL_EXSTYLE, exStyle | WS_EX_CONTROLPARENT);
        // The Tab order of siblings is their Z order, so the page is inserted directly behind the
        // list.
        SetWindowPos(page, list, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }
}

void fill_page_list(HWND window) {
    HWND list = GetDlgItem(window, kPageList);
    // Emptying the list also drops its selection, which is restored below from g_shownPage.
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    for (const auto& plugin : loaded_plugins())
        if (!plugin->pageName.empty() && !plugin->unloaded)
            SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(plugin->pageName.c_str()));
    if (!g_shownPage.empty()) {
        LRESULT index = SendMessageA(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                     reinterpret_cast<LPARAM>(g_shownPage.c_str()));
        // Selecting by message sends no LBN_SELCHANGE, so a refill does not ask for the page
        // again.
        if (index != LB_ERR) SendMessageA(list, LB_SETCURSEL, index, 0);
    }
}

// Beside the main window, covering none of it where the screen has room,
// as a person would put it to see an edit take effect in the list.
void place_beside_main_window(HWND window) {
    RECT frame;
    GetWindowRect(window, &frame);
    HWND main = main_window();
    RECT work;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    RECT beside = {work.right, work.top, work.right, work.top};  // no main window: at the right of the screen
    if (main != nullptr && IsWindowVisible(main)) GetWindowRect(main, &beside);
    const Spot at = window_beside({work.left, work.top, work.right, work.bottom},
                                  {beside.left, beside.top, beside.right, beside.bottom}, frame.right - frame.left,
                                  frame.bottom - frame.top, margin());
    SetWindowPos(window, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    g_placedAt = {at.x, at.y};
}

bool still_where_placed(HWND window) {
    RECT frame;
    GetWindowRect(window, &frame);
    return frame.left == g_placedAt.x && frame.top == g_placedAt.y;
}

// Grows the window so that every page placed in it fits above the buttons.
void make_room_for_pages(HWND window) {
    const SIZE least = min_client();
    const POINT origin = page_origin();
    int width = least.cx;
    int height = least.cy;
    for (const auto& plugin : loaded_plugins()) {
        if (plugin->page == nullptr || !IsWindow(plugin->page) || GetParent(plugin->page) != window) continue;
        RECT page;
        GetWindowRect(plugin->page, &page);
        width = std::max<int>(width, origin.x + (page.right - page.left) + margin());
        height = std::max<int>(height, origin.y + (page.bottom - page.top) + 2 * margin() + button_size().cy);
    }
    RECT client;
    GetClientRect(window, &client);
    if (client.right >= width && client.bottom >= height) return;
    RECT frame = {0, 0, std::max<LONG>(width, client.right), std::max<LONG>(height, client.bottom)};
    AdjustWindowRectEx(&frame, GetWindowLongA(window, GWL_STYLE), FALSE, GetWindowLongA(window, GWL_EXSTYLE));
    const bool placed = still_where_placed(window);
    SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOCOPYBITS);
    if (placed) place_beside_main_window(window);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

void page_chosen(HWND window) {
    HWND list = GetDlgItem(window, kPageList);
    LRESULT index = SendMessageA(list, LB_GETCURSEL, 0, 0);
    if (index == LB_ERR) return;
    char name[256] = {};
    // LB_GETTEXT copies without a limit, so the length is checked first. The buffer holds 255
    // characters and the terminator; a longer name is ignored.
    if (SendMessageA(list, LB_GETTEXTLEN, index, 0) >= static_cast<LRESULT>(sizeof name)) return;
    SendMessageA(list, LB_GETTEXT, index, reinterpret_cast<LPARAM>(name));
    g_handlers.show(name, 1);  // which hides the page shown before
}

LRESULT CALLBACK prefs_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    // This runs inside CreateWindowExA, before g_window is assigned, so the controls are made from
    // the window argument.
    case WM_CREATE:
        make_control(window, "LISTBOX", "", WS_BORDER | WS_VSCROLL | LBS_NOTIFY | WS_TABSTOP, kPageList);
        make_control(window, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, IDOK);
        make_control(window, "BUTTON", "Cancel", BS_PUSHBUTTON | WS_TABSTOP, IDCANCEL);
        make_control(window, "BUTTON", "Apply", BS_PUSHBUTTON | WS_TABSTOP, kApply);
        fill_page_list(window);
        return 0;
    case WM_SIZE: lay_out(window); return 0;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: g_handlers.press(2); return 0;
        case kApply: g_handlers.press(1); return 0;
        case IDCANCEL: g_handlers.press(0); return 0;
        case kPageList:
            if (HIWORD(wParam) == LBN_SELCHANGE) page_chosen(window);
            return 0;
        }
        break;
    // Returning 0 keeps DefWindowProcA from destroying the window; whether it goes is left to the
    // handler.
    case WM_CLOSE:
        g_handlers.press(0);  // closing the window is cancelling it
        return 0;
    case WM_DESTROY:
        if (g_window == window) {
            g_window = nullptr;
            // Ends what prefs_window_open began with views_watched(true).
            views_watched(false);
        }
        g_shownPage.clear();
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void register_class() {
    // A class name can be registered only once per process, while the window may be opened many
    // times.
    static bool registered = false;
    if (registered) return;
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = prefs_proc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kClassName;
    RegisterClassA(&windowClass);
    registered = true;
}

}  // namespace

HWND prefs_window_open() {
    if (g_window != nullptr) return g_window;
    register_class();
    const SIZE least = min_client();
    RECT frame = {0, 0, least.cx, least.cy};
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
    AdjustWindowRectEx(&frame, style, FALSE, WS_EX_CONTROLPARENT);
    g_window = CreateWindowExA(WS_EX_CONTROLPARENT, kClassName, "Preferences", style, 40, 40, frame.right - frame.left,
                               frame.bottom - frame.top, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (g_window != nullptr) {
        place_beside_main_window(g_window);
        views_watched(true);
        ShowWindow(g_window, SW_SHOWNORMAL);
        UpdateWindow(g_window);
        SetFocus(GetDlgItem(g_window, kPageList));
    }
    return g_window;
}

bool prefs_window_route(MSG& message) {
    if (g_window == nullptr || (message.hwnd != g_window && !IsChild(g_window, message.hwnd))) return false;
    // Tab and the arrows move through the window's controls and its pages',
    // Enter is OK and Escape is Cancel (both come as WM_COMMAND).
    return IsDialogMessageA(g_window, &message) != FALSE;
}

void prefs_window_set_handlers(const PrefsWindowHandlers& handlers) { g_handlers = handlers; }

HWND prefs_window_handle() { return g_window; }

POINT prefs_page_origin() { return page_origin(); }

void prefs_window_close() {
    // WM_DESTROY is handled before DestroyWindow returns, so the shown page is already forgotten
    // on the next line.
    if (g_window != nullptr) DestroyWindow(g_window);
    g_window = nullptr;
}

void prefs_window_page_shown(const std::string& pageName, int action) {
    if (action == 1) g_shownPage = pageName;
    // Only the page on record is cleared, so a late report that the old page was hidden does not
    // erase the name of the new one.
    if (action == 0 && g_shownPage == pageName) g_shownPage.clear();
}

std::string prefs_window_shown_page() { return g_shownPage; }

void prefs_window_pages_changed() {
    if (g_window == nullptr) return;
    fill_page_list(g_window);
    make_room_for_pages(g_window);
    join_keyboard_navigation(g_window);
}
