// The skyvane deliverable: its identity and the weather work the frame's
// dispatcher runs at the host's events.
#include <windows.h>

#include <string>

#include "frame/engine/worker_thread.h"
#include "frame/host/host_calls.h"
#include "frame/list/list_entry.h"
#include "frame/plugin/plugin_frame.h"
#include "skyvane/locations/weather_connection.h"
#include "skyvane/locations/weather_location.h"
#include "skyvane/locations/weather_settings.h"
#include "skyvane/prefs/weather_prefs.h"
#include "skyvane/resources/resource.h"
#include "skyvane/shown/weather_bitmaps.h"
#include "skyvane/shown/weather_entries.h"
#include "skyvane/worker/weather_worker.h"

namespace {

// The page's description names the source in effect.
std::string page_description() {
    const WeatherService service = weather_service();
    if (service.source == WeatherSource::OpenMeteo) return "Weather forecasts, powered by Open-Meteo.com";
    return "Weather forecasts, powered by " + service.siteName + "(TM)";
}

OpaqueHandle page_bitmap() { return weather_bitmap(IDB_PREFS_PAGE); }

// "start": the bitmaps still missing, and the page's controls.
void load_resources() {
    load_weather_bitmaps();
    register_page_controls();
}

// "start": both lists become empty. A worker still running from an earlier
// "start" frees the old connections itself; the old locations stay allocated
// until "unload", since those connections point at them.
void empty_lists() {
    mark_all_connections_removed();
    ListGuard guard;
    location_list_restart();
}

// "start": the section and the group, when there is a location to show; the
// worker adds the location entries as it opens their connections.
void set_up_contact_list() {
    bool anyLocation;
    {
        ListGuard guard;
        anyLocation = location_list_head() != nullptr;
    }
    if (anyLocation) {
        ListEntry entry = list_entry_blank();
        add_web_section(entry, -2, -1);
        add_weather_group(entry, -2);
    }
    request_location_connections();
}

ListEntry group_record() {
    ListEntry entry = list_entry_blank();
    entry.groupId = g_weather.weatherGroupId;
    entry.entryId = g_weather.weatherGroupId;
    entry.sectionId = -1;
    entry.placement = -1;
    entry.isGroup = 0;
    entry.isSection = 0;
    entry.editable = 0;
    entry.shown = 1;
    entry.expandState = 1;
    return entry;
}

// "stop", while the host service is known.
void stop_weather_work() {
    ListEntry entry = group_record();
    g_weather.expanded = host_call("listGetExpandState", &entry);
    host_call("listRemoveEntry", &entry);
    g_weather.weatherGroupId = -1;

    save_weather_settings();
    mark_all_connections_removed();

    remove_web_section_if_empty(entry);

    // The worker is asked to end and waited for; the connections it could
    // not remove any more are released here instead of lingering.
    worker_end();
    release_all_connections();
}

// "unload", after the frame has ended a worker still running.
void release_weather_state() {
    release_all_connections();
    ListGuard guard;
    location_list_release();
}

}  // namespace

const Deliverable kDeliverable = {
    .guid = "A9D4E27F-3C81-4b5e-A0F2-6E19B8C3D045",
    .name = "Skyvane(TM) Plugin",
    .company = "Ondravex",
    .version = "1.0",
    .description = "This plugin implements weather checking/alerts.",
    .proxy = {.clientId = 1002,
              .tag = "PLUG-IN: SKYVANE",
              .label = "PLUG-IN: SKYVANE",
              .reportSocksHostFailure = false},
    .pageName = "Weather",
    .pageDescription = page_description,
    .pageTemplateId = IDD_PREFS_PAGE,
    .pageProc = weather_prefs_page_proc,
    .pageBitmap = page_bitmap,
    .settingsFileName = "skyvane.ini",
    .takesEvents = false,
    .takesXml = true,
    .hostEventName = nullptr,
    .loadBitmaps = load_resources,
    .beforeLoadSettings = empty_lists,
    .loadSettings = load_weather_settings,
    .saveSettings = save_weather_settings,
    .setUpContactList = set_up_contact_list,
    .workerBody = weather_worker,
    .stop = stop_weather_work,
    .workerEndsAtStop = true,
    .applyPage = nullptr,
    .deleteBitmaps = delete_weather_bitmaps,
    .unloaded = release_weather_state,
};
