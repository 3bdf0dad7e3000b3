// Looks at and drives the mail checker's dialogs from outside the host, the
// way a person at the screen would, for what the host's script cannot do:
//
//   pop3_window_probe text CAPTION ID        the text of control ID of the
//                                            window titled CAPTION
//   pop3_window_probe enabled CAPTION ID     1 or 0
//   pop3_window_probe rows                   the rows of the POP-3 page's
//                                            account list, one per line,
//                                            columns separated by a tab
//   pop3_window_probe open-file PATH         types PATH into the file name
//                                            field of the "Open" dialog and
//                                            presses its Open button
//
// Waits up to 10 s for the window. Exit code 0 on success, 1 when the window
// or control never appeared, 2 on a usage error.
#include <windows.h>
#include <commctrl.h>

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

BOOL CALLBACK match_caption(HWND window, LPARAM context)
{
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
HWND wait_for(Find find)
{
    const DWORD start = GetTickCount();
    for (;;) {
        if (HWND window = find())
            return window;
        if (GetTickCount() - start >= kWaitMs)
            return nullptr;
        Sleep(50);
    }
}

HWND top_level(const char* caption)
{
    return wait_for([caption]() -> HWND {
        Search search{caption, nullptr};
        EnumWindows(match_caption, reinterpret_cast<LPARAM>(&search));
        return search.found;
    });
}

std::string window_text(HWND window)
{
    char text[4096] = {};
    SendMessageA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    return text;
}

// The account list: a list view with id 1000 beside the page's check box.
BOOL CALLBACK match_list(HWND window, LPARAM context)
{
    char className[64] = {};
    GetClassNameA(window, className, sizeof className);
    if (GetDlgCtrlID(window) == kAccountListId && std::strcmp(className, WC_LISTVIEWA) == 0 &&
        GetDlgItem(GetParent(window), kShowAccountsBoxId) != nullptr) {
        *reinterpret_cast<HWND*>(context) = window;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK search_children_for_list(HWND window, LPARAM context)
{
    EnumChildWindows(window, match_list, context);
    return *reinterpret_cast<HWND*>(context) == nullptr;
}

HWND account_list()
{
    return wait_for([]() -> HWND {
        HWND found = nullptr;
        EnumWindows(search_children_for_list, reinterpret_cast<LPARAM>(&found));
        return found;
    });
}

// The list belongs to the host's process: the item record and its text
// buffer must live there while the list fills them in.
std::string item_text(HWND list, HANDLE process, int row, int column)
{
    constexpr int kTextSize = 1024;
    const SIZE_T size = sizeof(LVITEMA) + kTextSize;
    char* remote = static_cast<char*>(VirtualAllocEx(process, nullptr, size, MEM_COMMIT, PAGE_READWRITE));
    if (remote == nullptr)
        return {};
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

int print_rows()
{
    HWND list = account_list();
    if (list == nullptr)
        return 1;
    DWORD pid = 0;
    GetWindowThreadProcessId(list, &pid);
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (process == nullptr)
        return 1;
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

BOOL CALLBACK match_child(HWND window, LPARAM context)
{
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
HWND descendant(HWND parent, const char* className, int id = -1)
{
    ChildSearch search{className, id, nullptr};
    EnumChildWindows(parent, match_child, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The explorer-style dialog's file name box is a combo box (inside an
// extended one) with an edit field; older ones have a plain edit field.
HWND file_name_field(HWND dialog)
{
    if (HWND combo = GetDlgItem(dialog, kFileNameComboId))
        return descendant(combo, "Edit");
    return GetDlgItem(dialog, kFileNameEditId);
}

// Typed key by key, as a person would, then the Open button pressed.
int open_file(const char* path)
{
    HWND dialog = top_level("Open");
    if (dialog == nullptr)
        return 1;
    HWND field = wait_for([dialog]() { return file_name_field(dialog); });
    if (field == nullptr)
        return 1;
    // The dialog may still be filling itself in and reset the field while
    // the path is typed; like a person, look at what arrived and type again.
    bool typed = false;
    for (int attempt = 0; attempt < 5 && !typed; ++attempt) {
        SendMessageA(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(""));
        SendMessageA(field, WM_SETFOCUS, 0, 0);
        for (const char* p = path; *p != '\0'; ++p)
            SendMessageA(field, WM_CHAR, static_cast<unsigned char>(*p), 1);
        Sleep(200);
        typed = window_text(field) == path;
    }
    if (!typed)
        return 1;
    HWND open = descendant(dialog, "Button", IDOK);
    if (open == nullptr)
        return 1;
    SendMessageA(open, BM_CLICK, 0, 0);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && (std::strcmp(argv[1], "text") == 0 || std::strcmp(argv[1], "enabled") == 0)) {
        HWND window = top_level(argv[2]);
        HWND control = window != nullptr ? GetDlgItem(window, std::atoi(argv[3])) : nullptr;
        if (control == nullptr)
            return 1;
        if (argv[1][0] == 't')
            std::printf("%s\n", window_text(control).c_str());
        else
            std::printf("%d\n", IsWindowEnabled(control) ? 1 : 0);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "rows") == 0)
        return print_rows();
    if (argc == 3 && std::strcmp(argv[1], "open-file") == 0)
        return open_file(argv[2]);
    std::fputs("usage: pop3_window_probe text|enabled CAPTION ID | rows | open-file PATH\n", stderr);
    return 2;
}
