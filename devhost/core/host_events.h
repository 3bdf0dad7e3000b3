// The host's events to a plug-in, with the records each one carries, and the
// user's actions on alerts and the preferences window that end in calls to
// the plug-ins.
#pragma once

#include <string>

#include "core/alert_store.h"
#include "core/loaded_plugin.h"

// "plugin_version" asked of a freshly loaded DLL, with the bitmap resources
// the host found in it.
void ask_plugin_version(LoadedPlugin& plugin);
void send_load(LoadedPlugin& plugin);
// "pluginFunctions" with "proxy" (unless switched off), "events" and "xml".
void send_tables(LoadedPlugin& plugin);
// "pluginFunctions" with this table name, as written (a name the host does
// not know gets a table of null slots).
void send_table(LoadedPlugin& plugin, const std::string& tableName);
void send_start(LoadedPlugin& plugin);
void send_stop(LoadedPlugin& plugin);
// First gives back what the host keeps for the plug-in (menus, alerts).
void send_unload(LoadedPlugin& plugin);
void send_final_unload(LoadedPlugin& plugin);

// Any event by name, as written; the record is chosen by the name compared
// without regard to case, the way the plug-ins compare it.
void send_named_event(LoadedPlugin& plugin, const std::string& event);

// "prefsShow" for the page name (as given) with the action, the page placed
// in the preferences window, which is opened when needed.
void send_prefs_show(LoadedPlugin& plugin, const std::string& pageName, int action);
void send_prefs_action(LoadedPlugin& plugin, int action);

// "prefsShow" to every running plug-in.
void prefs_show_all(const std::string& pageName, int action);
// "prefsAction" to every plug-in that announced a page; OK (2) and Cancel
// (0) close the preferences window afterwards.
void prefs_press(int action);

// "alert_linkClick" with the alert's kind and data; "alert_destroy", after
// which the host forgets the alert.
void alert_click(const AlertRef& alert);
void alert_close(const AlertRef& alert);
// "alert_destroy" for every alert a newer one of its plug-in replaced
// (host thread; the alerts are raised on any thread).
void alerts_give_back_replaced();
