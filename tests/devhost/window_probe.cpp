// Looks at the development host's windows from outside, as a person at the
// screen sees them, where the host's own script would only report itself:
//
//   devhost_window_probe focus CAPTION      the control that has the keyboard
//                                           focus in the thread of the window
//                                           titled CAPTION: "CLASS<TAB>TEXT"
//   devhost_window_probe child CAPTION ID   "VISIBLE<TAB>TEXT" of control ID
//                                           (VISIBLE is 1 or 0)
//   devhost_window_probe rect CAPTION ID    "X<TAB>Y<TAB>WIDTH<TAB>HEIGHT" of
//                                           control ID in the window's client
//                                           area
//   devhost_window_probe count CAPTION      how many visible top-level windows
//                                           have the caption (waits for none)
//   devhost_window_probe tooltip CAPTION    the tooltip window shown for the
//                                           process of the window titled
//                                           CAPTION: "X<TAB>Y<TAB>WIDTH<TAB>
//                                           HEIGHT<TAB>TEXT" on the screen,
//                                           its line breaks written as \n
//
// Waits up to 10 s for the window (and the tooltip). Exit code 0 on success, 1 when the window
// or control is not there, 2 on a usage error.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace {

constexpr DWORD kWaitMs = 10000;

HWND wait_for_window(const char* caption) {
    for (DWORD waited = 0; waited < kWaitMs; waited += 50) {
        HWND window = FindWindowA(nullptr, caption);
        if (window != nullptr) return window;
        Sleep(50);
    }
    return nullptr;
}

// Asked of the window itself: GetWindowText would give only the caption
// Windows keeps for a window of another process, not a control's own text.
std::string text_of(HWND window) {
    char text[2048] = {};
    DWORD_PTR length = 0;
    SendMessageTimeoutA(window, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000,
                        &length);
    return text;
}

std::string class_of(HWND window) {
    char name[128] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

int show_focus(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info) || info.hwndFocus == nullptr) return 1;
    std::printf("%s\t%s\n", class_of(info.hwndFocus).c_str(), text_of(info.hwndFocus).c_str());
    return 0;
}

int show_child(HWND window, int id) {
    HWND child = GetDlgItem(window, id);
    if (child == nullptr) return 1;
    std::printf("%d\t%s\n", IsWindowVisible(child) ? 1 : 0, text_of(child).c_str());
    return 0;
}

BOOL CALLBACK count_captioned(HWND window, LPARAM param) {
    auto& search = *reinterpret_cast<std::pair<std::string, int>*>(param);
    if (IsWindowVisible(window) && text_of(window) == search.first) ++search.second;
    return TRUE;
}

int show_count(const char* caption) {
    std::pair<std::string, int> search{caption, 0};
    EnumWindows(count_captioned, reinterpret_cast<LPARAM>(&search));
    std::printf("%d\n", search.second);
    return 0;
}

int show_rect(HWND window, int id) {
    HWND child = GetDlgItem(window, id);
    if (child == nullptr) return 1;
    RECT place;
    GetWindowRect(child, &place);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&place), 2);
    std::printf("%ld\t%ld\t%ld\t%ld\n", place.left, place.top, place.right - place.left, place.bottom - place.top);
    return 0;
}

struct TooltipSearch {
    DWORD process;
    HWND found;
};

BOOL CALLBACK find_tooltip(HWND window, LPARAM param) {
    auto& search = *reinterpret_cast<TooltipSearch*>(param);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process != search.process || !IsWindowVisible(window) || class_of(window) != "tooltips_class32") return TRUE;
    search.found = window;
    return FALSE;
}

int show_tooltip(HWND window) {
    TooltipSearch search{0, nullptr};
    GetWindowThreadProcessId(window, &search.process);
    for (DWORD waited = 0; search.found == nullptr && waited < kWaitMs; waited += 50) {
        EnumWindows(find_tooltip, reinterpret_cast<LPARAM>(&search));
        if (search.found == nullptr) Sleep(50);
    }
    if (search.found == nullptr) return 1;
    RECT place;
    GetWindowRect(search.found, &place);
    std::string text;
    for (char c : text_of(search.found)) {
        if (c == '\n')
            text += "\\n";
        else if (c != '\r')
            text += c;
    }
    std::printf("%ld\t%ld\t%ld\t%ld\t%s\n", place.left, place.top, place.right - place.left, place.bottom - place.top,
                text.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: devhost_window_probe focus CAPTION | child CAPTION ID | rect CAPTION ID | count CAPTION | "
                     "tooltip CAPTION\n");
        return 2;
    }
    const std::string command = argv[1];
    if (command == "count" && argc == 3) return show_count(argv[2]);
    HWND window = wait_for_window(argv[2]);
    if (window == nullptr) return 1;
    if (command == "focus" && argc == 3) return show_focus(window);
    if (command == "child" && argc == 4) return show_child(window, std::atoi(argv[3]));
    if (command == "tooltip" && argc == 3) return show_tooltip(window);
    if (command == "rect" && argc == 4) return show_rect(window, std::atoi(argv[3]));
    std::fprintf(stderr,
                 "usage: devhost_window_probe focus CAPTION | child CAPTION ID | rect CAPTION ID | count CAPTION | "
                 "tooltip CAPTION\n");
    return 2;
}
