/*
 * Carries the outcome of a weather request to the location's entry in the host's list. Each public
 * function reads and changes the connection's shared fields under ListGuard, copies what it needs
 * into locals, and calls the host only after the guard is released. The two work together through
 * unreachableShown: a failure records the tooltip it sent, and a response clears it.
 */
#include "conditions_display.h"

#include <windows.h>

#include "conditions_text.h"
#include "frame/host/host_calls.h"
#include "frame/list/list_entry.h"
#include "weather_bitmaps.h"
#include "weather_settings.h"

namespace {

ListEntry entry_update(int entryId, int groupId) {
    return list_entry_update(g_weather.webSectionId, groupId, entryId, 0);
}

void show_city_only(int entryId, const ConditionsDisplay& display) {
    ListEntry entry = entry_update(entryId, -1);
    // The entry only borrows these pointers; the display belongs to the caller and outlives both
    // host calls.
    entry.text = display.text.c_str();
    entry.tooltip = display.tooltip.c_str();
    host_call("listUpdateText", &entry);
    host_call("listUpdateTooltip", &entry);
}

void show_full_conditions(int entryId, const ConditionsDisplay& display) {
    if (display.warning) {
        // Modal on the worker: no location is fetched while it is open.
        MessageBoxA(nullptr, display.warning->c_str(), "Unrecognized Weather Pattern", MB_OK);
    }
    // The icon is owned here and freed on return, while the entry holds just the raw handle, so it
    // must stay in scope until the host calls are done.
    OwnedListIcon icon = list_icon_make(weather_bitmap(display.bitmapId));
    if (!icon) return;
    ListEntry entry = entry_update(entryId, g_weather.weatherGroupId);
    entry.iconSet = 1;
    entry.icon = icon.get();
    host_call("listUpdateIcon", &entry);
    entry.text = display.text.c_str();
    entry.tooltip = display.tooltip.c_str();
    host_call("listUpdateText", &entry);
    host_call("listUpdateTooltip", &entry);
}

}  // namespace

void show_conditions(Connection& c, const ConditionsRecord& record) {
    const std::string feedbackAddress = weather_service().feedbackAddress;
    ConditionsDisplay display;
    int entryId;
    {
        ListGuard guard;
        // The plan is made before the store, so it sees the location's earlier fields beside the
        // new record.
        display = plan_conditions_display(*c.location, record, c.zipcode, feedbackAddress);
        store_conditions(*c.location, record);
        entryId = c.entryId;
        // Clearing this lets the next failure set its tooltip again, even with the same words as
        // the last one.
        c.unreachableShown.clear();
    }
    // The guard is gone by now, so an open warning box does not hold up other users of the list.
    switch (display.kind) {
    case ConditionsDisplay::Kind::CityOnly: show_city_only(entryId, display); break;
    case ConditionsDisplay::Kind::Conditions: show_full_conditions(entryId, display); break;
    case ConditionsDisplay::Kind::Nothing: break;
    }
}

void show_unreachable(Connection& c, const std::string& words) {
    const std::string tooltip = unreachable_tooltip(words);
    int entryId;
    {
        ListGuard guard;
        // Comparing and recording happen under one guard. An entryId of -1 means there is no entry
        // to update, and nothing is recorded for it.
        if (c.entryId == -1 || c.unreachableShown == tooltip) return;
        c.unreachableShown = tooltip;
        entryId = c.entryId;
    }
    ListEntry entry = entry_update(entryId, g_weather.weatherGroupId);
    entry.tooltip = tooltip.c_str();
    host_call("listUpdateTooltip", &entry);
}
