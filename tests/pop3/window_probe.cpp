// Looks at and drives the mail checker's dialogs from outside the host, the
// way a person at the screen would, for what the host's script cannot do:
//
//   pop3_window_probe text CAPTION ID        the text of control ID of the
//                                            window titled CAPTION
//   pop3_window_probe enabled CAPTION ID     1 or 0
//   pop3_window_probe checked CAPTION ID     1 when the box is ticked, else 0
//   pop3_window_probe rows [WINDOW ID]       the rows of the POP-3 page's
//                                            account list (or of list view ID
//                                            in WINDOW), one per line,
//                                            columns separated by a tab
//   pop3_window_probe open-file PATH         types PATH into the file name
//                                            field of the "Open" dialog and
//                                            presses its Open button
//   pop3_window_probe children WINDOW        every child control in window
//                                            order (which is the Tab order):
//                                            id, class, tab stop, text, its
//                                            place in the window's client
//                                            area and whether the text fits
//                                            the control in the dialog's font
//   pop3_window_probe set-text WINDOW ID TEXT  WM_SETTEXT with \r, \n and
//                                            \\ in TEXT standing for CR, LF
//                                            and a backslash
//   pop3_window_probe choose WINDOW ID INDEX picks item INDEX of drop-down
//                                            list ID and tells the window, as
//                                            a click would
//   pop3_window_probe focus WINDOW           the id of the control that has
//                                            the keyboard focus on WINDOW's
//                                            thread (0 for none)
//   pop3_window_probe key WINDOW ID VK       posts the key VK (decimal) to
//                                            control ID, so that it goes
//                                            through the host's message loop
//                                            as a typed key would
//   pop3_window_probe click-row WINDOW ID    clicks the first row of the
//                                            list view ID (which takes the
//                                            focus), or double-clicks it with
//   pop3_window_probe double-click WINDOW ID
//
// WINDOW is "#HANDLE" (a window handle in decimal, as the host's transcript
// gives it) or the caption of a top-level window.
//
// Waits up to 10 s for the window. Exit code 0 on success, 1 when the window
// or control never appeared, 2 on a usage error.
#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr DWORD kWaitMs = 10000;
constexpr int kAccountListId = 1000;
constexpr int kShowAccountsBoxId = 1133;
constexpr int kFileNameComboId = 0x47c;  // cmb13 of the explorer-style dialog
constexpr int kFileNameEditId = 0x480;   // edt1

struct Search {
    const char* caption;
    HWND found;
};

BOOL CALLBACK match_caption(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<Search*>(context);
    char text[512] = {};
    GetWindowTextA(window, text, sizeof text);
    if (IsWindowVisible(window) && std::strcmp(text, search->caption) == 0) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

template <typename Find>
HWND wait_for(Find find) {
    const DWORD start = GetTickCount();
    for (;;) {
        if (HWND window = find()) return window;
        if (GetTickCount() - start >= kWaitMs) return nullptr;
        Sleep(50);
    }
}

HWND top_level(const char* caption) {
    return wait_for([caption]() -> HWND {
        Search search{caption, nullptr};
        EnumWindows(match_caption, reinterpret_cast<LPARAM>(&search));
        return search.found;
    });
}

// "#HANDLE" (a window the host named in its transcript) or a caption. A
// handle names the one window of the one host a test runs, whatever else is
// open on the display.
HWND target_window(const char* target) {
    if (target[0] == '#') {
        HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::strtoull(target + 1, nullptr, 10)));
        return wait_for([window]() -> HWND { return IsWindow(window) && IsWindowVisible(window) ? window : nullptr; });
    }
    return top_level(target);
}

std::string window_text(HWND window) {
    char text[4096] = {};
    SendMessageA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    return text;
}

// The account list: a list view with id 1000 beside the page's check box.
BOOL CALLBACK match_list(HWND window, LPARAM context) {
    char className[64] = {};
    GetClassNameA(window, className, sizeof className);
    if (GetDlgCtrlID(window) == kAccountListId && std::strcmp(className, WC_LISTVIEWA) == 0 &&
        GetDlgItem(GetParent(window), kShowAccountsBoxId) != nullptr) {
        *reinterpret_cast<HWND*>(context) = window;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK search_children_for_list(HWND window, LPARAM context) {
    EnumChildWindows(window, match_list, context);
    return *reinterpret_cast<HWND*>(context) == nullptr;
}

HWND account_list() {
    return wait_for([]() -> HWND {
        HWND found = nullptr;
        EnumWindows(search_children_for_list, reinterpret_cast<LPARAM>(&found));
        return found;
    });
}

// The list belongs to the host's process: the item record and its text
// buffer must live there while the list fills them in.
std::string item_text(HWND list, HANDLE process, int row, int column) {
    constexpr int kTextSize = 1024;
    const SIZE_T size = sizeof(LVITEMA) + kTextSize;
    char* remote = static_cast<char*>(VirtualAllocEx(process, nullptr, size, MEM_COMMIT, PAGE_READWRITE));
    if (remote == nullptr) return {};
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = remote + sizeof(LVITEMA);
    item.cchTextMax = kTextSize;
    WriteProcessMemory(process, remote, &item, sizeof item, nullptr);
    SendMessageA(list, LVM_GETITEMTEXTA, row, reinterpret_cast<LPARAM>(remote));
    char text[kTextSize] = {};
    ReadProcessMemory(process, remote + sizeof(LVITEMA), text, kTextSize - 1, nullptr);
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    return text;
}

int print_rows(HWND list) {
    if (list == nullptr) return 1;
    DWORD pid = 0;
    GetWindowThreadProcessId(list, &pid);
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (process == nullptr) return 1;
    const int rows = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < rows; ++row)
        std::printf("%s\t%s\n", item_text(list, process, row, 0).c_str(), item_text(list, process, row, 1).c_str());
    CloseHandle(process);
    return 0;
}

struct ChildSearch {
    const char* className;
    int id;  // -1: any
    HWND found;
};

BOOL CALLBACK match_child(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<ChildSearch*>(context);
    char className[64] = {};
    GetClassNameA(window, className, sizeof className);
    if (std::strcmp(className, search->className) == 0 && (search->id < 0 || GetDlgCtrlID(window) == search->id)) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// The first descendant of `parent` with that class (and id).
HWND descendant(HWND parent, const char* className, int id = -1) {
    ChildSearch search{className, id, nullptr};
    EnumChildWindows(parent, match_child, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The explorer-style dialog's file name box is a combo box (inside an
// extended one) with an edit field; older ones have a plain edit field.
HWND file_name_field(HWND dialog) {
    if (HWND combo = GetDlgItem(dialog, kFileNameComboId)) return descendant(combo, "Edit");
    return GetDlgItem(dialog, kFileNameEditId);
}

// Typed key by key, as a person would, then the Open button pressed.
int open_file(const char* path) {
    HWND dialog = top_level("Open");
    if (dialog == nullptr) return 1;
    HWND field = wait_for([dialog]() { return file_name_field(dialog); });
    if (field == nullptr) return 1;
    // The dialog may still be filling itself in and reset the field while
    // the path is typed; like a person, look at what arrived and type again.
    bool typed = false;
    for (int attempt = 0; attempt < 5 && !typed; ++attempt) {
        SendMessageA(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
        SendMessageA(field, WM_SETFOCUS, 0, 0);
        for (const char* p = path; *p != '\0'; ++p) SendMessageA(field, WM_CHAR, static_cast<unsigned char>(*p), 1);
        Sleep(200);
        typed = window_text(field) == path;
    }
    if (!typed) return 1;
    HWND open = descendant(dialog, "Button", IDOK);
    if (open == nullptr) return 1;
    SendMessageA(open, BM_CLICK, 0, 0);
    return 0;
}

// The dialog's font made again in this process the way the dialog manager
// makes it from the template: Tahoma, 8 points at the screen's resolution.
HFONT dialog_font() {
    HDC screen = GetDC(nullptr);
    const int height = -MulDiv(8, GetDeviceCaps(screen, LOGPIXELSY), 72);
    ReleaseDC(nullptr, screen);
    return CreateFontA(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, PROOF_QUALITY,
                       FF_DONTCARE, "Tahoma");
}

// Whether a control's text shows whole: statics wrap at words and must hold
// every line; buttons, check boxes and group boxes hold one line beside
// their box or frame.
bool text_fits(HWND control, const std::string& text, HFONT font) {
    if (text.empty()) return true;
    char className[64] = {};
    GetClassNameA(control, className, sizeof className);
    const LONG style = GetWindowLongA(control, GWL_STYLE);
    RECT client{};
    GetClientRect(control, &client);
    int width = client.right;
    UINT format = DT_CALCRECT;
    if (_stricmp(className, "Static") == 0) {
        format |= DT_WORDBREAK;
        if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
    } else if (_stricmp(className, "Button") == 0) {
        format |= DT_SINGLELINE;
        const LONG kind = style & BS_TYPEMASK;
        if (kind == BS_AUTOCHECKBOX || kind == BS_CHECKBOX || kind == BS_AUTORADIOBUTTON || kind == BS_RADIOBUTTON)
            width -= GetSystemMetrics(SM_CXMENUCHECK) + 6;  // the box and the gap after it
        else if (kind == BS_GROUPBOX)
            width -= 16;  // the frame's corners on either side
        else
            width -= 6;  // the button's edges
    } else {
        return true;  // fields and lists show what they are given
    }
    HDC dc = GetDC(control);
    HGDIOBJ old = SelectObject(dc, font);
    RECT needed{0, 0, width, 0};
    DrawTextA(dc, text.c_str(), -1, &needed, format);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    const bool tall = (format & DT_WORDBREAK) != 0 && needed.bottom > client.bottom;
    return needed.right <= width && !tall;
}

int print_children(const char* target) {
    HWND window = target_window(target);
    if (window == nullptr) return 1;
    HFONT font = dialog_font();
    for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        char className[64] = {};
        GetClassNameA(child, className, sizeof className);
        const std::string text = window_text(child);
        RECT place{};
        GetWindowRect(child, &place);
        MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&place), 2);
        const LONG style = GetWindowLongA(child, GWL_STYLE);
        std::printf("%d\t%s\t%d\t%s\t%ld %ld %ld %ld\t%d\n", GetDlgCtrlID(child), className,
                    (style & WS_TABSTOP) != 0 ? 1 : 0, text.c_str(), place.left, place.top, place.right, place.bottom,
                    text_fits(child, text, font) ? 1 : 0);
    }
    DeleteObject(font);
    return 0;
}

std::string unescaped(const char* text) {
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\\' && p[1] != '\0') {
            ++p;
            out += *p == 'r' ? '\r' : *p == 'n' ? '\n' : *p;
        } else {
            out += *p;
        }
    }
    return out;
}

int set_text(const char* target, int id, const char* text) {
    HWND window = target_window(target);
    HWND control = window != nullptr ? GetDlgItem(window, id) : nullptr;
    if (control == nullptr) return 1;
    const std::string value = unescaped(text);
    SendMessageA(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(value.c_str()));
    return window_text(control) == value ? 0 : 1;
}

// Picks the item of a drop-down list as a click would, telling the dialog.
int choose_item(const char* target, int id, int index) {
    HWND window = target_window(target);
    HWND control = window != nullptr ? GetDlgItem(window, id) : nullptr;
    if (control == nullptr) return 1;
    if (SendMessageA(control, CB_SETCURSEL, static_cast<WPARAM>(index), 0) != index) return 1;
    SendMessageA(window, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(control));
    return 0;
}

int print_focus(const char* target) {
    HWND window = target_window(target);
    if (window == nullptr) return 1;
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info)) return 1;
    std::printf("%d\n", info.hwndFocus != nullptr ? GetDlgCtrlID(info.hwndFocus) : 0);
    return 0;
}

int post_key(const char* target, int id, int key) {
    HWND window = target_window(target);
    HWND control = window != nullptr ? GetDlgItem(window, id) : nullptr;
    if (control == nullptr) return 1;
    PostMessageA(control, WM_KEYDOWN, static_cast<WPARAM>(key), 1);
    PostMessageA(control, WM_KEYUP, static_cast<WPARAM>(key), static_cast<LPARAM>(0xC0000001u));
    return 0;
}

int click_first_row(const char* target, int id, bool twice) {
    HWND window = target_window(target);
    HWND list = window != nullptr ? GetDlgItem(window, id) : nullptr;
    if (list == nullptr) return 1;
    RECT header{};
    GetWindowRect(reinterpret_cast<HWND>(SendMessageA(list, LVM_GETHEADER, 0, 0)), &header);
    POINT point{header.left + 8, header.bottom + 4};
    ScreenToClient(list, &point);
    const LPARAM at = MAKELPARAM(point.x, point.y);
    PostMessageA(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageA(list, WM_LBUTTONUP, 0, at);
    if (twice) {
        PostMessageA(list, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
        PostMessageA(list, WM_LBUTTONUP, 0, at);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && (std::strcmp(argv[1], "text") == 0 || std::strcmp(argv[1], "enabled") == 0 ||
                      std::strcmp(argv[1], "checked") == 0)) {
        HWND window = target_window(argv[2]);
        HWND control = window != nullptr ? GetDlgItem(window, std::atoi(argv[3])) : nullptr;
        if (control == nullptr) return 1;
        if (argv[1][0] == 't')
            std::printf("%s\n", window_text(control).c_str());
        else if (argv[1][0] == 'e')
            std::printf("%d\n", IsWindowEnabled(control) ? 1 : 0);
        else
            std::printf("%d\n", SendMessageA(control, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "rows") == 0) return print_rows(account_list());
    if (argc == 4 && std::strcmp(argv[1], "rows") == 0) {
        HWND window = target_window(argv[2]);
        return print_rows(window != nullptr ? GetDlgItem(window, std::atoi(argv[3])) : nullptr);
    }
    if (argc == 3 && std::strcmp(argv[1], "open-file") == 0) return open_file(argv[2]);
    if (argc == 5 && std::strcmp(argv[1], "key") == 0) return post_key(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    if (argc == 4 && (std::strcmp(argv[1], "click-row") == 0 || std::strcmp(argv[1], "double-click") == 0))
        return click_first_row(argv[2], std::atoi(argv[3]), argv[1][0] == 'd');
    if (argc == 3 && std::strcmp(argv[1], "focus") == 0) return print_focus(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "children") == 0) return print_children(argv[2]);
    if (argc == 5 && std::strcmp(argv[1], "set-text") == 0) return set_text(argv[2], std::atoi(argv[3]), argv[4]);
    if (argc == 5 && std::strcmp(argv[1], "choose") == 0)
        return choose_item(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
    std::fputs(
        "usage: pop3_window_probe text|enabled|checked WINDOW ID | rows [WINDOW ID] | open-file PATH | children WINDOW "
        "|"
        " set-text WINDOW ID TEXT | choose WINDOW ID INDEX | focus WINDOW | key WINDOW ID VK | click-row|double-click "
        "WINDOW ID\n",
        stderr);
    return 2;
}
