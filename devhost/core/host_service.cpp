/*
 * Answers the plug-ins' service calls: the GUID is matched to a loaded plug-in, the service name
 * to a row of a table, and that row's handler casts the untyped record to the type it expects.
 * Handlers work on the shared contact list, alert store and dialog list, and put what they saw
 * into the call's fields. Those that change something the views show also mark the views as
 * changed. Each call ends as one transcript line with its fields, result and origin, whether or
 * not a handler was found.
 */
#include "core/host_service.h"

#include <windows.h>

#include <cstring>

#include "core/host_dialogs.h"
#include "core/host_state.h"
#include "core/loaded_plugin.h"
#include "core/menu_protocol.h"
#include "core/plugin_calls.h"
#include "core/prefs_frame.h"
#include "transcript/call_origin.h"
#include "transcript/transcript.h"

namespace {

// Lives for one call. Handlers append to `fields`, and the order in which they do so is the order
// the fields are handed to the transcript.
struct ServiceCall {
    LoadedPlugin* plugin;  // null when the GUID names no loaded plug-in
    const char* service;
    void* record;
    JsonFields fields;
};

// Empty for an unknown GUID; the list and the alert store are then still called, with an empty
// owner name.
std::string plugin_name(const ServiceCall& call) { return call.plugin ? call.plugin->fileName : std::string(); }

// Only the first bitmap of the icon is compared with the plug-in's own resources. No value comes
// back when the caller is unknown, iconSet is not 1, or the icon has no bitmaps.
std::optional<int> icon_id(const LoadedPlugin* plugin, const ListEntry& entry) {
    if (plugin == nullptr || entry.iconSet != 1 || entry.icon == nullptr) return std::nullopt;
    const ListIcon& icon = *entry.icon;
    if (icon.count < 1 || icon.bitmaps == nullptr) return std::nullopt;
    return match_bitmap(plugin->bitmaps, static_cast<HBITMAP>(icon.bitmaps[0]));
}

void add_list_fields(JsonFields& fields, const ListEntry& entry, std::optional<int> iconId) {
    fields.number("sectionId", entry.sectionId)
        .number("groupId", entry.groupId)
        .number("entryId", entry.entryId)
        .number("placement", entry.placement)
        .number("isGroup", entry.isGroup)
        .number("isSection", entry.isSection)
        .number("shown", entry.shown)
        .number("editable", entry.editable)
        .number("expandState", entry.expandState)
        .text("text", entry.text)
        .text("tooltip", entry.tooltip)
        .text("name", entry.name)
        .text("sectionKey", entry.sectionKey)
        .text("data", entry.data)
        .number("iconSet", entry.iconSet);
    // The icon pointer is followed only when iconSet is 1. An icon that matched no resource is
    // written as null but still gets its iconCount, which tells it from an entry without an icon.
    if (entry.iconSet == 1 && entry.icon != nullptr) {
        const ListIcon& icon = *entry.icon;
        if (iconId)
            fields.number("icon", *iconId);
        else
            fields.null("icon");
        fields.number("iconCount", icon.count);
        if (icon.frame != nullptr) {
            fields.raw("iconFrame", "[" + std::to_string(icon.frame[0]) + "," + std::to_string(icon.frame[1]) + "," +
                                        std::to_string(icon.frame[2]) + "," + std::to_string(icon.frame[3]) + "]");
        }
    } else {
        fields.null("icon");
    }
    // The two colour texts are read only when iconNamed is 1; otherwise a null pointer is passed
    // in their place and the record's own pointers stay untouched.
    fields.number("iconNamed", entry.iconNamed)
        .text("iconForeground", entry.iconNamed == 1 ? entry.iconForeground : nullptr)
        .text("iconBackground", entry.iconNamed == 1 ? entry.iconBackground : nullptr);
    // True only when every id is -1; a single 5 among them makes it false.
    bool otherIdsNone = true;
    for (int id : entry.otherIds) otherIdsNone = otherIdsNone && id == -1;
    fields.boolean("otherIdsNone", otherIdsNone)
        .boolean("menu", entry.menu != nullptr)
        .boolean("callback", entry.callback != nullptr);
    if (entry.menu != nullptr)
        fields.number("menuType", entry.menu->type).number("menuData", handle_number(entry.menu->data));
}

// The record is described before the list sees it, so the fields show what the plug-in passed. For
// a section, sectionId is read again after the add, which shows the value the record holds by
// then.
int list_add(ServiceCall& call) {
    auto& entry = *static_cast<ListEntry*>(call.record);
    const std::optional<int> icon = icon_id(call.plugin, entry);
    add_list_fields(call.fields, entry, icon);
    int result = contact_list().add(plugin_name(call), entry, icon);
    if (entry.isSection == 1) call.fields.number("newSectionId", entry.sectionId);
    notify_views_changed();
    return result;
}

// One call can remove several entries: ids 4 and 7 are written as [4,7], and the result is still
// 1. Their menus are only queued for release here, so no plug-in callback runs inside this call.
int list_remove(ServiceCall& call) {
    auto& entry = *static_cast<ListEntry*>(call.record);
    add_list_fields(call.fields, entry, icon_id(call.plugin, entry));
    std::vector<ListItemRef> removed = contact_list().remove(entry);
    std::string ids;
    for (const auto& item : removed) ids += (ids.empty() ? "" : ",") + std::to_string(item->id);
    call.fields.raw("removed", "[" + ids + "]");
    menu_release_removed(removed);
    notify_views_changed();
    return removed.empty() ? 0 : 1;
}

int list_section_count(ServiceCall& call) {
    auto& entry = *static_cast<ListEntry*>(call.record);
    add_list_fields(call.fields, entry, icon_id(call.plugin, entry));
    return contact_list().section_count(entry.sectionId);
}

int list_group_count(ServiceCall& call) {
    auto& entry = *static_cast<ListEntry*>(call.record);
    add_list_fields(call.fields, entry, icon_id(call.plugin, entry));
    return contact_list().group_count(entry.entryId);
}

int list_expand_state(ServiceCall& call) {
    auto& entry = *static_cast<ListEntry*>(call.record);
    add_list_fields(call.fields, entry, icon_id(call.plugin, entry));
    // The group is named by entryId, or by groupId when entryId is -1: entryId -1 with groupId 12
    // asks about group 12.
    int group = entry.entryId != -1 ? entry.entryId : entry.groupId;
    return contact_list().expand_state(plugin_name(call), group);
}

// Shared by three table rows: 0 changes the text, 1 the tooltip, and any other value the icon. The
// views are told even when nothing was updated.
int list_update(ServiceCall& call, int which) {
    auto& entry = *static_cast<ListEntry*>(call.record);
    const std::optional<int> icon = icon_id(call.plugin, entry);
    add_list_fields(call.fields, entry, icon);
    bool updated = false;
    switch (which) {
    case 0: updated = contact_list().update_text(entry); break;
    case 1: updated = contact_list().update_tooltip(entry); break;
    default: updated = contact_list().update_icon(entry, icon); break;
    }
    notify_views_changed();
    return updated ? 1 : 0;
}

int prefs_initialize(ServiceCall& call) {
    auto& prefs = *static_cast<PrefsInitRecord*>(call.record);
    call.fields.number("enabled", prefs.enabled).text("pageName", prefs.pageName);
    // Copied into the plug-in's std::string, so the record need not outlive the call. A null name
    // leaves an earlier announcement in place, and a call with an unknown GUID is logged but
    // stored nowhere.
    if (call.plugin != nullptr && prefs.pageName != nullptr) call.plugin->pageName = prefs.pageName;
    notify_views_changed();
    return 1;
}

int systray_set_alert(ServiceCall& call) {
    auto& alert = *static_cast<AlertRecord*>(call.record);
    call.fields.text("text", alert.text)
        .text("kind", alert.kind)
        .number("enabled", alert.enabled)
        .boolean("callback", alert.callback != nullptr)
        .text("data", alert.data);
    // The store's id goes to the transcript only; the plug-in gets 1, not the id.
    int id = alert_store().add(plugin_name(call), alert);
    call.fields.number("alertId", id);
    notify_views_changed();
    return 1;
}

void add_window_fields(JsonFields& fields, HWND window) {
    fields.number("window", handle_number(window));
    // A handle whose window is already gone is still logged by number, without caption, class or
    // parent.
    if (window != nullptr && IsWindow(window)) {
        fields.text("caption", window_caption(window).c_str())
            .text("className", window_class(window).c_str())
            .number("parent", handle_number(GetParent(window)));
    }
}

int dialog_add(ServiceCall& call) {
    auto& page = *static_cast<DialogPage*>(call.record);
    HWND window = static_cast<HWND>(page.window);
    add_window_fields(call.fields, window);
    // A null window is logged with result 0, and neither the dialog list nor the plug-in's page
    // changes.
    if (window == nullptr) return 0;
    dialogs_add(window, plugin_name(call));
    // A child dialog placed in our preferences window is the plug-in's page
    // (a popup dialog owned by the window is not).
    const bool child = (GetWindowLongA(window, GWL_STYLE) & WS_CHILD) != 0;
    // GetParent returns the owner for a popup, so the parent test alone would take an owned dialog
    // for a page; the WS_CHILD test tells them apart. A later page replaces the earlier one.
    if (call.plugin != nullptr && child && GetParent(window) == prefs_frame().handle()) call.plugin->page = window;
    return 1;
}

// The result is 1 only if the window was in the dialog list, so removing it a second time gives 0.
int dialog_remove(ServiceCall& call) {
    auto& page = *static_cast<DialogPage*>(call.record);
    HWND window = static_cast<HWND>(page.window);
    add_window_fields(call.fields, window);
    return dialogs_remove(window) ? 1 : 0;
}

struct Service {
    const char* name;
    int (*handle)(ServiceCall&);
};

// A new service needs a row here and a handler that casts the record to the right type; nothing
// checks that type. The lambdas capture nothing, which lets them convert to plain function
// pointers.
const Service kServices[] = {
    {"prefsInitialize", prefs_initialize},
    {"listAddEntry", list_add},
    {"listRemoveEntry", list_remove},
    {"listGetSectionCount", list_section_count},
    {"listGetGroupCount", list_group_count},
    {"listGetExpandState", list_expand_state},
    {"listUpdateText", [](ServiceCall& c) { return list_update(c, 0); }},
    {"listUpdateTooltip", [](ServiceCall& c) { return list_update(c, 1); }},
    {"listUpdateIcon", [](ServiceCall& c) { return list_update(c, 2); }},
    {"systraySetAlert", systray_set_alert},
    {"dialogAdd", dialog_add},
    {"dialogRemove", dialog_remove},
};

}  // namespace

int VCALL host_service(const char* guid, const char* service, void* record) {
    ServiceCall call{plugin_by_guid(guid), service, record, {}};
    // Ties the calling thread to the plug-in its GUID names, on every call.
    if (call.plugin != nullptr) origin_learn_thread(GetCurrentThreadId(), call.plugin->fileName);

    LineOrigin origin;
    origin.hostThread = origin_on_host_thread();
    // Without a known GUID the line is credited to the plug-in the origin tracking holds as
    // current, and the GUID itself is logged as received.
    origin.plugin = call.plugin ? call.plugin->fileName : origin_current_plugin();
    if (call.plugin == nullptr) call.fields.text("guid", guid);

    const Service* found = nullptr;
    if (service != nullptr)
        for (const auto& s : kServices)
            if (std::strcmp(s.name, service) == 0) found = &s;

    // Stays 0 for an unknown service and for a null record. Handlers dereference the record
    // without a test of their own, so the null check below has to come before the call.
    int result = 0;
    if (found == nullptr) {
        call.fields.boolean("known", false);
    } else if (record == nullptr) {
        call.fields.text("error", "no record");
    } else {
        result = found->handle(call);
    }
    call.fields.number("result", result);
    // Written after the handler returns, so the line can carry the result; anything the handler
    // logs itself comes before it.
    transcript_record_from(service != nullptr ? service : "(null service)", call.fields, origin);
    return result;
}
