// Looks at the weather page and its zipcode dialogs from outside the host,
// for what the host's script cannot read:
//
//   skyvane_page_probe rows      the rows of the "Weather" page's zipcode list,
//                                one per line, the two columns separated by a tab
//   skyvane_page_probe places #PAGE  "page L T R B" of the page with that
//                                window handle, then "dialog L T R B" for each
//                                open "Add a zipcode..." dialog of its host, and
//                                the screen metrics as "screen W H MONITORS VL
//                                VT VW VH"
//   skyvane_page_probe cells #PAGE  "column N left|center|right" for each
//                                column of the zipcode list of the page with
//                                that window handle (decimal, as the host's
//                                transcript gives it: another host's page may
//                                be on the display too), then "cell ROW N L T
//                                R B" for each row's cells, in screen
//                                coordinates
//   skyvane_page_probe focus #PAGE  "focus ID START END" for each open "Add a
//                                zipcode..." dialog of the page's host: the id of
//                                the control that has the keyboard focus (0 when
//                                none of the dialog's has it) and, for an edit
//                                field, its selection
//   skyvane_page_probe source #PAGE [N]  chooses the source at index N of
//                                the choice on the page with that window
//                                handle as a user would (the page hears of the
//                                change); then prints the index chosen and the
//                                attribution line below the list
//   skyvane_page_probe warnings #PAGE [N]  chooses the warnings' severities
//                                at index N the same way; then prints the
//                                index chosen and 1 when the choice can be
//                                used, 0 when it is greyed
//
// Waits up to 10 s for the page. Exit code 0 on success, 1 when the page never
// appeared, 2 on a usage error.
#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr DWORD kWaitMs = 10000;
constexpr int kZipcodeListId = 1002;
constexpr int kAddButtonId = 1003;
constexpr int kRemoveButtonId = 1004;
constexpr int kSourceId = 1005;
constexpr int kAttributionId = 1006;
constexpr int kWarningsId = 1007;

// The page: the parent of a list view 1002 that has the Add and Remove buttons beside it.
BOOL CALLBACK match_list(HWND window, LPARAM context) {
    char className[64] = {};
    GetClassNameA(window, className, sizeof className);
    const HWND parent = GetParent(window);
    if (GetDlgCtrlID(window) == kZipcodeListId && std::strcmp(className, WC_LISTVIEWA) == 0 &&
        GetDlgItem(parent, kAddButtonId) != nullptr && GetDlgItem(parent, kRemoveButtonId) != nullptr &&
        IsWindowVisible(parent)) {
        *reinterpret_cast<HWND*>(context) = window;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK search_children(HWND window, LPARAM context) {
    EnumChildWindows(window, match_list, context);
    return *reinterpret_cast<HWND*>(context) == nullptr;
}

HWND zipcode_list() {
    const DWORD start = GetTickCount();
    for (;;) {
        HWND found = nullptr;
        EnumWindows(search_children, reinterpret_cast<LPARAM>(&found));
        if (found != nullptr || GetTickCount() - start >= kWaitMs) return found;
        Sleep(50);
    }
}

// The list lives in the host's process: the item record and its text buffer
// must be there while the list fills them in.
std::string item_text(HWND list, HANDLE process, int row, int column) {
    constexpr int kTextSize = 1024;
    const SIZE_T size = sizeof(LVITEMA) + kTextSize;
    auto* remote = static_cast<char*>(VirtualAllocEx(process, nullptr, size, MEM_COMMIT, PAGE_READWRITE));
    if (remote == nullptr) return {};
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = remote + sizeof(LVITEMA);
    item.cchTextMax = kTextSize;
    WriteProcessMemory(process, remote, &item, sizeof item, nullptr);
    SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(remote));
    char text[kTextSize] = {};
    ReadProcessMemory(process, remote + sizeof(LVITEMA), text, kTextSize - 1, nullptr);
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    return text;
}

// The host's process, where the list's records must live (nullptr when it
// cannot be opened).
HANDLE list_process(HWND list) {
    DWORD pid = 0;
    GetWindowThreadProcessId(list, &pid);
    return OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
}

int print_rows() {
    const HWND list = zipcode_list();
    if (list == nullptr) return 1;
    const HANDLE process = list_process(list);
    if (process == nullptr) return 1;
    const auto rows = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < rows; ++row)
        std::printf("%s\t%s\n", item_text(list, process, row, 0).c_str(), item_text(list, process, row, 1).c_str());
    CloseHandle(process);
    return 0;
}

// Records the list fills in live in the host's process, as for item_text.
template <typename Record>
bool remote_exchange(HANDLE process, HWND list, UINT message, WPARAM wParam, Record* record) {
    void* remote = VirtualAllocEx(process, nullptr, sizeof(Record), MEM_COMMIT, PAGE_READWRITE);
    if (remote == nullptr) return false;
    WriteProcessMemory(process, remote, record, sizeof(Record), nullptr);
    const LRESULT done = SendMessageA(list, message, wParam, reinterpret_cast<LPARAM>(remote));
    ReadProcessMemory(process, remote, record, sizeof(Record), nullptr);
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    return done != 0;
}

const char* alignment(int format) {
    switch (format & LVCFMT_JUSTIFYMASK) {
    case LVCFMT_CENTER: return "center";
    case LVCFMT_RIGHT: return "right";
    default: return "left";
    }
}

// The window named "#HANDLE" (decimal, as the host's transcript gives it:
// another host's page may be on the display too); null when it is not one.
HWND named_window(const char* name) {
    if (name[0] != '#') return nullptr;
    const auto window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::strtoull(name + 1, nullptr, 10)));
    return IsWindow(window) ? window : nullptr;
}

int print_cells(const char* page) {
    if (page[0] != '#') return 2;
    const HWND window = named_window(page);
    const HWND list = window != nullptr ? GetDlgItem(window, kZipcodeListId) : nullptr;
    if (list == nullptr) return 1;
    const HANDLE process = list_process(list);
    if (process == nullptr) return 1;
    int columns = 0;
    for (;; ++columns) {
        LVCOLUMNA column{};
        column.mask = LVCF_FMT;
        if (!remote_exchange(process, list, LVM_GETCOLUMNA, static_cast<WPARAM>(columns), &column)) break;
        std::printf("column %d %s\n", columns, alignment(column.fmt));
    }
    const auto rows = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            RECT cell{};
            cell.top = column;
            cell.left = LVIR_LABEL;
            if (!remote_exchange(process, list, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), &cell)) continue;
            // Column 0's rectangle is the whole row's: its label ends where column 1 begins.
            if (column == 0 && columns > 1) {
                RECT next{};
                next.top = 1;
                next.left = LVIR_LABEL;
                if (remote_exchange(process, list, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), &next))
                    cell.right = next.left;
            }
            MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&cell), 2);
            std::printf("cell %d %d %ld %ld %ld %ld\n", row, column, cell.left, cell.top, cell.right, cell.bottom);
        }
    }
    CloseHandle(process);
    return 0;
}

void print_rect(const char* what, HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    std::printf("%s %ld %ld %ld %ld\n", what, r.left, r.top, r.right, r.bottom);
}

// An "Add a zipcode..." dialog of the process `context` names.
BOOL CALLBACK print_dialog(HWND window, LPARAM context) {
    char text[64] = {};
    GetWindowTextA(window, text, sizeof text);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == static_cast<DWORD>(context) && IsWindowVisible(window) && std::strcmp(text, "Add a zipcode...") == 0)
        print_rect("dialog", window);
    return TRUE;
}

int print_places(const char* pageName) {
    if (pageName[0] != '#') return 2;
    const HWND page = named_window(pageName);
    if (page == nullptr) return 1;
    print_rect("page", page);
    DWORD process = 0;
    GetWindowThreadProcessId(page, &process);
    EnumWindows(print_dialog, static_cast<LPARAM>(process));
    std::printf("screen %d %d %d %d %d %d %d\n", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
                GetSystemMetrics(SM_CMONITORS), GetSystemMetrics(SM_XVIRTUALSCREEN),
                GetSystemMetrics(SM_YVIRTUALSCREEN), GetSystemMetrics(SM_CXVIRTUALSCREEN),
                GetSystemMetrics(SM_CYVIRTUALSCREEN));
    return 0;
}

// The focus of each "Add a zipcode..." dialog of the process `context` names.
BOOL CALLBACK print_dialog_focus(HWND window, LPARAM context) {
    char text[64] = {};
    GetWindowTextA(window, text, sizeof text);
    DWORD process = 0;
    const DWORD thread = GetWindowThreadProcessId(window, &process);
    if (process != static_cast<DWORD>(context) || !IsWindowVisible(window) ||
        std::strcmp(text, "Add a zipcode...") != 0)
        return TRUE;
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    const HWND focus = GetGUIThreadInfo(thread, &info) ? info.hwndFocus : nullptr;
    const bool ours = focus != nullptr && GetParent(focus) == window;
    char className[32] = {};
    if (ours) GetClassNameA(focus, className, sizeof className);
    // From another process only the packed result can be read, not pointers.
    const DWORD selection =
        ours && _stricmp(className, "Edit") == 0 ? static_cast<DWORD>(SendMessageA(focus, EM_GETSEL, 0, 0)) : 0;
    std::printf("focus %d %u %u\n", ours ? GetDlgCtrlID(focus) : 0, LOWORD(selection), HIWORD(selection));
    return TRUE;
}

int print_focus(const char* pageName) {
    if (pageName[0] != '#') return 2;
    const HWND page = named_window(pageName);
    if (page == nullptr) return 1;
    DWORD process = 0;
    GetWindowThreadProcessId(page, &process);
    EnumWindows(print_dialog_focus, static_cast<LPARAM>(process));
    return 0;
}

int choose_source(const char* pageName, int index) {
    if (pageName[0] != '#') return 2;
    const HWND page = named_window(pageName);
    const HWND choice = page != nullptr ? GetDlgItem(page, kSourceId) : nullptr;
    if (choice == nullptr) return 1;
    if (index >= 0) {
        SendMessageA(choice, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        SendMessageA(page, WM_COMMAND, MAKEWPARAM(kSourceId, CBN_SELCHANGE), reinterpret_cast<LPARAM>(choice));
    }
    char attribution[256] = {};
    GetDlgItemTextA(page, kAttributionId, attribution, sizeof attribution);
    std::printf("%d\t%s\n", static_cast<int>(SendMessageA(choice, CB_GETCURSEL, 0, 0)), attribution);
    return 0;
}

// The warnings' choice: chooses index N (when given) as a person would and
// prints the index shown and whether the choice can be used.
int choose_warnings(const char* pageName, int index) {
    if (pageName[0] != '#') return 2;
    const HWND page = named_window(pageName);
    const HWND choice = page != nullptr ? GetDlgItem(page, kWarningsId) : nullptr;
    if (choice == nullptr) return 1;
    if (index >= 0) {
        SendMessageA(choice, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
        SendMessageA(page, WM_COMMAND, MAKEWPARAM(kWarningsId, CBN_SELCHANGE), reinterpret_cast<LPARAM>(choice));
    }
    std::printf("%d\t%d\n", static_cast<int>(SendMessageA(choice, CB_GETCURSEL, 0, 0)),
                IsWindowEnabled(choice) ? 1 : 0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "rows") == 0) return print_rows();
    if (argc == 3 && std::strcmp(argv[1], "places") == 0) return print_places(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "cells") == 0) return print_cells(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "focus") == 0) return print_focus(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "source") == 0) return choose_source(argv[2], -1);
    if (argc == 4 && std::strcmp(argv[1], "source") == 0) return choose_source(argv[2], std::atoi(argv[3]));
    if (argc == 3 && std::strcmp(argv[1], "warnings") == 0) return choose_warnings(argv[2], -1);
    if (argc == 4 && std::strcmp(argv[1], "warnings") == 0) return choose_warnings(argv[2], std::atoi(argv[3]));
    std::fputs("usage: skyvane_page_probe rows | places #PAGE | cells #PAGE | source #PAGE [N] | warnings #PAGE [N]\n",
               stderr);
    return 2;
}
