// The pop3 deliverable: its identity and the hooks the frame's dispatcher
// runs at the host's events.
#include <windows.h>
#include <commctrl.h>

#include <string>

#include "frame/plugin/plugin_frame.h"
#include "frame/socket/socket_io.h"
#include "pop3/accounts/mail_connection.h"
#include "pop3/accounts/mail_settings.h"
#include "pop3/accounts/sign_in_flow.h"
#include "pop3/check/check_outcome.h"
#include "pop3/check/mail_worker.h"
#include "pop3/prefs/prefs_page.h"
#include "pop3/resources/resource.h"
#include "pop3/shown/mail_bitmaps.h"
#include "pop3/shown/mail_entries.h"

namespace {

// Whether the host's thread holds a start-up of the socket library; the
// frame releases every start-up at "unload".
bool g_hostThreadSockets = false;

std::string page_description() { return "POP-3 Mail Checker."; }

OpaqueHandle prefs_page_bitmap() { return page_bitmap(); }

// Before the settings are read: the list's mutex, and what the page and the
// first connects need on the host's thread. The accounts' first connects are
// started here, before the worker has started the socket library, so this
// thread starts it for itself.
void prepare_start() {
    create_list_mutex();
    if (!g_hostThreadSockets) g_hostThreadSockets = net_startup();
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
}

void stop_mail_work() {
    end_sign_in();  // its listener goes with the plug-in's work
    save_settings();
    remove_mail_entries();
}

void after_unload() {
    // The worker has ended and the frame has released the socket library.
    g_hostThreadSockets = false;
    remove_all_connections();
}

}  // namespace

const Deliverable kDeliverable = {
    .guid = "7B3E90C4-5A2F-4d8b-9E61-2F0A4C7D13B5",
    .name = "POP-3 Plugin",
    .company = "Ondravex",
    .version = "1.0",
    .description = "This plugin implements POP-3 mail checking.",
    .proxy = {.clientId = 1000, .tag = "PLUG-IN: POP3", .label = "PLUG-IN: POP-3", .reportSocksHostFailure = true},
    .pageName = "POP-3",
    .pageDescription = page_description,
    .pageTemplateId = IDD_PREFS_PAGE,
    .pageProc = mail_prefs_page_proc,
    .pageBitmap = prefs_page_bitmap,
    .settingsFileName = "pop3.ini",
    .takesEvents = true,
    .takesXml = false,
    .hostEventName = kNewMailEvent,
    .loadBitmaps = load_mail_bitmaps,
    .beforeLoadSettings = prepare_start,
    .loadSettings = load_settings,
    .saveSettings = save_settings,
    .setUpContactList = set_up_mail_list,
    .workerBody = mail_worker,
    .stop = stop_mail_work,
    .workerEndsAtStop = false,
    .applyPage = sync_mail_entries,
    .deleteBitmaps = delete_mail_bitmaps,
    .unloaded = after_unload,
};
