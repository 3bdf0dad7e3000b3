// Looks at and drives the installer's wizard from outside, as a person at the
// screen would:
//
//   wizard_probe page CAPTION         the page shown: "title TEXT" and
//                                     "subtitle TEXT" of the header, then
//                                     "control CLASS ID TEXT" for every visible
//                                     control of the page, then "button ID
//                                     ENABLED TEXT" for Back (3), Next (1) and
//                                     Cancel (2)
//   wizard_probe click CAPTION ID     presses button ID of the wizard or of
//                                     its page (posted: the wizard may go on
//                                     to work or ask)
//   wizard_probe box CAPTION          waits for a message box titled CAPTION
//                                     and prints "box HANDLE", "text TEXT",
//                                     then "button ID TEXT" for each of its
//                                     buttons
//   wizard_probe answer CAPTION ID    presses button ID of that message box
//   wizard_probe no-box CAPTION       exit 0 when no such message box is shown
//   wizard_probe tree CAPTION         the components page: "highlighted N"
//                                     (the highlighted item's place, from 0)
//                                     and "description TEXT"
//   wizard_probe highlight CAPTION N  moves the highlight of the components
//                                     tree to item N with the arrow keys
//   wizard_probe point-at CAPTION N   puts the pointer on item N of the tree
//   wizard_probe rect CAPTION         "L T R B" of the wizard on the screen
//   wizard_probe box-rect CAPTION     the same of its message box
//   wizard_probe fit CAPTION          for every visible text of the page and
//                                     of the header: "fit ID 1|0 TEXT" (1:
//                                     its wrapped lines fit the control),
//                                     then "line ID WIDTH ROOM TEXT" for each
//                                     of its own lines (WIDTH its length in
//                                     pixels in its font, ROOM the control's)
//
// Texts are printed in UTF-8 with line breaks as \n. Waits up to 10 s for a
// window. Exit code 0 on success, 1 when the window never appeared, 2 on a
// usage error.
#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr DWORD kWaitMs = 10000;
constexpr int kHeaderTitleId = 1037;
constexpr int kHeaderSubtitleId = 1038;
constexpr int kTreeId = 1032;
constexpr int kDescriptionId = 1043;
constexpr int kBoxTextId = 0xFFFF;

std::wstring wide(const char* text) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring result(size > 0 ? size - 1 : 0, L'\0');
    if (size > 1) MultiByteToWideChar(CP_UTF8, 0, text, -1, result.data(), size);
    return result;
}

// UTF-8 on one line: a line break shows as \n.
std::string printable(const std::wstring& text) {
    std::wstring flat;
    for (wchar_t c : text) {
        if (c == L'\r') continue;
        if (c == L'\n') {
            flat += L"\\n";
        } else {
            flat += c;
        }
    }
    const int size = WideCharToMultiByte(CP_UTF8, 0, flat.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string result(size > 0 ? size - 1 : 0, '\0');
    if (size > 1) WideCharToMultiByte(CP_UTF8, 0, flat.c_str(), -1, result.data(), size, nullptr, nullptr);
    return result;
}

std::wstring window_text(HWND window) {
    const auto length = static_cast<int>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
    std::wstring text(length + 1, L'\0');
    SendMessageW(window, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text.data()));
    text.resize(std::wcslen(text.c_str()));
    return text;
}

std::string class_of(HWND window) {
    char name[64] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

// The wizard's page: its visible child dialog. A message box has none.
HWND page_of(HWND wizard) {
    for (HWND child = GetWindow(wizard, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        if (class_of(child) == "#32770" && IsWindowVisible(child)) return child;
    }
    return nullptr;
}

bool is_message_box(HWND window) { return page_of(window) == nullptr; }

struct Search {
    std::wstring caption;
    bool messageBox;
    HWND found;
};

// The wizard appends each page's own caption to its title, a blank for most.
std::wstring caption_of(HWND window) {
    std::wstring text = window_text(window);
    while (!text.empty() && text.back() == L' ') text.pop_back();
    return text;
}

BOOL CALLBACK match_top_level(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<Search*>(context);
    if (IsWindowVisible(window) && class_of(window) == "#32770" && caption_of(window) == search->caption &&
        is_message_box(window) == search->messageBox) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

HWND find_top_level(const char* caption, bool messageBox) {
    Search search{wide(caption), messageBox, nullptr};
    EnumWindows(match_top_level, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND wait_top_level(const char* caption, bool messageBox) {
    const DWORD start = GetTickCount();
    for (;;) {
        if (HWND window = find_top_level(caption, messageBox)) return window;
        if (GetTickCount() - start >= kWaitMs) return nullptr;
        Sleep(50);
    }
}

std::vector<HWND> visible_children(HWND parent) {
    std::vector<HWND> found;
    for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        if (IsWindowVisible(child)) found.push_back(child);
    }
    return found;
}

int print_page(HWND wizard) {
    if (wizard == nullptr) return 1;
    for (const auto& [what, id] : {std::pair{"title", kHeaderTitleId}, std::pair{"subtitle", kHeaderSubtitleId}}) {
        HWND header = GetDlgItem(wizard, id);
        if (header != nullptr && IsWindowVisible(header))
            std::printf("%s %s\n", what, printable(window_text(header)).c_str());
    }
    if (HWND page = page_of(wizard)) {
        for (HWND control : visible_children(page))
            std::printf("control %s %d %s\n", class_of(control).c_str(), GetDlgCtrlID(control),
                        printable(window_text(control)).c_str());
    }
    for (int id : {3, 1, 2}) {
        HWND button = GetDlgItem(wizard, id);
        if (button != nullptr && IsWindowVisible(button))
            std::printf("button %d %d %s\n", id, IsWindowEnabled(button) ? 1 : 0,
                        printable(window_text(button)).c_str());
    }
    return 0;
}

// A button of the wizard itself (Back, Next, Cancel) or of its page.
int click(HWND wizard, int id) {
    if (wizard == nullptr) return 1;
    HWND button = GetDlgItem(wizard, id);
    HWND owner = wizard;
    if (button == nullptr || !IsWindowVisible(button)) {
        owner = page_of(wizard);
        button = owner != nullptr ? GetDlgItem(owner, id) : nullptr;
    }
    if (button == nullptr) return 1;
    PostMessageW(owner, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
    return 0;
}

int print_box(HWND box) {
    if (box == nullptr) return 1;
    std::printf("box %lu\n", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(box)));
    std::printf("text %s\n", printable(window_text(GetDlgItem(box, kBoxTextId))).c_str());
    for (HWND control : visible_children(box)) {
        if (class_of(control) == "Button")
            std::printf("button %d %s\n", GetDlgCtrlID(control), printable(window_text(control)).c_str());
    }
    return 0;
}

int answer(HWND box, int id) {
    if (box == nullptr) return 1;
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(box, id)));
    return 0;
}

HWND tree_of(HWND wizard) {
    HWND page = wizard != nullptr ? page_of(wizard) : nullptr;
    return page != nullptr ? GetDlgItem(page, kTreeId) : nullptr;
}

// The tree's top items in order (the plug-ins have no sub-items).
std::vector<HTREEITEM> tree_items(HWND tree) {
    std::vector<HTREEITEM> items;
    auto item = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    while (item != nullptr) {
        items.push_back(item);
        item =
            reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_NEXT, reinterpret_cast<LPARAM>(item)));
    }
    return items;
}

int caret_place(HWND tree) {
    const auto caret = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
    const std::vector<HTREEITEM> items = tree_items(tree);
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i] == caret) return static_cast<int>(i);
    }
    return -1;
}

int print_tree(HWND wizard) {
    HWND tree = tree_of(wizard);
    if (tree == nullptr) return 1;
    std::printf("highlighted %d\n", caret_place(tree));
    std::printf("description %s\n", printable(window_text(GetDlgItem(page_of(wizard), kDescriptionId))).c_str());
    return 0;
}

// With the arrow keys, as a person moves the highlight: the wizard follows
// only a change made by the keyboard or the mouse.
int highlight(HWND wizard, int place) {
    HWND tree = tree_of(wizard);
    if (tree == nullptr) return 1;
    if (place < 0 || place >= static_cast<int>(tree_items(tree).size())) return 1;
    const DWORD start = GetTickCount();
    for (int now = caret_place(tree); now != place; now = caret_place(tree)) {
        if (GetTickCount() - start >= kWaitMs) return 1;
        const WPARAM key = now < place ? VK_DOWN : VK_UP;
        PostMessageW(tree, WM_KEYDOWN, key, 1);
        PostMessageW(tree, WM_KEYUP, key, 0xC0000001);
        Sleep(200);
    }
    return 0;
}

// The item's rectangle comes back in a record that must live in the
// wizard's process, where the tree fills it in.
int point_at(HWND wizard, int place) {
    HWND tree = tree_of(wizard);
    if (tree == nullptr) return 1;
    const std::vector<HTREEITEM> items = tree_items(tree);
    if (place < 0 || place >= static_cast<int>(items.size())) return 1;
    DWORD pid = 0;
    GetWindowThreadProcessId(tree, &pid);
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (process == nullptr) return 1;
    // TVM_GETITEMRECT takes the item in the record's first field.
    RECT rect{};
    std::memcpy(&rect, &items[place], sizeof(HTREEITEM));
    void* remote = VirtualAllocEx(process, nullptr, sizeof rect, MEM_COMMIT, PAGE_READWRITE);
    WriteProcessMemory(process, remote, &rect, sizeof rect, nullptr);
    const LRESULT done = SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(remote));
    ReadProcessMemory(process, remote, &rect, sizeof rect, nullptr);
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    CloseHandle(process);
    if (done == 0) return 1;
    POINT centre{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    ClientToScreen(tree, &centre);
    // Two steps, so that the tree sees the pointer move over the item.
    SetCursorPos(centre.x - 2, centre.y);
    Sleep(100);
    SetCursorPos(centre.x, centre.y);
    return 0;
}

// The font a control of the wizard draws its text in, made again here: a
// font handle is the wizard's own and means nothing in this process (Wine
// keeps GDI handles per process). The wizard's texts are all MS Shell Dlg
// 8 pt, the welcome and finish pages' title bold 12 pt. The header's title
// is measured in the regular weight: MUI makes it bold, but the uninstaller
// at 144 DPI shows it regular, and its line is short beside its room.
constexpr int kBigTitleId = 1201;

HFONT font_of(HDC dc, int id) {
    const int points = id == kBigTitleId ? 12 : 8;
    const int weight = id == kBigTitleId ? FW_BOLD : FW_NORMAL;
    return CreateFontW(-MulDiv(points, GetDeviceCaps(dc, LOGPIXELSY), 72), 0, 0, 0, weight, FALSE, FALSE, FALSE,
                       DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH,
                       L"MS Shell Dlg");
}

// What the static control shows of its text: a line longer than the control
// wraps at a break the font's text routine chooses (a backslash among them
// under Wine), and wrapped lines below its bottom are cut off.
void print_fit(HWND control) {
    const std::wstring text = window_text(control);
    if (text.empty()) return;
    RECT room{};
    GetClientRect(control, &room);
    HDC dc = GetDC(control);
    HFONT font = font_of(dc, GetDlgCtrlID(control));
    HGDIOBJ old = SelectObject(dc, font);
    const LONG style = GetWindowLongW(control, GWL_STYLE);
    UINT format = DT_CALCRECT | DT_EXPANDTABS | ((style & SS_NOPREFIX) != 0 ? DT_NOPREFIX : 0);
    const LONG kind = style & SS_TYPEMASK;
    if (kind != SS_LEFTNOWORDWRAP && kind != SS_SIMPLE) format |= DT_WORDBREAK;
    RECT needed = {0, 0, room.right, 0};
    DrawTextW(dc, text.c_str(), -1, &needed, format);
    const bool fits = needed.bottom <= room.bottom && needed.right <= room.right;
    const int id = GetDlgCtrlID(control);
    std::printf("fit %d %d %s (needs %ldx%ld, has %ldx%ld, style %lx)\n", id, fits ? 1 : 0, printable(text).c_str(),
                needed.right, needed.bottom, room.right, room.bottom, static_cast<unsigned long>(style));
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) end = text.size();
        std::wstring line = text.substr(start, end - start);
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        SIZE size{};
        GetTextExtentPoint32W(dc, line.c_str(), static_cast<int>(line.size()), &size);
        std::printf("line %d %ld %ld %s\n", id, size.cx, room.right, printable(line).c_str());
        start = end + 1;
    }
    SelectObject(dc, old);
    DeleteObject(font);
    ReleaseDC(control, dc);
}

int print_fits(HWND wizard) {
    if (wizard == nullptr) return 1;
    std::vector<HWND> texts;
    for (int id : {kHeaderTitleId, kHeaderSubtitleId}) texts.push_back(GetDlgItem(wizard, id));
    if (HWND page = page_of(wizard))
        for (HWND control : visible_children(page)) texts.push_back(control);
    for (HWND control : texts) {
        if (control == nullptr || !IsWindowVisible(control) || class_of(control) != "Static") continue;
        const LONG kind = GetWindowLongW(control, GWL_STYLE) & SS_TYPEMASK;
        if (kind == SS_ICON || kind == SS_BITMAP || kind == SS_ETCHEDHORZ || kind == SS_BLACKRECT) continue;
        print_fit(control);
    }
    return 0;
}

int print_rect(HWND window) {
    if (window == nullptr) return 1;
    RECT r{};
    GetWindowRect(window, &r);
    std::printf("%ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs(
            "usage: wizard_probe page|click|box|answer|no-box|tree|highlight|point-at|rect|box-rect|fit CAPTION [N]\n",
            stderr);
        return 2;
    }
    const std::string command = argv[1];
    const char* caption = argv[2];
    const int number = argc > 3 ? std::atoi(argv[3]) : -1;
    if (command == "page") return print_page(wait_top_level(caption, false));
    if (command == "click" && argc == 4) return click(wait_top_level(caption, false), number);
    if (command == "box") return print_box(wait_top_level(caption, true));
    if (command == "answer" && argc == 4) return answer(wait_top_level(caption, true), number);
    if (command == "no-box") return find_top_level(caption, true) == nullptr ? 0 : 1;
    if (command == "tree") return print_tree(wait_top_level(caption, false));
    if (command == "highlight" && argc == 4) return highlight(wait_top_level(caption, false), number);
    if (command == "point-at" && argc == 4) return point_at(wait_top_level(caption, false), number);
    if (command == "fit") return print_fits(wait_top_level(caption, false));
    if (command == "rect") return print_rect(wait_top_level(caption, false));
    if (command == "box-rect") return print_rect(wait_top_level(caption, true));
    std::fputs("wizard_probe: unknown command or missing number\n", stderr);
    return 2;
}
