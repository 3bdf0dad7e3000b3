/*
 * Carries out one script line that has already been split into words. run_script_action offers the
 * words to the window actions first, then looks the first word up in a table of handlers. A
 * handler checks its word count, resolves the entry, plug-in, alert or window it is meant for, and
 * acts through the host's own functions or by sending messages to the control; it returns false
 * with an error text when it cannot. Actions that only report put their result into the
 * transcript. Menu releases that became due are run before the next line.
 */
#include "script/script_actions.h"

#include <windows.h>
#include <commctrl.h>

#include <cstring>

#include "core/entry_actions.h"
#include "core/host_dialogs.h"
#include "core/host_events.h"
#include "core/host_state.h"
#include "core/menu_protocol.h"
#include "core/message_box_watcher.h"
#include "core/plugin_calls.h"
#include "core/plugin_reload.h"
#include "script/script_line.h"
#include "script/window_actions.h"
#include "transcript/call_origin.h"
#include "transcript/json_text.h"
#include "transcript/transcript.h"
#include "windows/main_window.h"
#include "windows/prefs_window.h"
#include "windows/screenshot.h"

namespace {

using Words = std::vector<std::string>;

// The whole text must be a number: "12a" stops at the "a" and fails. Base 0 reads "0x10" as 16
// and, because of the leading zero, "010" as 8. On failure the value stays untouched, which
// callers with a default rely on.
bool parse_int(const std::string& text, int& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    long parsed = std::strtol(text.c_str(), &end, 0);  // decimal, or 0x for hex
    if (end == nullptr || *end != '\0') return false;
    value = static_cast<int>(parsed);
    return true;
}

// Returns false so that a handler can report bad usage and leave in one statement.
bool usage(std::string& error, const char* text) {
    error = std::string("usage: ") + text;
    return false;
}

// The plug-ins an event goes to: all that are loaded, or the one named.
bool event_targets(const Words& words, std::size_t index, std::vector<LoadedPlugin*>& targets, std::string& error) {
    // The index is where the optional plug-in name stands: 2 for "event NAME [PLUGIN]", 1 for
    // "reload [PLUGIN]". The pointers added still belong to loaded_plugins().
    if (words.size() > index) {
        LoadedPlugin* plugin = plugin_by_name(words[index]);
        if (plugin == nullptr) {
            error = "no plug-in " + words[index];
            return false;
        }
        if (plugin->module == nullptr) {
            error = words[index] + " is not loaded";
            return false;
        }
        targets.push_back(plugin);
        return true;
    }
    // Unloaded plug-ins are passed over here, whereas naming one is an error. With none loaded the
    // list stays empty, and the action succeeds without doing anything.
    for (auto& plugin : loaded_plugins())
        if (plugin->module != nullptr) targets.push_back(plugin.get());
    return true;
}

// A null result means that the error has been set, so callers just return false.
ListItemRef find_entry(const std::string& spec, std::string& error) {
    ListItemRef entry = contact_list().find(spec);
    if (!entry) error = "no entry " + spec;
    return entry;
}

// EnumWindows callback; param points to the caller's pair of wanted caption and found window,
// which lives until EnumWindows returns. The process test keeps out other programs' windows with
// the same caption. Returning FALSE ends the search, so the first match in z-order wins.
BOOL CALLBACK find_captioned(HWND window, LPARAM param) {
    auto& search = *reinterpret_cast<std::pair<std::string, HWND>*>(param);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId() && IsWindowVisible(window) && window_caption(window) == search.first) {
        search.second = window;
        return FALSE;
    }
    return TRUE;
}

// page:NAME, dialog:CAPTION, window:CAPTION, msgbox, prefs or main. A page
// that existed resolves to its last window even once destroyed.
bool resolve_target(const std::string& target, HWND& window, std::string& error) {
    window = nullptr;
    // rfind with position 0 can match only at the start. The substr calls below skip the prefix by
    // its length: 5 for "page:", 7 for "dialog:" and "window:", so "page:Main" leaves "Main".
    auto prefixed = [&](const char* prefix) { return target.rfind(prefix, 0) == 0; };
    if (prefixed("page:")) {
        LoadedPlugin* plugin = plugin_by_page(target.substr(5));
        if (plugin == nullptr) {
            error = "no plug-in announced the page " + target.substr(5);
            return false;
        }
        // Succeeds whether or not the window is alive, so that "window" can report on a closed
        // page. Callers that need a live window test it with IsWindow.
        window = plugin->page;
        return true;
    }
    if (prefixed("dialog:")) {
        window = dialogs_newest_with_caption(target.substr(7));
        if (window == nullptr) error = "no registered dialog with the caption " + target.substr(7);
        return window != nullptr;
    }
    if (prefixed("window:")) {
        // Finds visible top-level windows of the process, registered or not, while "dialog:" asks
        // only the registered dialogs.
        std::pair<std::string, HWND> search{target.substr(7), nullptr};
        EnumWindows(find_captioned, reinterpret_cast<LPARAM>(&search));
        window = search.second;
        if (window == nullptr) error = "no window with the caption " + target.substr(7);
        return window != nullptr;
    }
    if (target == "msgbox") {
        window = newest_message_box();
        if (window == nullptr) error = "no message box is open";
        return window != nullptr;
    }
    if (target == "prefs") {
        window = prefs_window_handle();
        if (window == nullptr) error = "the preferences window is closed";
        return window != nullptr;
    }
    if (target == "main") {
        window = main_window();
        return window != nullptr;
    }
    error = "unknown target " + target;
    return false;
}

// A target that must be a live window, and a control in it.
bool resolve_control(const Words& words, HWND& control, std::string& error) {
    // Reads words[1] as the target and words[2] as the control id, so the caller must have checked
    // the word count. On true the control is not null.
    HWND window = nullptr;
    int id = 0;
    if (!resolve_target(words[1], window, error)) return false;
    if (window == nullptr || !IsWindow(window)) {
        error = words[1] + " has no window";
        return false;
    }
    if (!parse_int(words[2], id)) {
        error = "not a control id: " + words[2];
        return false;
    }
    // GetDlgItem looks at direct children only; a control inside a nested dialog is not found
    // through the outer window.
    control = GetDlgItem(window, id);
    if (control == nullptr) error = "no control " + words[2] + " in " + words[1];
    return control != nullptr;
}

bool act_event(const Words& words, std::string& error) {
    if (words.size() < 2 || words.size() > 3) return usage(error, "event NAME [PLUGIN]");
    // The targets are collected before the first call, so the loop does not walk loaded_plugins()
    // while plug-in code runs.
    std::vector<LoadedPlugin*> targets;
    if (!event_targets(words, 2, targets, error)) return false;
    for (LoadedPlugin* plugin : targets) send_named_event(*plugin, words[1]);
    return true;
}

bool act_reload(const Words& words, std::string& error) {
    if (words.size() > 2) return usage(error, "reload [PLUGIN]");
    std::vector<LoadedPlugin*> targets;
    if (!event_targets(words, 1, targets, error)) return false;
    // Stops at the first plug-in that cannot be reloaded: those before it stay reloaded, those
    // after it are not touched.
    for (LoadedPlugin* plugin : targets)
        if (!reload_plugin(*plugin, error)) return false;
    return true;
}

bool act_table(const Words& words, std::string& error) {
    if (words.size() < 2 || words.size() > 3) return usage(error, "table NAME [PLUGIN]");
    std::vector<LoadedPlugin*> targets;
    if (!event_targets(words, 2, targets, error)) return false;
    for (LoadedPlugin* plugin : targets) send_table(*plugin, words[1]);
    return true;
}

// Serves "prefs-show" with a default action of 1 and "prefs-hide" with 0. parse_int runs only when
// there is a third word, so without one the default stands.
bool act_prefs_show(const Words& words, std::string& error, int defaultAction) {
    int action = defaultAction;
    if (words.size() < 2 || words.size() > 3 || (words.size() == 3 && !parse_int(words[2], action)))
        return usage(error, defaultAction == 1 ? "prefs-show PAGE [ACTION]" : "prefs-hide PAGE");
    prefs_show_all(words[1], action);
    return true;
}

// The table passes the button's number: 2 for OK, 1 for apply, 0 for cancel. For "prefs-action"
// the number comes from the line and replaces the one passed in.
bool act_prefs_press(const Words& words, std::string& error, int action) {
    if (words[0] == "prefs-action") {
        if (words.size() != 2 || !parse_int(words[1], action)) return usage(error, "prefs-action N");
    } else if (words.size() != 1) {
        return usage(error, words[0].c_str());
    }
    prefs_press(action);
    return true;
}

// "menu" opens, selects and finishes; "menu-open" opens and finishes without choosing, which
// leaves the item list in the transcript.
bool act_menu(const Words& words, std::string& error) {
    const bool choose = words[0] == "menu";
    if (choose ? words.size() != 3 : words.size() != 2)
        return usage(error, choose ? "menu ENTRY LABEL" : "menu-open ENTRY");
    ListItemRef entry = find_entry(words[1], error);
    if (!entry) return false;
    if (!entry->menu) {
        error = "the entry " + words[1] + " has no menu";
        return false;
    }
    OpenMenu menu;
    // After false there is nothing to finish; after true, menu_finish has to run on every path.
    // That is why an unknown label is remembered in `found` instead of returning early.
    if (!menu_open(entry, menu)) {
        if (!choose) return true;  // an empty menu is what it recorded
        error = "the entry " + words[1] + " gave no menu items";
        return false;
    }
    bool found = true;
    if (choose) {
        // The view found belongs to `menu`, and its item is valid only until the finish, so the
        // selection comes first.
        const MenuItemView* item = menu_find_label(menu, words[2]);
        found = item != nullptr;
        if (found) menu_select(menu, *item);
    }
    menu_finish(menu);
    if (!found) error = "the menu of " + words[1] + " has no item " + words[2];
    return found;
}

bool act_dblclick(const Words& words, std::string& error) {
    if (words.size() != 2) return usage(error, "dblclick ENTRY");
    ListItemRef entry = find_entry(words[1], error);
    if (!entry) return false;
    entry_double_clicked(entry);
    return true;
}

bool act_rename(const Words& words, std::string& error) {
    if (words.size() != 3) return usage(error, "rename ENTRY NEWNAME");
    ListItemRef entry = find_entry(words[1], error);
    if (!entry) return false;
    entry_renamed(entry, words[2]);
    return true;
}

bool act_expand(const Words& words, std::string& error) {
    int state = 0;
    if (words.size() != 3 || !parse_int(words[2], state)) return usage(error, "expand ENTRY 0|1");
    ListItemRef entry = find_entry(words[1], error);
    if (!entry) return false;
    // Tested before anything changes, so a wrong entry leaves both the list and the transcript as
    // they were.
    if (!entry->isGroup) {
        error = words[1] + " is not a group";
        return false;
    }
    contact_list().set_expand_state(entry->id, state);
    JsonFields fields;
    fields.number("entryId", entry->id).number("expandState", state);
    transcript_record("expand", fields);
    notify_views_changed();
    return true;
}

// Serves "alert-click" and "alert-close", both without arguments, so the word itself is the usage
// text. Only the newest alert is meant; a script that wants to close several repeats the line.
bool act_alert(const Words& words, std::string& error) {
    if (words.size() != 1) return usage(error, words[0].c_str());
    AlertRef alert = alert_store().newest();
    if (!alert) {
        error = "no alert is open";
        return false;
    }
    if (words[0] == "alert-click")
        alert_click(alert);
    else
        alert_close(alert);
    return true;
}

bool act_set_text(const Words& words, std::string& error) {
    if (words.size() != 4) return usage(error, "set-text TARGET ID TEXT");
    HWND control = nullptr;
    if (!resolve_control(words, control, error)) return false;
    // What the control does now is done for the plug-in that owns it.
    PluginCallScope scope(dialogs_plugin_of(GetParent(control)));
    // The text is set synchronously: a single-line edit control sends EN_CHANGE to its dialog
    // before this returns, so the plug-in's handler runs inside the scope above.
    SetWindowTextA(control, words[3].c_str());
    return true;
}

bool act_check(const Words& words, std::string& error) {
    int state = 0;
    if (words.size() != 4 || !parse_int(words[3], state)) return usage(error, "check TARGET ID 0|1");
    HWND control = nullptr;
    if (!resolve_control(words, control, error)) return false;
    // What the control does now is done for the plug-in that owns it.
    PluginCallScope scope(dialogs_plugin_of(GetParent(control)));
    // A box that already has the wanted state is not clicked, and its dialog hears nothing.
    const WPARAM wanted = state ? BST_CHECKED : BST_UNCHECKED;
    // Clicked like a user would, so that the dialog hears of it.
    if (static_cast<WPARAM>(SendMessageA(control, BM_GETCHECK, 0, 0)) != wanted) SendMessageA(control, BM_CLICK, 0, 0);
    // The click may have closed the dialog, hence IsWindow. A box that the click did not bring to
    // the wanted state is set directly, which sends no BN_CLICKED: a three-state box goes from
    // checked to indeterminate when clicked, so "0" ends here.
    if (IsWindow(control) && static_cast<WPARAM>(SendMessageA(control, BM_GETCHECK, 0, 0)) != wanted)
        SendMessageA(control, BM_SETCHECK, wanted, 0);
    return true;
}

bool act_click(const Words& words, std::string& error) {
    if (words.size() != 3) return usage(error, "click TARGET ID");
    HWND control = nullptr;
    if (!resolve_control(words, control, error)) return false;
    // What the control does now is done for the plug-in that owns it.
    PluginCallScope scope(dialogs_plugin_of(GetParent(control)));
    // Sent, not posted, so the dialog's handler has finished when this returns. If that handler
    // opens a modal box, the action lasts until the box is closed.
    SendMessageA(control, BM_CLICK, 0, 0);
    return true;
}

bool act_select_row(const Words& words, std::string& error) {
    if (words.size() != 4) return usage(error, "select-row TARGET ID TEXT");
    HWND list = nullptr;
    if (!resolve_control(words, list, error)) return false;
    // What the control does now is done for the plug-in that owns it.
    PluginCallScope scope(dialogs_plugin_of(GetParent(list)));
    // LVFI_STRING compares the whole text of the first column, and starting after row -1 includes
    // row 0. The pointers in these messages work because the control belongs to this process.
    LVFINDINFOA find{};
    find.flags = LVFI_STRING;
    find.psz = words[3].c_str();
    int row =
        static_cast<int>(SendMessageA(list, LVM_FINDITEMA, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
    if (row < 0) {
        error = "no row " + words[3] + " in " + words[1];
        return false;
    }
    LVITEMA item{};
    // Row -1 means every row: the first call clears selection and focus everywhere, the second
    // sets both on the row found, so exactly one row ends up selected. The list tells its parent
    // of the changes as it does when a user picks a row.
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = 0;
    SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    // The mark is the row from which a Shift selection starts; clearing the selection does not
    // move it.
    SendMessageA(list, LVM_SETSELECTIONMARK, 0, row);
    SendMessageA(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
    return true;
}

// A list-view column's heading or a cell's text, as the control holds it.
std::string list_text(HWND list, int row, int column) {
    // A negative row asks for the column's heading. The buffer holds 1023 characters and the
    // terminator, so longer texts are cut; being zeroed, it gives an empty string when the control
    // fills in nothing.
    char text[1024] = {};
    if (row < 0) {
        LVCOLUMNA heading{};
        heading.mask = LVCF_TEXT;
        heading.pszText = text;
        heading.cchTextMax = sizeof text;
        SendMessageA(list, LVM_GETCOLUMNA, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&heading));
        return text;
    }
    LVITEMA cell{};
    cell.iSubItem = column;
    cell.pszText = text;
    cell.cchTextMax = sizeof text;
    SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&cell));
    return text;
}

// No texts give "[]"; two give ["a","b"], as the comma is added only once something follows the
// bracket.
std::string json_texts(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (const auto& text : texts) out += (out.size() > 1 ? "," : "") + json_text(text.c_str());
    return out + "]";
}

// What a list view shows: its headings and every row's column texts.
bool act_list_rows(const Words& words, std::string& error) {
    if (words.size() != 3) return usage(error, "list-rows TARGET ID");
    HWND list = nullptr;
    if (!resolve_control(words, list, error)) return false;
    // The header's item count is the number of columns. A control that gives no header counts as
    // having none and is turned away before anything is recorded.
    HWND header = reinterpret_cast<HWND>(SendMessageA(list, LVM_GETHEADER, 0, 0));
    const int columns = header != nullptr ? static_cast<int>(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
    if (columns <= 0) {
        error = "control " + words[2] + " in " + words[1] + " is not a list view with columns";
        return false;
    }
    std::vector<std::string> headings;
    for (int column = 0; column < columns; ++column) headings.push_back(list_text(list, -1, column));
    // One inner array per row, so two rows of two columns become [["a","b"],["c","d"]]. The
    // finished JSON goes in with raw(), which must not quote it again.
    std::string rows = "[";
    const int count = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < count; ++row) {
        std::vector<std::string> cells;
        for (int column = 0; column < columns; ++column) cells.push_back(list_text(list, row, column));
        rows += (row > 0 ? "," : "") + json_texts(cells);
    }
    JsonFields fields;
    fields.text("target", words[1].c_str())
        .text("id", words[2].c_str())
        .raw("columns", json_texts(headings))
        .raw("rows", rows + "]");
    transcript_record("listRows", fields);
    return true;
}

bool act_screenshot(const Words& words, std::string& error) {
    if (words.size() < 2 || words.size() > 3) return usage(error, "screenshot FILE [TARGET]");
    HWND window = nullptr;
    if (words.size() == 3) {
        if (!resolve_target(words[2], window, error)) return false;
        if (window == nullptr || !IsWindow(window)) {
            error = words[2] + " has no window";
            return false;
        }
        // RDW_UPDATENOW paints the window and its children before returning. The loop below takes
        // WM_PAINT only, so posted input and script steps stay queued and cannot run in the middle
        // of this action.
        RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        // Paints that the redraw left queued (a status bar's) before the picture.
        MSG paint;
        while (PeekMessageA(&paint, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) DispatchMessageA(&paint);
    }
    // Without a TARGET word the window passed on is null.
    if (!write_screenshot(words[1], window)) {
        error = "cannot write the screenshot " + words[1];
        return false;
    }
    JsonFields fields;
    fields.text("file", words[1].c_str());
    transcript_record("screenshot", fields);
    return true;
}

bool act_window(const Words& words, std::string& error) {
    if (words.size() != 2) return usage(error, "window TARGET");
    // Apart from "page:", a target that is not found is no error: the window stays null and the
    // line records that. "window msgbox" thus succeeds with no box open, and the reason stays in
    // `missing` so that `error` is not filled on success.
    HWND window = nullptr;
    std::string missing;
    // A target with no window at all is reported as not existing.
    if (!resolve_target(words[1], window, missing) && words[1].rfind("page:", 0) == 0) {
        error = missing;
        return false;
    }
    JsonFields fields;
    fields.text("target", words[1].c_str());
    add_window_state(fields, window);
    // The contact list's icons, as the DPI sizes them.
    if (window != nullptr && window == main_window()) fields.number("iconSide", main_window_icon_side());
    if (window != nullptr && IsWindow(window)) {
        HWND parent = GetParent(window);
        // Both parent and preferences window can be null, and comparing them alone would then give
        // true; the null test prevents that. Only a direct child of the preferences window counts
        // as being in it.
        fields.number("parent", handle_number(parent))
            .boolean("inPreferences", parent != nullptr && parent == prefs_window_handle())
            .boolean("registered", dialogs_is_registered(window));
    }
    transcript_record("window", fields);
    return true;
}

bool act_contact_list(const Words& words, std::string& error) {
    if (words.size() != 1) return usage(error, "contact-list");
    record_contact_list();
    return true;
}

// `run` is a plain function pointer. The lambdas in the table capture nothing, so they convert to
// it while fixing a handler's extra argument.
struct Action {
    const char* name;
    bool (*run)(const Words&, std::string&);
};

// Words that share a handler are told apart there by words[0] or by the number passed in, so
// renaming one here means changing its handler too.
const Action kActions[] = {
    {"event", act_event},
    {"table", act_table},
    {"reload", act_reload},
    {"prefs-show", [](const Words& w, std::string& e) { return act_prefs_show(w, e, 1); }},
    {"prefs-hide", [](const Words& w, std::string& e) { return act_prefs_show(w, e, 0); }},
    {"prefs-ok", [](const Words& w, std::string& e) { return act_prefs_press(w, e, 2); }},
    {"prefs-apply", [](const Words& w, std::string& e) { return act_prefs_press(w, e, 1); }},
    {"prefs-cancel", [](const Words& w, std::string& e) { return act_prefs_press(w, e, 0); }},
    {"prefs-action", [](const Words& w, std::string& e) { return act_prefs_press(w, e, 0); }},
    {"menu", act_menu},
    {"menu-open", act_menu},
    {"dblclick", act_dblclick},
    {"rename", act_rename},
    {"expand", act_expand},
    {"alert-click", act_alert},
    {"alert-close", act_alert},
    {"set-text", act_set_text},
    {"check", act_check},
    {"click", act_click},
    {"select-row", act_select_row},
    {"list-rows", act_list_rows},
    {"screenshot", act_screenshot},
    {"window", act_window},
    {"contact-list", act_contact_list},
};

}  // namespace

// The words must hold at least the action's name. `windowAction` says whether the window actions
// knew the word, and the return value whether it worked, so a failed window action is not reported
// as unknown.
bool run_script_action(const std::vector<std::string>& words, std::string& error) {
    bool windowAction = false;
    const bool windowDone = run_window_action(words, windowAction, error);
    if (windowAction) {
        menu_run_deferred();
        return windowDone;
    }
    for (const Action& action : kActions)
        if (words[0] == action.name) {
            bool done = action.run(words, error);
            // Run after a failure too, so that menus of entries removed by this action go back
            // before the next line is carried out. act_menu has finished its own menu by then.
            menu_run_deferred();
            return done;
        }
    error = "unknown action " + words[0];
    return false;
}

// Gives the line as it should be recorded: unchanged, unless it is a "set-text" into an edit
// control with the password style. The control has to be looked up, since the words alone do not
// show what kind of field it is.
std::string script_line_for_transcript(const std::vector<std::string>& words, const std::string& line) {
    if (words.size() != 4 || words[0] != "set-text") return line;
    HWND control = nullptr;
    std::string error;
    std::vector<std::string> target = words;  // the caption as the windows have it
    script_words_for_action(target);
    if (!resolve_control(target, control, error)) return line;
    if ((GetWindowLongA(control, GWL_STYLE) & ES_PASSWORD) == 0) return line;
    // The original line is split again for the offsets of its words, so that everything before the
    // text is kept exactly as written. In "set-text page:Main 12 abc" the fourth word starts at
    // 22, and the result is "set-text page:Main 12 (password left out)".
    std::vector<std::string> again;
    std::vector<std::size_t> starts;
    // Without four known offsets there is no telling where the text begins, so the whole line is
    // replaced.
    if (!split_script_line(line, again, starts, error) || starts.size() != 4) return "set-text (password left out)";
    return line.substr(0, starts[3]) + "(password left out)";
}

// Writes one "contactList" line with the open alerts and the list's sections. It serves the
// script's "contact-list" and also the end of the run, when it shows what is left after the
// plug-ins were unloaded.
void record_contact_list() {
    std::string alerts = "[";
    for (const auto& alert : alert_store().all()) {
        JsonFields fields;
        fields.number("alertId", alert->id)
            .text("plugin", alert->plugin.c_str())
            .text("text", alert->text ? alert->text->c_str() : nullptr)
            .text("kind", alert->kind_pointer())
            .text("data", alert->data);
        if (alerts.size() > 1) alerts += ',';
        alerts += json_object(fields);
    }
    JsonFields fields;
    fields.raw("sections", contact_list().json()).raw("alerts", alerts + "]");
    transcript_record("contactList", fields);
}
