// The pop3 deliverable: its identity and the hooks the frame's dispatcher
// runs at the host's events.
#include <windows.h>

#include <string>

#include "frame/plugin_frame.h"

namespace {

std::string page_description()
{
    return "POP-3 Mail Checker.";
}

OpaqueHandle page_bitmap() { return nullptr; }
void load_bitmaps() {}
void create_list_mutex() {}
void load_settings() {}
void save_settings() {}
void set_up_contact_list() {}
void stop_mail_work() {}
void sync_mail_entries() {}
void delete_bitmaps() {}

DWORD WINAPI mail_worker(void*)
{
    return 0;
}

INT_PTR CALLBACK mail_prefs_page_proc(HWND, UINT, WPARAM, LPARAM)
{
    return 0;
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
    101,
    mail_prefs_page_proc,
    page_bitmap,
    "pop3.ini",
    true,
    false,
    load_bitmaps,
    create_list_mutex,
    load_settings,
    save_settings,
    set_up_contact_list,
    mail_worker,
    stop_mail_work,
    false,
    sync_mail_entries,
    delete_bitmaps,
    nullptr,
};
