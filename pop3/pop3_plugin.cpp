// The pop3 deliverable: its identity and the hooks the frame's dispatcher
// runs at the host's events.
#include <windows.h>
#include <commctrl.h>

#include <string>

#include "frame/plugin_frame.h"
#include "mail_bitmaps.h"
#include "mail_connection.h"
#include "mail_entries.h"
#include "mail_prefs.h"
#include "mail_settings.h"
#include "mail_worker.h"
#include "resources/resource.h"
#include "socket_io.h"

namespace {

// Whether the host's thread holds a start-up of the socket library; the
// frame releases every start-up at "unload".
bool g_hostThreadSockets = false;

std::string page_description()
{
    return "POP-3 Mail Checker.";
}

OpaqueHandle prefs_page_bitmap()
{
    return page_bitmap();
}

// Before the settings are read: the list's mutex, and what the page and the
// first connects need on the host's thread. The accounts' first connects are
// started here, before the worker has started the socket library, so this
// thread starts it for itself.
void prepare_start()
{
    create_list_mutex();
    if (!g_hostThreadSockets)
        g_hostThreadSockets = net_startup();
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
}

void stop_mail_work()
{
    save_settings();
    remove_mail_entries();
}

void after_unload()
{
    // The worker has ended and the frame has released the socket library.
    g_hostThreadSockets = false;
    remove_all_connections();
}

}  // namespace

const Deliverable kDeliverable = {
    "7B3E90C4-5A2F-4d8b-9E61-2F0A4C7D13B5",
    "POP-3 Plugin",
    "Ondravex",
    "1.0",
    "This plugin implements POP-3 mail checking.",
    "PLUG-IN: POP3",
    1000,
    "POP-3",
    page_description,
    IDD_PREFS_PAGE,
    mail_prefs_page_proc,
    prefs_page_bitmap,
    "pop3.ini",
    true,
    false,
    load_mail_bitmaps,
    prepare_start,
    load_settings,
    save_settings,
    set_up_mail_list,
    mail_worker,
    stop_mail_work,
    false,
    sync_mail_entries,
    delete_mail_bitmaps,
    after_unload,
};
