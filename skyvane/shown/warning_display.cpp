/*
 * Puts warning lines into entry tooltips and raises tray alerts for warnings. The lines live in
 * the location under the ListGuard: show_warning_lines writes them and entry_tooltip reads them
 * when another tooltip is composed. raise_warning_alert attaches the point as a heap text, which
 * comes back through warning_alert_callback, where a click parses it and the alert's end frees it.
 */
#include "skyvane/shown/warning_display.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/host/host_calls.h"
#include "frame/host/host_records.h"
#include "frame/list/list_entry.h"
#include "skyvane/locations/weather_location.h"
#include "skyvane/places/page_address.h"
#include "skyvane/shown/weather_pages.h"
#include "skyvane/warnings/warning_text.h"

namespace {

constexpr const char* kAlertKind = "weather";
// Even two full 32-bit values fit: 11 characters each with the sign, a comma and the zero make
// exactly 24.
constexpr std::size_t kPointTextSize = 24;  // "-900000,-1800000" and its end

// The point as the alert's data: "latitudeE4,longitudeE4", a heap text the
// host hands back at "alert_destroy".
char* point_data(const Coordinates& point) {
    char* data = static_cast<char*>(std::malloc(kPointTextSize));
    if (data != nullptr)
        std::snprintf(data, kPointTextSize, "%ld,%ld", static_cast<long>(point.latitudeE4),
                      static_cast<long>(point.longitudeE4));
    return data;
}

// The extra %c detects trailing text: "398000,-896500" converts two items, but "398000,-896500x"
// converts three and is refused. On false, point is left unchanged.
bool point_of(const char* data, Coordinates& point) {
    long latitude = 0, longitude = 0;
    char end = 0;
    if (data == nullptr || std::sscanf(data, "%ld,%ld%c", &latitude, &longitude, &end) != 2) return false;
    // Only what point_data wrote: degrees within their ranges.
    if (latitude < -900000 || latitude > 900000 || longitude < -1800000 || longitude > 1800000) return false;
    // The range test above makes the narrowing to 32 bits lossless.
    point = Coordinates{static_cast<std::int32_t>(latitude), static_cast<std::int32_t>(longitude)};
    return true;
}

}  // namespace

std::string entry_tooltip(const Connection& c, const std::string& base) {
    ListGuard guard;
    if (c.location == nullptr) return base;
    return tooltip_with_warnings(base, c.location->warningLines);
}

void show_warning_lines(Connection& c, const std::vector<std::string>& lines, bool send) {
    std::string tooltip;
    int entryId;
    {
        ListGuard guard;
        if (c.location == nullptr || c.location->warningLines == lines) return;
        // Stored before the tests for an entry and for send, so that entry_tooltip finds the lines
        // even when nothing is sent now.
        c.location->warningLines = lines;
        entryId = c.entryId;
        if (entryId == -1 || !send) return;
        // What the entry shows below the warnings: the notice it was last
        // given, else its last reading, else its place.
        const OpenMeteoLocation& l = open_meteo_part(*c.location);
        const std::string& base = !c.noticeShown.empty()    ? c.noticeShown
                                  : !l.shownTooltip.empty() ? l.shownTooltip
                                                            : table_place_label(*c.location);
        // Composed while the guard is held, because it reads the location's strings; the host call
        // below uses the local copy.
        tooltip = tooltip_with_warnings(base, lines);
    }
    ListEntry entry = list_entry_update(g_weather.webSectionId, g_weather.weatherGroupId, entryId, 0);
    entry.tooltip = tooltip.c_str();
    host_call("listUpdateTooltip", &entry);
}

void raise_warning_alert(const std::string& text, const Coordinates& point) {
    if (!host_available()) return;
    char* data = point_data(point);
    if (data == nullptr) return;
    AlertRecord alert;
    // Fields not assigned below reach the host as zero.
    std::memset(&alert, 0, sizeof alert);
    alert.text = text.c_str();
    alert.kind = kAlertKind;
    alert.enabled = 1;
    alert.callback = warning_alert_callback;
    // From here the text belongs to the alert and is released at "alert_destroy", so it must come
    // from malloc. Nothing here frees it after the call.
    alert.data = data;
    host_call("systraySetAlert", &alert);
}

int VCALL warning_alert_callback(int, int, const char* event, void* kind, void* data) {
    if (event == nullptr) return 0;
    if (std::strcmp(event, "alert_linkClick") == 0) {
        const char* kindText = static_cast<const char*>(kind);
        Coordinates point;
        // The kind is compared before the data is parsed, and data that point_of refuses opens no
        // page. A click does not free the data, as "alert_destroy" does that.
        if (kindText != nullptr && std::strcmp(kindText, kAlertKind) == 0 &&
            point_of(static_cast<const char*>(data), point))
            open_weather_page(forecast_page_address(point).c_str());
    } else if (std::strcmp(event, "alert_destroy") == 0) {
        std::free(data);
    }
    return 0;
}
