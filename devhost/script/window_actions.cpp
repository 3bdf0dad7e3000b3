#include "script/window_actions.h"

#include <windows.h>
#include <commctrl.h>

#include <cstring>

#include "core/host_state.h"
#include "transcript/transcript_sink.h"
#include "windows/alert_window.h"
#include "windows/main_window.h"

namespace {

using Words = std::vector<std::string>;

bool usage(std::string& error, const char* text) {
    error = std::string("usage: ") + text;
    return false;
}

// The entry's row in the visible main window.
bool entry_row(const std::string& spec, HWND& tree, HTREEITEM& item, std::string& error) {
    tree = main_window_tree();
    if (main_window() == nullptr || !IsWindowVisible(main_window()) || tree == nullptr) {
        error = "the main window is not shown (--no-window)";
        return false;
    }
    ListItemRef entry = contact_list().find(spec);
    item = entry ? static_cast<HTREEITEM>(main_window_item(entry->id)) : nullptr;
    if (item == nullptr) error = "no entry " + spec + " in the main window";
    return item != nullptr;
}

// Where a click on the row's text lands, in the tree's client area; the
// cursor is put there too, as hit tests read it. `screen` gets the point on
// the screen.
LPARAM row_point(HWND tree, HTREEITEM item, POINT* screen = nullptr) {
    RECT rect{};
    std::memcpy(&rect, &item, sizeof item);  // the message takes the item in the rectangle's first word
    SendMessageA(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&rect));
    POINT point = {(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
    POINT onScreen = point;
    ClientToScreen(tree, &onScreen);
    SetCursorPos(onScreen.x, onScreen.y);
    if (screen != nullptr) *screen = onScreen;
    return MAKELPARAM(point.x, point.y);
}

bool act_list_click(const Words& words, std::string& error) {
    if (words.size() != 3 || (words[2] != "left" && words[2] != "double" && words[2] != "right"))
        return usage(error, "list-click ENTRY left|double|right");
    HWND tree = nullptr;
    HTREEITEM item = nullptr;
    if (!entry_row(words[1], tree, item, error)) return false;
    const LPARAM at = row_point(tree, item);
    // The button's release waits in the queue: the tree looks for it while
    // it tells a click from a drag.
    if (words[2] == "right") {
        PostMessageA(tree, WM_RBUTTONUP, 0, at);
        SendMessageA(tree, WM_RBUTTONDOWN, MK_RBUTTON, at);
    } else {
        PostMessageA(tree, WM_LBUTTONUP, 0, at);
        SendMessageA(tree, WM_LBUTTONDOWN, MK_LBUTTON, at);
        if (words[2] == "double") {
            SendMessageA(tree, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
            SendMessageA(tree, WM_LBUTTONUP, 0, at);
        }
    }
    return true;
}

// The pointer put on the entry's row and left there, as a person rests it
// to read the tooltip.
bool act_list_hover(const Words& words, std::string& error) {
    if (words.size() != 2) return usage(error, "list-hover ENTRY");
    HWND tree = nullptr;
    HTREEITEM item = nullptr;
    if (!entry_row(words[1], tree, item, error)) return false;
    POINT screen{};
    row_point(tree, item, &screen);
    // Where the row is, for a driver outside that moves the display's own
    // pointer (Wine moves it for a program only while one of its windows is
    // active).
    JsonFields fields;
    fields.number("entryId", contact_list().find(words[1])->id).number("x", screen.x).number("y", screen.y);
    transcript_record("listHover", fields);
    return true;
}

// The pointer put at the bottom left corner of the work area, away from the
// host's windows (the main window stands at the right, the alerts at the
// bottom right, the preferences beside the main window), so that no tooltip
// shows: for pictures of what the list itself shows.
bool act_pointer_away(const Words& words, std::string& error) {
    if (words.size() != 1) return usage(error, "pointer-away");
    RECT work;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    SetCursorPos(work.left, work.bottom - 1);
    return true;
}

bool act_list_rename(const Words& words, std::string& error) {
    if (words.size() != 3) return usage(error, "list-rename ENTRY NEWNAME");
    HWND tree = nullptr;
    HTREEITEM item = nullptr;
    if (!entry_row(words[1], tree, item, error)) return false;
    SetFocus(tree);
    HWND edit = reinterpret_cast<HWND>(SendMessageA(tree, TVM_EDITLABELA, 0, reinterpret_cast<LPARAM>(item)));
    if (edit == nullptr) {
        error = "the entry " + words[1] + " cannot be renamed";
        return false;
    }
    SetWindowTextA(edit, words[2].c_str());
    SendMessageA(tree, TVM_ENDEDITLABELNOW, FALSE, 0);
    return true;
}

bool act_list_expand(const Words& words, std::string& error) {
    if (words.size() != 3 || (words[2] != "0" && words[2] != "1")) return usage(error, "list-expand ENTRY 0|1");
    HWND tree = nullptr;
    HTREEITEM item = nullptr;
    if (!entry_row(words[1], tree, item, error)) return false;
    SetFocus(tree);
    SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(item));
    const WPARAM key = words[2] == "1" ? VK_ADD : VK_SUBTRACT;  // the keypad's + and -
    SendMessageA(tree, WM_KEYDOWN, key, 0);
    SendMessageA(tree, WM_KEYUP, key, 0);
    return true;
}

bool act_popup_choose(const Words& words, std::string& error) {
    if (words.size() != 2) return usage(error, "popup-choose LABEL");
    std::vector<std::string> labels = main_window_popup_labels();
    if (labels.empty()) {
        error = "no popup menu is open";
        return false;
    }
    int position = -1;
    int selectable = 0;
    for (const auto& label : labels) {
        if (label.empty()) continue;  // separators are skipped by the arrow keys
        if (label == words[1]) {
            position = selectable;
            break;
        }
        ++selectable;
    }
    if (position < 0) {
        error = "the popup menu has no item " + words[1];
        PostMessageA(main_window(), WM_KEYDOWN, VK_ESCAPE, 0);
        return false;
    }
    // The menu's own loop reads the keys: down to the item, then Enter.
    for (int i = 0; i <= position; ++i) PostMessageA(main_window(), WM_KEYDOWN, VK_DOWN, 0);
    PostMessageA(main_window(), WM_KEYDOWN, VK_RETURN, 0);
    main_window_popup_answered();
    return true;
}

bool act_alert_window(const Words& words, std::string& error) {
    if (words.size() != 2 || (words[1] != "link" && words[1] != "close"))
        return usage(error, "alert-window link|close");
    HWND window = static_cast<HWND>(newest_alert_window());
    if (window == nullptr) {
        error = "no alert window is open";
        return false;
    }
    HWND control = GetDlgItem(window, words[1] == "link" ? kAlertLinkId : kAlertCloseId);
    if (words[1] == "link") {
        SendMessageA(control, WM_LBUTTONDOWN, MK_LBUTTON, 0);
        SendMessageA(control, WM_LBUTTONUP, 0, 0);
    } else {
        SendMessageA(control, BM_CLICK, 0, 0);
    }
    return true;
}

}  // namespace

bool run_window_action(const std::vector<std::string>& words, bool& known, std::string& error) {
    static const struct {
        const char* name;
        bool (*run)(const Words&, std::string&);
    } kActions[] = {
        {"list-click", act_list_click},     {"list-hover", act_list_hover},     {"list-rename", act_list_rename},
        {"list-expand", act_list_expand},   {"popup-choose", act_popup_choose}, {"alert-window", act_alert_window},
        {"pointer-away", act_pointer_away},
    };
    known = false;
    for (const auto& action : kActions)
        if (words[0] == action.name) {
            known = true;
            return action.run(words, error);
        }
    return false;
}
