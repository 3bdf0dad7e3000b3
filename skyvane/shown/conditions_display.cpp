/*
 * Sends planned texts and icons to the host and keeps the connection's account of failures.
 * show_conditions plans and stores under the ListGuard, ends any failure period, then updates the
 * entry. show_failure and show_unknown_zipcode compose a tooltip and share show_notice, which
 * drops repeats by comparing with noticeShown. What is needed from the location is copied under
 * the guard, and the host is called after the guard's block has ended.
 */
#include "skyvane/shown/conditions_display.h"

#include <windows.h>

#include <ctime>

#include "frame/engine/connection.h"
#include "frame/host/host_calls.h"
#include "frame/host/notice_boxes.h"
#include "frame/list/list_entry.h"
#include "skyvane/locations/weather_settings.h"
#include "skyvane/service/conditions_text.h"
#include "skyvane/shown/weather_bitmaps.h"

namespace {

ListEntry entry_update(int entryId, int groupId) {
    return list_entry_update(g_weather.webSectionId, groupId, entryId, 0);
}

// localtime hands out a shared buffer, so its fields are copied out at once. A time it cannot
// convert shows as 00:00.
ClockTime clock_at(std::int32_t seconds) {
    const std::time_t when = seconds;
    const std::tm* local = std::localtime(&when);
    if (local == nullptr) return {};
    return {local->tm_hour, local->tm_min};
}

void show_city_only(int entryId, const ConditionsDisplay& display) {
    ListEntry entry = entry_update(entryId, -1);
    entry.text = display.text.c_str();
    entry.tooltip = display.tooltip.c_str();
    host_call("listUpdateText", &entry);
    host_call("listUpdateTooltip", &entry);
}

void show_full_conditions(int entryId, const ConditionsDisplay& display) {
    // Told on a thread of its own: the worker goes on at once.
    if (display.warning) show_notice_once("Unrecognized Weather Pattern", display.unknownSymbol, *display.warning);
    OwnedListIcon icon = list_icon_make(weather_bitmap(display.bitmapId));
    // Without an icon the text and tooltip are not sent either, and the entry stays as it was; the
    // warning above has already been given.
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

// Sends `tooltip` unless the entry has it from the last notice or the
// zipcode was removed meanwhile.
void show_notice(Connection& c, const std::string& tooltip) {
    int entryId;
    {
        ListGuard guard;
        entryId = c.entryId;
    }
    // noticeShown is set only past this test, so a notice that was not sent is not remembered as
    // shown.
    if (entryId == -1 || c.noticeShown == tooltip) return;
    c.noticeShown = tooltip;
    ListEntry entry = entry_update(entryId, g_weather.weatherGroupId);
    entry.tooltip = tooltip.c_str();
    host_call("listUpdateTooltip", &entry);
}

}  // namespace

void show_conditions(Connection& c, const ConditionsRecord& record) {
    const std::string feedbackAddress = weather_service().feedbackAddress;
    ConditionsDisplay display;
    int entryId;
    {
        ListGuard guard;
        // The display owns its strings, so it stays valid after the guard is released. The
        // location must not be null here.
        display = plan_conditions_display(*c.location, record, c.zipcode, feedbackAddress);
        store_conditions(*c.location, record);
        entryId = c.entryId;
    }
    // Clearing both lets an identical failure tooltip be sent again later and makes the next
    // failure start a new "since" time. This happens even when the record had nothing to show,
    // while conditionsAt moves only with a temperature.
    c.noticeShown.clear();
    c.failingSince = 0;
    switch (display.kind) {
    case ConditionsDisplay::Kind::CityOnly: show_city_only(entryId, display); break;
    case ConditionsDisplay::Kind::Conditions:
        c.conditionsAt = now_seconds();
        show_full_conditions(entryId, display);
        break;
    case ConditionsDisplay::Kind::Nothing: break;
    }
}

void show_failure(Connection& c, bool unreachable, const std::string& words, std::int32_t askedAgainAt) {
    // Later failures keep the first time: attempts failing at 10:42 and 10:47 for the same reason
    // both say "since 10:42", so the second tooltip is equal and show_notice drops it.
    if (c.failingSince == 0) c.failingSince = now_seconds();
    FailureNotice notice;
    notice.unreachable = unreachable;
    notice.words = words;
    notice.since = clock_at(c.failingSince);
    if (askedAgainAt != 0) notice.askedAgainAt = clock_at(askedAgainAt);
    if (c.conditionsAt != 0) notice.conditionsAt = clock_at(c.conditionsAt);
    {
        ListGuard guard;
        notice.place = place_name(*c.location).value_or(c.zipcode);
        notice.conditions = stored_conditions(*c.location);
    }
    show_notice(c, failure_tooltip(notice));
}

void show_unknown_zipcode(Connection& c, const std::string& answered) {
    show_notice(c, unknown_zipcode_tooltip(c.zipcode, answered));
}
