// What an Open-Meteo location's entry shows: the text, the tooltip and the
// icon from the last reading, and the notices that follow a failed request.
// Pure: the worker carries the result to the host.
#pragma once

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "skyvane/open_meteo/open_meteo_answer.h"
#include "skyvane/open_meteo/open_meteo_schedule.h"

constexpr const char* kOpenMeteoAttribution = "Weather data by Open-Meteo.com (CC BY 4.0)";

struct OpenMeteoDisplay {
    std::string text;
    std::string tooltip;
    std::optional<int> bitmapId;  // absent: the icon stays as it is
};

// A temperature rounded to whole degrees ("72", "-4"; never "-0").
std::string whole_degrees(double value);

// The UV index to one decimal, without a trailing ".0".
std::string uv_text(double value);

// "10:45" from Open-Meteo's local time "2026-12-24T10:45"; nothing when the
// text is not in that form.
std::optional<std::string> reading_clock(const std::optional<std::string>& time);

// "HH:MM" of a local time.
std::string local_clock_text(const std::tm& local);

// The entry for `place` ("City, ST") after `reading`: "City, ST [72°/75°]"
// with the icon of its weather code, or "City, ST" and the words for a
// missing temperature. The tooltip holds the conditions in words, the
// temperatures, the UV index, the time of the reading and the attribution.
OpenMeteoDisplay plan_open_meteo_display(std::string_view place, const CurrentReading& reading);

// "Today: high 78°F, low 61°F, rain 40%", with the parts the reading holds;
// empty when it holds none (the answer had no daily block).
std::string forecast_line(const CurrentReading& reading);

// Why the period is longer than the one chosen (empty when it is not):
// "Asked every 16 minutes, not 15: more often, 84 places would pass 8000
// calls a day (...)".
std::string quota_notice(int chosenSeconds, int periodSeconds, std::size_t places);

// The same, short enough for the Weather page: "84 places: asked every 16
// minutes, not 15, to stay within Open-Meteo's free calls a day."
std::string page_quota_notice(int chosenSeconds, int periodSeconds, std::size_t places);

// A 2xx answer without a current temperature for the place: the last
// conditions stay, with this below them.
std::string no_reading_notice(std::string_view nextTry);

// The tooltip of an entry whose last request failed: what it showed before
// (the place alone when nothing came yet), then `notice`.
std::string tooltip_with_notice(std::string_view shownTooltip, std::string_view notice);

// The notices after a failed request; `nextTry` is "HH:MM", `words` the
// failure's words (exchange_failure_words, lower case).
// "Open-Meteo asked us to wait; next try at 10:42" (a 429).
std::string wait_notice(std::string_view nextTry);
// The words with their first letter in upper case: "No answer for 10 s;
// next try at 10:42".
std::string retry_notice(std::string_view words, std::string_view nextTry);
// A refused request: the words, the reason the answer gave (none: left
// out), the next try.
std::string refused_notice(std::string_view words, std::string_view reason, std::string_view nextTry);

// The tooltip of a zipcode the table does not hold (a military code says
// it is no place).
std::string no_place_tooltip(std::string_view zipcode);
