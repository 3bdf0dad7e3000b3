// The skyvane deliverable: its identity and the hooks the frame's dispatcher
// runs at the host's events.
#include <windows.h>

#include <string>

#include "frame/plugin_frame.h"

namespace {

std::string page_description()
{
    return "Weather forecasts, powered by Skyvane(TM)";
}

OpaqueHandle page_bitmap() { return nullptr; }
void load_bitmaps() {}
void empty_lists() {}
void load_settings() {}
void save_settings() {}
void set_up_contact_list() {}
void stop_weather_work() {}
void delete_bitmaps() {}

DWORD WINAPI weather_worker(void*)
{
    return 0;
}

INT_PTR CALLBACK weather_prefs_page_proc(HWND, UINT, WPARAM, LPARAM)
{
    return 0;
}

}  // namespace

const Deliverable kDeliverable = {
    "A9D4E27F-3C81-4b5e-A0F2-6E19B8C3D045",
    "Skyvane(TM) Plugin",
    "Ondravex",
    "1.0",
    "This plugin implements weather checking/alerts.",
    "PLUG-IN: SKYVANE",
    1002,
    "Weather",
    page_description,
    101,
    weather_prefs_page_proc,
    page_bitmap,
    "skyvane.ini",
    false,
    true,
    load_bitmaps,
    empty_lists,
    load_settings,
    save_settings,
    set_up_contact_list,
    weather_worker,
    stop_weather_work,
    true,
    nullptr,
    delete_bitmaps,
    nullptr,
};
