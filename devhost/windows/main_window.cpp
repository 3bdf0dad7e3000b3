#include "windows/main_window.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/entry_actions.h"
#include "core/host_events.h"
#include "core/host_state.h"
#include "core/loaded_plugin.h"
#include "core/menu_protocol.h"
#include "transcript/transcript_sink.h"
#include "windows/alert_window.h"
#include "windows/entry_tooltip.h"
#include "windows/prefs_window.h"
#include "windows/ui_metrics.h"

namespace {

constexpr char kClassName[] = "VelmoraDevhostMain";
constexpr int kTreeId = 100;
constexpr int kHintId = 101;
constexpr int kStatusId = 102;
constexpr int kHintLines = 3;
constexpr SIZE kWindowSizeAt96 = {300, 520};
// Shown above the tree while no plug-in has an entry in the list, so that a
// first start says where the list gets filled.
constexpr char kEmptyListHint[] =
    "No accounts or zipcodes yet. Add them in File > Preferences...: mail accounts on the POP-3 page, zipcodes on the "
    "Weather page.";
constexpr COLORREF kIconTransparent = RGB(255, 0, 255);  // the bitmaps are drawn on magenta
constexpr int kIconSideAt96 = 16;                        // the plug-ins' bitmaps are drawn at 96 DPI

// The icons' side at the display's DPI: a 16-pixel bitmap is stretched as
// the text grows, as the system's own small icons are.
int icon_side() { return ui_scaled(kIconSideAt96); }

// Ids of the menu bar's commands, as they arrive in WM_COMMAND. Entry popups number their items
// from 1 as well, so the two must not share that route; see the flags in `show_entry_menu`.
enum MenuCommand { kCommandPreferences = 1, kCommandExit = 2 };

// `itemOf` and `parentOf` are keyed by the same model ids and must be filled, erased and cleared
// together: deleting an item safely from the tree depends on knowing its parent.
struct TreeState {
    HWND tree = nullptr;
    HIMAGELIST images = nullptr;
    std::map<std::pair<std::string, int>, int> imageOf;  // (plug-in, bitmap id) -> image index
    std::map<int, HTREEITEM> itemOf;                     // model id -> tree item
    std::map<int, int> parentOf;                         // model id -> its parent's id (-1: none)
    bool refreshing = false;                             // expand changes are ours, not the user's
    HTREEITEM editing = nullptr;                         // the label being edited
    HWND hint = nullptr;                                 // the empty list's line
    HWND status = nullptr;                               // the selected entry's tooltip
};

TreeState g_state;
std::vector<std::string> g_popupLabels;  // while an entry's popup menu is open
bool g_popupAnswered = false;            // an item was chosen; the menu is closing

// The image index showing the plug-in's bitmap, added on first use; -1 when
// the entry shows none.
int image_for(const ListItem& item) {
    if (!item.icon) return -1;
    auto key = std::make_pair(item.plugin, *item.icon);
    auto known = g_state.imageOf.find(key);
    if (known != g_state.imageOf.end()) return known->second;
    int index = -1;
    if (LoadedPlugin* plugin = plugin_by_name(item.plugin)) {
        HBITMAP bitmap = static_cast<HBITMAP>(LoadImageA(plugin->module, MAKEINTRESOURCEA(*item.icon), IMAGE_BITMAP,
                                                         icon_side(), icon_side(), LR_DEFAULTCOLOR));
        if (bitmap != nullptr) {
            index = ImageList_AddMasked(g_state.images, bitmap, kIconTransparent);
            DeleteObject(bitmap);
        }
    }
    g_state.imageOf[key] = index;
    return index;
}

// A blank image for items without an icon, so that texts line up.
int blank_image() {
    static int index = -1;
    if (index >= 0) return index;
    HDC screen = GetDC(nullptr);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, icon_side(), icon_side());
    HDC memory = CreateCompatibleDC(screen);
    HGDIOBJ old = SelectObject(memory, bitmap);
    RECT all = {0, 0, icon_side(), icon_side()};
    HBRUSH magenta = CreateSolidBrush(kIconTransparent);
    FillRect(memory, &all, magenta);
    DeleteObject(magenta);
    SelectObject(memory, old);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    index = ImageList_AddMasked(g_state.images, bitmap, kIconTransparent);
    DeleteObject(bitmap);
    return index;
}

// A text set for the entry wins over its name; with neither, the label is empty.
std::string label_of(const ListItem& item) { return item.text.value_or(item.name.value_or("")); }

// Adds or updates one tree item from its model item. On insert `handle` is not used and the item
// goes last under `parent`; on update `parent` is not used and the item stays where it is.
void set_item(HTREEITEM handle, const ListItem& item, bool insert, HTREEITEM parent) {
    std::string label = label_of(item);
    int image = item.isSection ? blank_image() : image_for(item);
    if (image < 0) image = blank_image();
    TVITEMA fields{};
    fields.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM | TVIF_STATE;
    fields.pszText = label.data();
    fields.iImage = image;
    // The tree switches to this image when the item is selected, so it has to be the same one or
    // the icon would change with the selection.
    fields.iSelectedImage = image;
    // The way back from a tree item to the model: `item_of` and `entry_of` read this id and look
    // it up afresh, so no pointer into the model is kept in the tree.
    fields.lParam = item.id;
    // Only the bold bit is ours to write; the selection and the expanded state stay as they are.
    fields.stateMask = TVIS_BOLD;
    fields.state = item.isSection || item.isGroup ? TVIS_BOLD : 0;
    if (!insert) {
        fields.hItem = handle;
        // A label being edited keeps what the user is typing.
        HWND editing = reinterpret_cast<HWND>(SendMessageA(g_state.tree, TVM_GETEDITCONTROL, 0, 0));
        // The edit control does not say which item it belongs to; the caret item is taken for it.
        // Icon and bold state are still updated during the edit.
        if (editing != nullptr &&
            reinterpret_cast<HTREEITEM>(SendMessageA(g_state.tree, TVM_GETNEXTITEM, TVGN_CARET, 0)) == handle)
            fields.mask &= ~TVIF_TEXT;
        SendMessageA(g_state.tree, TVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&fields));
        return;
    }
    TVINSERTSTRUCTA where{};
    where.hParent = parent;
    where.hInsertAfter = TVI_LAST;
    where.item = fields;
    // Recorded at once, because children later in the same refresh look up their parent's handle
    // here.
    g_state.itemOf[item.id] =
        reinterpret_cast<HTREEITEM>(SendMessageA(g_state.tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&where)));
}

// Brings the tree in line with the model: gone items leave, new ones come
// at the end of their parent, the others get their text, icon and state.
// The tree fills the client area; the hint, while shown, takes its top.
// The status line, at the bottom, sizes itself from its font.
void lay_out(HWND window) {
    RECT client;
    GetClientRect(window, &client);
    int bottom = client.bottom;
    if (g_state.status != nullptr) {
        // A status bar places itself along the bottom of its parent on any WM_SIZE, whatever the
        // parameters; only then is its height worth reading.
        SendMessageA(g_state.status, WM_SIZE, 0, 0);
        RECT status;
        GetWindowRect(g_state.status, &status);
        bottom -= status.bottom - status.top;
    }
    // IsWindowVisible also asks whether the parents are visible, so the hint takes no room while
    // the main window itself is hidden.
    const bool hinted = g_state.hint != nullptr && IsWindowVisible(g_state.hint);
    const int margin = ui_scaled(4);
    const int hintHeight = kHintLines * ui_line_height() + 2 * margin;
    const int top = hinted ? hintHeight : 0;
    if (hinted) MoveWindow(g_state.hint, margin, margin / 2, client.right - 2 * margin, hintHeight - margin, TRUE);
    MoveWindow(g_state.tree, 0, top, client.right, bottom - top, TRUE);
}

// Sections alone still count as an empty list; a single group or entry hides the hint. Nothing is
// laid out again unless that answer has changed.
void show_hint_when_empty(const std::vector<ListItem>& items) {
    if (g_state.hint == nullptr) return;
    const bool empty = std::none_of(items.begin(), items.end(), [](const ListItem& item) { return !item.isSection; });
    if ((IsWindowVisible(g_state.hint) != FALSE) == empty) return;
    // Shown or hidden before the layout, since `lay_out` reads the hint's visibility to place the
    // tree.
    ShowWindow(g_state.hint, empty ? SW_SHOWNA : SW_HIDE);
    lay_out(GetParent(g_state.hint));
}

// Works on one snapshot in a fixed order: remove, add or update, then expand. `present` points
// into `items`, so the vector must not change until the end.
void refresh_tree() {
    if (g_state.tree == nullptr) return;
    g_state.refreshing = true;
    std::vector<ListItem> items = contact_list().snapshot();
    show_hint_when_empty(items);
    std::map<int, const ListItem*> present;
    for (const auto& item : items) present[item.id] = &item;
    // An item whose parent goes too goes with it; only the others are deleted.
    std::vector<int> gone;
    for (const auto& [id, handle] : g_state.itemOf)
        if (present.count(id) == 0) gone.push_back(id);
    for (int id : gone) {
        // If section 1, its group 2 and the group's entry 3 all go, only 1 is deleted: the tree
        // removes the other two with it, and their handles must not be used after that.
        const int parent = g_state.parentOf[id];
        const bool parentGoes = parent != -1 && present.count(parent) == 0;
        if (!parentGoes) SendMessageA(g_state.tree, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(g_state.itemOf[id]));
    }
    // This covers the items that left with their parent as well; their handles are just as dead.
    for (int id : gone) {
        g_state.itemOf.erase(id);
        g_state.parentOf.erase(id);
    }
    for (const auto& item : items) {
        HTREEITEM parent = TVI_ROOT;
        // Sections stand at the root, and a group comes before a section: groupId 7 with sectionId
        // 3 goes under 7, groupId -1 with sectionId 3 goes under 3.
        const int owner = item.isSection ? -1 : item.groupId != -1 ? item.groupId : item.sectionId;
        if (owner != -1) {
            auto found = g_state.itemOf.find(owner);
            // An item whose parent is not in the tree yet is left out; it gets another chance at
            // the next refresh. A snapshot therefore has to list parents before their children to
            // appear in one go.
            if (found == g_state.itemOf.end()) continue;
            parent = found->second;
        }
        g_state.parentOf[item.id] = owner;
        auto known = g_state.itemOf.find(item.id);
        if (known == g_state.itemOf.end())
            set_item(nullptr, item, true, parent);
        else
            set_item(known->second, item, false, parent);
    }
    // A second pass, because an item without children cannot be expanded and the children have
    // only now been added. Sections are opened at each refresh; other items follow the model's
    // state.
    for (const auto& item : items) {
        auto handle = g_state.itemOf.find(item.id);
        if (handle == g_state.itemOf.end()) continue;
        const bool expand = item.isSection || item.expandState != 0;
        SendMessageA(g_state.tree, TVM_EXPAND, expand ? TVE_EXPAND : TVE_COLLAPSE,
                     reinterpret_cast<LPARAM>(handle->second));
    }
    g_state.refreshing = false;
}

// A tooltip on one line: its lines joined, the empty ones left out.
std::string one_line(const std::string& tooltip) {
    std::string line;
    std::size_t start = 0;
    // For "a\r\n\r\nb" the pieces are "a", three empty ones and "b", giving "a | b". The last step
    // sets `start` to one past the size, which ends the loop even when the text has no line break.
    while (start <= tooltip.size()) {
        std::size_t end = tooltip.find_first_of("\r\n", start);
        if (end == std::string::npos) end = tooltip.size();
        if (end > start) line += (line.empty() ? "" : " | ") + tooltip.substr(start, end - start);
        start = end + 1;
    }
    return line;
}

// The item's model entry, sections included.
ListItemRef item_of(HTREEITEM handle) {
    if (handle == nullptr) return nullptr;
    TVITEMA fields{};
    fields.mask = TVIF_PARAM;
    fields.hItem = handle;
    if (!SendMessageA(g_state.tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&fields))) return nullptr;
    // The item may have left the model since the last refresh; callers have to expect null.
    return contact_list().find_id(static_cast<int>(fields.lParam));
}

void show_status() {
    if (g_state.status == nullptr) return;
    HTREEITEM selected = reinterpret_cast<HTREEITEM>(SendMessageA(g_state.tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
    // Runs on a change of selection and again after a refresh, since the selected entry's tooltip
    // can change while the selection stays. No selection or no tooltip gives an empty line.
    ListItemRef item = item_of(selected);
    const std::string text = item && item->tooltip ? one_line(*item->tooltip) : std::string();
    char shown[1024] = {};
    SendMessageA(g_state.status, SB_GETTEXTA, 0, reinterpret_cast<LPARAM>(shown));
    if (text.size() < sizeof shown && text == shown) return;
    SendMessageA(g_state.status, SB_SETTEXTA, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// The lookup given to `entry_tooltip_attach`. A point off any item gives the default result with
// id -1, which hides the tooltip. Sections are found too, unlike with `entry_of`.
HoveredEntry hovered_entry(POINT client) {
    TVHITTESTINFO hit{};
    hit.pt = client;
    HTREEITEM handle =
        reinterpret_cast<HTREEITEM>(SendMessageA(g_state.tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    ListItemRef item = (hit.flags & TVHT_ONITEM) ? item_of(handle) : nullptr;
    if (!item) return {};
    return {item->id, label_of(*item), item->tooltip.value_or("")};
}

// As `item_of`, but null for sections, so that menus, renaming and double clicks never act on one.
ListItemRef entry_of(HTREEITEM handle) {
    if (handle == nullptr) return nullptr;
    TVITEMA fields{};
    fields.mask = TVIF_PARAM;
    fields.hItem = handle;
    if (!SendMessageA(g_state.tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&fields))) return nullptr;
    ListItemRef entry = contact_list().find_id(static_cast<int>(fields.lParam));
    return entry && !entry->isSection ? entry : nullptr;
}

// Click notifications carry only the plain header with no position, so the pointer is asked for
// it. Blank space beside or below the items gives null, which `entry_of` accepts.
HTREEITEM item_under_cursor() {
    TVHITTESTINFO hit{};
    GetCursorPos(&hit.pt);
    ScreenToClient(g_state.tree, &hit.pt);
    HTREEITEM handle =
        reinterpret_cast<HTREEITEM>(SendMessageA(g_state.tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)));
    return (hit.flags & TVHT_ONITEM) ? handle : nullptr;
}

// The plug-in's items as a popup menu; command ids are 1 + the index into `flat`.
HMENU build_popup(const std::vector<MenuItemView>& items, std::vector<const MenuItemView*>& flat) {
    HMENU menu = CreatePopupMenu();
    for (const auto& item : items) {
        if (item.type == kMenuSeparator) {
            AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
        } else if (!item.submenu.empty()) {
            // The recursion numbers the submenu's items before the ones that follow it: for A, a
            // submenu of B and C, then D, the ids are 1, 2, 3 and 4. Separators and submenu titles
            // get none.
            AppendMenuA(menu, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(build_popup(item.submenu, flat)),
                        item.label.c_str());
        } else {
            // A pointer into the caller's items, so the opened menu has to stay alive and
            // unchanged until the choice has been looked up.
            flat.push_back(&item);
            AppendMenuA(menu, MF_STRING, flat.size(), item.label.c_str());
        }
    }
    return menu;
}

// The entry's menu at `at` on the screen.
void show_entry_menu(HWND window, HTREEITEM handle, POINT at) {
    ListItemRef entry = entry_of(handle);
    if (!entry || !entry->menu) return;
    SendMessageA(g_state.tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(handle));
    OpenMenu menu;
    if (!menu_open(entry, menu)) return;
    std::vector<const MenuItemView*> flat;
    HMENU popup = build_popup(menu.items, flat);
    for (const auto& item : menu.items) g_popupLabels.push_back(item.type == kMenuSeparator ? "" : item.label);
    // Without this the menu would not close when the user clicks elsewhere.
    SetForegroundWindow(window);
    UINT chosen = TrackPopupMenu(popup, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, at.x, at.y, 0, window, nullptr);
    PostMessageA(window, WM_NULL, 0, 0);
    g_popupLabels.clear();
    g_popupAnswered = false;
    DestroyMenu(popup);
    if (chosen >= 1 && chosen <= flat.size()) menu_select(menu, *flat[chosen - 1]);
    menu_finish(menu);
}

// A right-click: the menu of the entry under the pointer, at the pointer.
void show_menu_under_pointer(HWND window) {
    POINT at;
    GetCursorPos(&at);
    show_entry_menu(window, item_under_cursor(), at);
}

// Shift+F10 or the context-menu key: the selected entry's menu, at the
// bottom left of its label, as the system places a menu asked for from the
// keyboard.
void show_menu_of_selection(HWND window) {
    HTREEITEM selected = reinterpret_cast<HTREEITEM>(SendMessageA(g_state.tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
    if (selected == nullptr) return;
    RECT label{};
    std::memcpy(&label, &selected, sizeof selected);  // the message takes the item in the rectangle's first word
    if (!SendMessageA(g_state.tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&label))) return;
    POINT at = {label.left, label.bottom};
    ClientToScreen(g_state.tree, &at);
    show_entry_menu(window, selected, at);
}

bool asks_for_context_menu(const MSG& message) {
    if (message.message == WM_KEYDOWN && message.wParam == VK_APPS) return true;
    return (message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN) && message.wParam == VK_F10 &&
           (GetKeyState(VK_SHIFT) & 0x8000) != 0;
}

// Writes the user's opening or closing of a group back to the model. Only a real change is
// recorded; the flag keeps out those made by `refresh_tree` and `main_window_item`.
void group_expanded(const NMTREEVIEWA& change) {
    if (g_state.refreshing) return;
    ListItemRef entry = entry_of(change.itemNew.hItem);
    if (!entry || !entry->isGroup) return;
    const int state = change.action == TVE_EXPAND ? 1 : 0;
    if (entry->expandState == state || !contact_list().set_expand_state(entry->id, state)) return;
    JsonFields fields;
    fields.number("entryId", entry->id).number("expandState", state).text("by", "user");
    transcript_record("expand", fields);
}

// Editable entries are renamed in place: the edit starts from the name.
LRESULT label_edit_begins(const NMTVDISPINFOA& info) {
    ListItemRef entry = entry_of(info.item.hItem);
    if (!entry || entry->isGroup || entry->editable != 1) return TRUE;  // no edit
    HWND edit = reinterpret_cast<HWND>(SendMessageA(g_state.tree, TVM_GETEDITCONTROL, 0, 0));
    // The edit box already exists at this point and holds the label, which may be the entry's text
    // and not its name.
    if (edit != nullptr && entry->name) SetWindowTextA(edit, entry->name->c_str());
    g_state.editing = info.item.hItem;
    return FALSE;
}

LRESULT label_edit_ends(const NMTVDISPINFOA& info) {
    // The tree may report the end of one edit twice (once more as the edit
    // box loses the focus); the plug-in hears of it once.
    if (g_state.editing != info.item.hItem) return FALSE;
    // Cleared before the plug-in is told, so a second report arriving during that call is already
    // ignored.
    g_state.editing = nullptr;
    ListItemRef entry = entry_of(info.item.hItem);
    // A null text means that the edit was cancelled.
    if (entry && info.item.pszText != nullptr) entry_renamed(entry, info.item.pszText);
    return FALSE;  // the label changes when the plug-in updates the entry
}

LRESULT tree_notified(HWND window, const NMHDR& header) {
    switch (header.code) {
    case NM_DBLCLK:
        if (ListItemRef entry = entry_of(item_under_cursor()); entry && !entry->isGroup) entry_double_clicked(entry);
        return 0;
    case NM_RCLICK: show_menu_under_pointer(window); return 1;
    case TVN_ITEMEXPANDEDA: group_expanded(reinterpret_cast<const NMTREEVIEWA&>(header)); return 0;
    case TVN_BEGINLABELEDITA: return label_edit_begins(reinterpret_cast<const NMTVDISPINFOA&>(header));
    case TVN_ENDLABELEDITA: return label_edit_ends(reinterpret_cast<const NMTVDISPINFOA&>(header));
    case TVN_SELCHANGEDA: show_status(); return 0;
    }
    return 0;
}

// Shows the page of the first plug-in that has one and is still loaded; with none, the window is
// opened all the same.
void open_preferences() {
    prefs_window_open();
    for (const auto& plugin : loaded_plugins())
        if (!plugin->pageName.empty() && !plugin->unloaded) {
            prefs_show_all(plugin->pageName, 1);
            return;
        }
}

// Each menu belongs to the one it is attached to, and the bar to the window, which destroys them
// with itself.
HMENU make_menu_bar() {
    HMENU file = CreatePopupMenu();
    AppendMenuA(file, MF_STRING, kCommandPreferences, "&Preferences...");
    AppendMenuA(file, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(file, MF_STRING, kCommandExit, "E&xit");
    HMENU bar = CreateMenu();
    AppendMenuA(bar, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(file), "&File");
    return bar;
}

LRESULT CALLBACK main_proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        g_state.tree =
            CreateWindowExA(WS_EX_CLIENTEDGE, WC_TREEVIEWA, "",
                            WS_CHILD | WS_VISIBLE | WS_TABSTOP | TVS_HASBUTTONS | TVS_LINESATROOT | TVS_SHOWSELALWAYS |
                                TVS_EDITLABELS | TVS_NOTOOLTIPS,
                            0, 0, 10, 10, window, reinterpret_cast<HMENU>(kTreeId), GetModuleHandleA(nullptr), nullptr);
        g_state.images = ImageList_Create(icon_side(), icon_side(), ILC_COLOR24 | ILC_MASK, 8, 8);
        SendMessageA(g_state.tree, TVM_SETIMAGELIST, TVSIL_NORMAL, reinterpret_cast<LPARAM>(g_state.images));
        SendMessageA(g_state.tree, WM_SETFONT, reinterpret_cast<WPARAM>(ui_font()), TRUE);
        g_state.hint = CreateWindowExA(0, "STATIC", kEmptyListHint, WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 0, 10, 10,
                                       window, reinterpret_cast<HMENU>(kHintId), GetModuleHandleA(nullptr), nullptr);
        SendMessageA(g_state.hint, WM_SETFONT, reinterpret_cast<WPARAM>(ui_font()), TRUE);
        g_state.status =
            CreateWindowExA(0, STATUSCLASSNAMEA, "", WS_CHILD | WS_VISIBLE | SBARS_SIZEGRIP, 0, 0, 0, 0, window,
                            reinterpret_cast<HMENU>(kStatusId), GetModuleHandleA(nullptr), nullptr);
        SendMessageA(g_state.status, WM_SETFONT, reinterpret_cast<WPARAM>(ui_font()), TRUE);
        return 0;
    case WM_SIZE: lay_out(window); return 0;
    case WM_CONTEXTMENU:
        // From the keyboard (the point is -1, -1) where a control passes it on.
        if (reinterpret_cast<HWND>(wParam) == g_state.tree && lParam == -1) show_menu_of_selection(window);
        return 0;
    case WM_NOTIFY: {
        const NMHDR& header = *reinterpret_cast<const NMHDR*>(lParam);
        if (header.idFrom == kTreeId) return tree_notified(window, header);
        break;
    }
    case WM_COMMAND:
        if (lParam == 0 && LOWORD(wParam) == kCommandPreferences) open_preferences();
        if (lParam == 0 && LOWORD(wParam) == kCommandExit) request_host_exit(0);
        return 0;
    case WM_CLOSE: request_host_exit(0); return 0;
    case WM_DESTROY:
        entry_tooltip_detach();
        g_state.tree = nullptr;
        g_state.hint = nullptr;
        g_state.status = nullptr;
        g_state.itemOf.clear();
        g_state.parentOf.clear();
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

bool g_shown = false;  // with --no-window nothing is drawn, so nothing is kept up

}  // namespace

// WM_CREATE runs inside CreateWindowExA, so `g_state.tree` is already set when the tooltips are
// attached. Without `visible` the window and its tree exist but stay hidden and are not refreshed.
// Returns null when the window could not be created.
HWND main_window_create(bool visible) {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = main_proc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = kClassName;
    RegisterClassA(&windowClass);
    // At the right of the screen, where a contact list usually stands.
    RECT work;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    const SIZE size = {ui_scaled(kWindowSizeAt96.cx), ui_scaled(kWindowSizeAt96.cy)};
    const int margin = ui_scaled(20);
    // On a work area ending at 1920 and without scaling, the left edge is at 1920 - 300 - 20 =
    // 1600, 40 below the top.
    HWND window = CreateWindowExA(0, kClassName, "Velmora", WS_OVERLAPPEDWINDOW, work.right - size.cx - margin,
                                  work.top + ui_scaled(40), size.cx, size.cy, nullptr, make_menu_bar(),
                                  GetModuleHandleA(nullptr), nullptr);
    set_main_window(window);
    g_shown = visible;
    if (visible) views_watched(true);
    if (window != nullptr && visible) {
        // Tooltips only where a person can see them.
        entry_tooltip_attach(g_state.tree, hovered_entry);
        ShowWindow(window, SW_SHOWNORMAL);
        UpdateWindow(window);
    }
    return window;
}

void main_window_refresh() {
    // Alerts are part of what a person sees; with no window there are none.
    if (!g_shown) return;
    // The tree comes first: the status line reads its selection and the tooltip hit-tests its
    // rows, so both need the new items in place.
    refresh_tree();
    show_status();
    entry_tooltip_refresh();
    alert_windows_sync();
}

HWND main_window_tree() { return g_state.tree; }

bool main_window_route(const MSG& message) {
    if (g_state.tree == nullptr || message.hwnd != g_state.tree || !asks_for_context_menu(message)) return false;
    // Taken here, before the tree or the system's default makes anything of
    // the key (F10 alone opens the menu bar).
    show_menu_of_selection(GetParent(g_state.tree));
    return true;
}

int main_window_icon_side() {
    int side = 0;
    int height = 0;
    return g_state.images != nullptr && ImageList_GetIconSize(g_state.images, &side, &height) ? side : 0;
}

// Returns the entry's HTREEITEM, scrolled into view, or null when the tree does not show it. The
// handle holds only until a refresh removes the item.
void* main_window_item(int entryId) {
    auto found = g_state.itemOf.find(entryId);
    if (found == g_state.itemOf.end()) return nullptr;
    // Making an item visible can open the groups above it, which `group_expanded` would otherwise
    // store and record as done by the user.
    g_state.refreshing = true;  // scrolling to it is no choice of the user's
    SendMessageA(g_state.tree, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(found->second));
    g_state.refreshing = false;
    return found->second;
}

// Empty once an item has been chosen, though the menu may take a moment longer to close; otherwise
// a caller could answer the same menu twice.
std::vector<std::string> main_window_popup_labels() {
    return g_popupAnswered ? std::vector<std::string>() : g_popupLabels;
}

// Holds until `show_entry_menu` gets control back and resets it for the next menu.
void main_window_popup_answered() { g_popupAnswered = true; }

bool main_window_popup_waiting() { return !g_popupLabels.empty() && !g_popupAnswered; }
