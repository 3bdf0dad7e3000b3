/*
 * Sends the host's events to the plug-ins: load and unload, function tables, start and stop,
 * preference pages and alerts. Each sender fills a record and the transcript fields, goes through
 * call_plugin_main or call_plugin_callback, and then updates the plug-in's flags or the
 * preferences frame. The loaded info and the unloaded flag set here decide later which plug-ins
 * are asked for preference pages. Alerts leave the store before their callback runs, so the
 * callback meets a store that no longer lists them.
 */
#include "core/host_events.h"

#include <windows.h>

#include <cstring>

#include "core/host_dialogs.h"
#include "core/host_service.h"
#include "core/host_state.h"
#include "core/menu_protocol.h"
#include "core/plugin_calls.h"
#include "core/prefs_frame.h"
#include "tables/events_table.h"
#include "tables/tables.h"
#include "transcript/json_text.h"
#include "transcript/transcript.h"
#include "transcript/wide_text.h"

namespace {

// Handed over for a table name the host does not know, so that a plug-in
// that takes it anyway finds null slots rather than stray memory.
void* g_nullTable[16] = {};

// The plug-in fills these fixed arrays and may leave no terminator, so the length is bounded by
// the field's size.
std::string array_text(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

void add_identity(JsonFields& fields, const PluginInfo& info) {
    fields.text("guid", array_text(info.guid, sizeof info.guid).c_str())
        .text("name", array_text(info.name, sizeof info.name).c_str())
        .text("company", array_text(info.company, sizeof info.company).c_str())
        .text("version", array_text(info.version, sizeof info.version).c_str())
        .text("description", array_text(info.description, sizeof info.description).c_str());
}

// Names match without regard to case. The address of g_nullTable doubles as the mark for an
// unknown table, which table_exists and the "known" field compare against; the proxy table counts
// as unknown when noProxyTable is set.
void** table_for(const std::string& name) {
    if (lstrcmpiA(name.c_str(), "events") == 0) return events_table();
    if (lstrcmpiA(name.c_str(), "proxy") == 0 && !host_options().noProxyTable) return proxy_table();
    if (lstrcmpiA(name.c_str(), "xml") == 0) return xml_table();
    return g_nullTable;
}

bool table_exists(const char* name) { return table_for(name) != g_nullTable; }

bool is(const std::string& event, const char* name) { return lstrcmpiA(event.c_str(), name) == 0; }

void add_page_state(JsonFields& fields, const LoadedPlugin& plugin) {
    JsonFields page;
    add_window_state(page, plugin.page);
    fields.raw("page", json_object(page));
}

std::optional<int> bitmap_id(const LoadedPlugin& plugin, OpaqueHandle bitmap) {
    return match_bitmap(plugin.bitmaps, static_cast<HBITMAP>(bitmap));
}

void send_plain(LoadedPlugin& plugin, const std::string& event) {
    call_plugin_main(plugin, event.c_str(), nullptr, {});
}

void send_load_named(LoadedPlugin& plugin, const char* event) {
    plugin.info = std::make_unique<PluginInfo>();  // zeroed over its whole size
    plugin.configDirectory = plugin_readable_path(host_options().settingsDir);
    // The record points into plugin.configDirectory, so that string must stay unchanged for as
    // long as the plug-in may use the record.
    plugin.info->configDirectory = plugin.configDirectory.c_str();
    plugin.info->hostService = host_service;
    JsonFields in;
    in.text("configDirectory", plugin.configDirectory.c_str());
    call_plugin_main(plugin, event, plugin.info.get(), std::move(in),
                     [&](int, JsonFields& out) { add_identity(out, *plugin.info); });
    // Read after the call, since the record was zeroed before it and the plug-in writes its guid
    // during it.
    plugin_set_guid(plugin, array_text(plugin.info->guid, sizeof plugin.info->guid));
    plugin.unloaded = false;
}

void send_unload_named(LoadedPlugin& plugin, const char* event) {
    // What the host still keeps for the plug-in goes back while it can take it.
    menu_release_plugin(plugin.fileName);
    // This empties the whole list of replaced alerts, including those of other plug-ins.
    alerts_give_back_replaced();
    // of_plugin returns a list of its own, so alert_close can remove alerts from the store while
    // the loop runs.
    for (const auto& alert : alert_store().of_plugin(plugin.fileName)) alert_close(alert);
    send_plain(plugin, event);
    // The flags change only after the event has been sent, so the plug-in still counts as loaded
    // during its last calls.
    plugin.unloaded = true;
    plugin.started = false;
}

}  // namespace

void ask_plugin_version(LoadedPlugin& plugin) {
    std::string bitmaps = "[";
    // The text starts as "[", so a length above 1 means an id is already there: ids 101 and 102
    // give "[101,102", closed below.
    for (const auto& bitmap : plugin.bitmaps) bitmaps += (bitmaps.size() > 1 ? "," : "") + std::to_string(bitmap.id);
    JsonFields fields;
    fields.utf8("path", plugin.path).raw("bitmaps", bitmaps + "]").number("result", plugin.version());
    LineOrigin origin;
    origin.plugin = plugin.fileName;
    transcript_record_from("plugin_version", fields, origin);
}

void send_load(LoadedPlugin& plugin) { send_load_named(plugin, "load"); }

void send_table(LoadedPlugin& plugin, const std::string& tableName) {
    PluginFunctionsRecord record{};
    // The record is zeroed and one byte is left free, so the name stays terminated even when it is
    // cut. The lookup uses the full name.
    std::strncpy(record.tableName, tableName.c_str(), sizeof record.tableName - 1);
    record.functions = table_for(tableName);
    JsonFields in;
    in.text("tableName", record.tableName).boolean("known", record.functions != g_nullTable);
    call_plugin_main(plugin, "pluginFunctions", &record, std::move(in));
}

// Tables the host does not offer are left out here. Calling send_table with such a name does send
// the event, with the null table and "known" false.
void send_tables(LoadedPlugin& plugin) {
    if (table_exists("proxy")) send_table(plugin, "proxy");
    send_table(plugin, "events");
    if (table_exists("xml")) send_table(plugin, "xml");
}

void send_start(LoadedPlugin& plugin) {
    send_plain(plugin, "start");
    plugin.started = true;
}

void send_stop(LoadedPlugin& plugin) {
    send_plain(plugin, "stop");
    plugin.started = false;
}

void send_unload(LoadedPlugin& plugin) { send_unload_named(plugin, "unload"); }

void send_final_unload(LoadedPlugin& plugin) { send_plain(plugin, "finalUnload"); }

// Case does not matter for the comparison: "LOAD" gets a fresh PluginInfo as "load" does, but
// reaches the plug-in as "LOAD". An event not listed here goes out without a record.
void send_named_event(LoadedPlugin& plugin, const std::string& event) {
    // The name goes to the plug-in exactly as given; only the record and the
    // host's own bookkeeping follow the event it stands for.
    if (is(event, "load")) {
        send_load_named(plugin, event.c_str());
    } else if (is(event, "pluginFunctions")) {
        send_tables(plugin);
    } else if (is(event, "unload")) {
        send_unload_named(plugin, event.c_str());
    } else {
        send_plain(plugin, event);
        if (is(event, "start")) plugin.started = true;
        if (is(event, "stop")) plugin.started = false;
    }
}

void send_prefs_show(LoadedPlugin& plugin, const std::string& pageName, int action) {
    // The frame must be open before the record is filled, since the page needs its handle as
    // parent and its origin as position.
    HWND parent = prefs_frame().open();
    POINT origin = prefs_frame().page_origin();
    PrefsRecord record{};
    record.action = action;
    record.pageName = pageName.c_str();
    record.parent = parent;
    record.x = origin.x;
    record.y = origin.y;
    // Kept to tell whether the plug-in wrote anything into the record, which is how one that
    // ignored the page shows in the transcript.
    const PrefsRecord before = record;
    JsonFields in;
    in.text("pageName", pageName.c_str())
        .number("action", action)
        .number("parent", handle_number(parent))
        .number("x", record.x)
        .number("y", record.y);
    call_plugin_main(plugin, "prefsShow", &record, std::move(in), [&](int, JsonFields& out) {
        out.text("title", array_text(record.title, sizeof record.title).c_str())
            .text("description", array_text(record.description, sizeof record.description).c_str());
        std::optional<int> bitmap = bitmap_id(plugin, record.bitmap);
        if (bitmap)
            out.number("bitmap", *bitmap);
        else
            out.null("bitmap");
        out.boolean("bitmapHandle", record.bitmap != nullptr)
            .boolean("recordChanged", std::memcmp(&before, &record, sizeof record) != 0);
        add_page_state(out, plugin);
    });
    // The frame hears of the page only after the plug-in has had its chance to create or hide it.
    prefs_frame().page_shown(pageName, action);
    prefs_frame().pages_changed();
}

void send_prefs_action(LoadedPlugin& plugin, int action) {
    PrefsRecord record{};
    // The record carries no page name here, only the action and the frame as parent.
    record.action = action;
    record.parent = prefs_frame().handle();
    JsonFields in;
    in.number("action", action);
    call_plugin_main(plugin, "prefsAction", &record, std::move(in),
                     [&](int, JsonFields& out) { add_page_state(out, plugin); });
}

void prefs_show_all(const std::string& pageName, int action) {
    // One page at a time, as in any property sheet: the one shown before is
    // hidden first, whoever asked for the new one.
    const std::string before = prefs_frame().shown_page ? prefs_frame().shown_page() : std::string();
    // With "General" shown and "Network" asked for, the plug-ins first get "General" with action
    // 0, then "Network" with action 1. The inner call goes no deeper, because its action is 0.
    if (action == 1 && !before.empty() && before != pageName) prefs_show_all(before, 0);
    // Each plug-in is asked about the page, whether or not it is its own; those without info from
    // a load, or already unloaded, are passed over.
    for (auto& plugin : loaded_plugins())
        if (!plugin->unloaded && plugin->info) send_prefs_show(*plugin, pageName, action);
}

// Only loaded plug-ins with a page name hear of the press. The frame closes for actions 0 and 2
// after they have all been told; with another action it stays open.
void prefs_press(int action) {
    for (auto& plugin : loaded_plugins())
        if (!plugin->unloaded && !plugin->pageName.empty()) send_prefs_action(*plugin, action);
    if (action == 0 || action == 2) prefs_frame().close();
}

// A click leaves the alert in the store, so it can be clicked again until it is closed or
// replaced.
void alert_click(const AlertRef& alert) {
    LoadedPlugin* plugin = plugin_by_name(alert->plugin);
    if (plugin == nullptr) return;
    JsonFields in;
    in.number("alertId", alert->id).text("kind", alert->kind_pointer()).text("data", alert->data);
    call_plugin_callback(*plugin, alert->callback, "alert_linkClick", alert->kind_pointer(), alert->data,
                         std::move(in));
}

namespace {

// The caller may pass fields already begun, such as "replacedBy", and the alert's own are added to
// them. When the plug-in is not found, no callback is made.
void send_alert_destroy(const AlertRef& alert, JsonFields in) {
    LoadedPlugin* plugin = plugin_by_name(alert->plugin);
    if (plugin == nullptr) return;
    in.number("alertId", alert->id).text("kind", alert->kind_pointer()).text("data", alert->data);
    call_plugin_callback(*plugin, alert->callback, "alert_destroy", alert->kind_pointer(), alert->data, std::move(in));
}

}  // namespace

void alert_close(const AlertRef& alert) {
    // Forgotten first: the plug-in frees the data during the call.
    if (!alert_store().forget(alert->id)) return;
    notify_views_changed();
    send_alert_destroy(alert, {});
}

void alerts_give_back_replaced() {
    // The list is detached before the first callback, so an alert replaced during one of these
    // calls waits for the next round.
    for (const auto& [alert, newer] : alert_store().take_replaced()) {
        JsonFields in;
        in.number("replacedBy", newer);
        send_alert_destroy(alert, std::move(in));
    }
}
