// What the whole host shares: the options, the contact list, the alerts and
// the host's own windows. The windows belong to the host thread; other
// threads only post to them.
#pragma once

#include <windows.h>

#include "core/alert_store.h"
#include "core/contact_list.h"
#include "core/host_options.h"

// Messages posted to the host's pump window (a message-only window of the
// host thread, so they are also handled inside modal loops).
enum HostMessage : UINT {
    kMsgScriptStep = WM_APP + 1,  // the script may go on
    kMsgDeferred,                 // menus to release
    kMsgViewsChanged,             // the contact list, alerts or pages changed
};

HostOptions& host_options();
ContactList& contact_list();
AlertStore& alert_store();

HWND pump_window();
void set_pump_window(HWND window);

// The main window (the contact list for people) and the preferences window;
// null while they do not exist.
HWND main_window();
void set_main_window(HWND window);

// Tells the views that something they show changed (any thread); nothing
// while no view is shown (--no-window and no preferences window).
void notify_views_changed();
// A view appears (true) or goes (false): the main window when shown, the
// preferences window.
void views_watched(bool shown);

// Asks the host loop to end (host thread), with the process's exit code.
void request_host_exit(int exitCode);
int host_exit_code();
bool host_exit_requested();

// Called when the views message is handled: takes the pending mark.
bool views_change_taken();
