/*
 * Shows the contact list as indented lines in a list box that fills one top-level window. Creating
 * the window also creates the list box through WM_CREATE, and then the handle is stored in the
 * host state. A refresh fetches that handle, empties the list box and fills it from a snapshot of
 * the model, so the control keeps no state that matters.
 */
#include "main_window.h"

#include <string>

#include "host_state.h"

namespace {

constexpr char kClassName[] = "VelmoraDevhostMain";
constexpr int kListId = 100;

// A section is shown as "[Text]". An open group at the top level gives "   - Text", and an item
// inside a group is indented by six blanks instead of three.
std::string item_line(const ListItem& item) {
    std::string line;
    if (item.isSection) return "[" + item.text.value_or("") + "]";
    line = item.groupId != -1 ? "      " : "   ";
    if (item.isGroup) line += item.expandState ? "- " : "+ ";
    return line + item.text.value_or("");
}

LRESULT CALLBACK main_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE: {
            HWND list = CreateWindowExA(WS_EX_CLIENTEDGE, "LISTBOX", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | LBS_NOINTEGRALHEIGHT,
                                        0, 0, 10, 10, window, reinterpret_cast<HMENU>(kListId),
                                        GetModuleHandleA(nullptr), nullptr);
            SendMessageA(list, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), TRUE);
            return 0;
        }
        case WM_SIZE:
            MoveWindow(GetDlgItem(window, kListId), 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
            return 0;
        // Returning without DefWindowProc keeps the window alive, because the default handling
        // would destroy it at once. The host is only asked to exit.
        case WM_CLOSE:
            request_host_exit(0);
            return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

HWND main_window_create(bool visible) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = main_proc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = kClassName;
    RegisterClassA(&windowClass);
    HWND window = CreateWindowExA(0, kClassName, "Velmora", WS_OVERLAPPEDWINDOW, 700, 40, 300, 500, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    set_main_window(window);
    if (window != nullptr && visible) ShowWindow(window, SW_SHOWNORMAL);
    return window;
}

void main_window_refresh() {
    HWND window = main_window();
    if (window == nullptr) return;
    HWND list = GetDlgItem(window, kListId);
    // Painting is off while the list is rebuilt, which avoids flicker; it must be switched on
    // again before the list is invalidated.
    SendMessageA(list, WM_SETREDRAW, FALSE, 0);
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    for (const auto& item : contact_list().snapshot())
        SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item_line(item).c_str()));
    SendMessageA(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
}
