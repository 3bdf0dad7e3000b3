/*
 * Turns a reading, or the words of a failed request, into the strings an entry shows.
 * plan_open_meteo_display builds text and tooltip side by side from optional values, and a value
 * that is absent drops its line or gets a substitute. The notices are built separately and joined
 * to a tooltip by tooltip_with_notice. Entry texts and tooltips are cut to kMaxDisplayText, while
 * the notices themselves come back at full length.
 */
#include "skyvane/open_meteo/open_meteo_text.h"

#include <cmath>
#include <cstdio>

#include "frame/list/list_entry.h"
#include "skyvane/open_meteo/wmo_weather_code.h"
#include "skyvane/places/zipcode_table.h"

namespace {

constexpr char kDegree = '\xB0';  // the degree sign of Windows-1252

// The limit counts bytes. The degree sign is a single byte here, so a cut cannot split it.
std::string cut(std::string text) {
    if (text.size() > kMaxDisplayText) text.resize(kMaxDisplayText);
    return text;
}

// True for empty text as well; reading_clock passes exactly two characters each time.
bool digits(std::string_view text) {
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace

std::string whole_degrees(double value) {
    // Halves round away from zero: 71.5 gives 72 and -3.5 gives -4. Going through an integer drops
    // the sign of a value such as -0.4.
    const long rounded = std::lround(value);
    return std::to_string(rounded == 0 ? 0L : rounded);
}

std::string uv_text(double value) {
    // Working in whole tenths decides the form after rounding: 4.98 becomes 50 and prints "5",
    // while 5.32 becomes 53 and prints "5.3". The sign is printed on its own because -4 / 10 is 0
    // and would lose it.
    const long tenths = std::lround(value * 10);
    char text[32];
    if (tenths % 10 == 0)
        std::snprintf(text, sizeof text, "%ld", tenths / 10);
    else
        std::snprintf(text, sizeof text, "%s%ld.%ld", tenths < 0 ? "-" : "", std::labs(tenths) / 10,
                      std::labs(tenths) % 10);
    return text;
}

std::optional<std::string> reading_clock(const std::optional<std::string>& time) {
    if (!time) return std::nullopt;
    const std::size_t t = time->find('T');
    // Five characters must follow the "T", so the substring below has its full length and clock[2]
    // exists. Anything after the minutes is dropped: "2026-12-24T10:45:30" gives "10:45".
    if (t == std::string::npos || time->size() < t + 6) return std::nullopt;
    const std::string clock = time->substr(t + 1, 5);
    if (clock[2] != ':' || !digits(clock.substr(0, 2)) || !digits(clock.substr(3, 2))) return std::nullopt;
    return clock;
}

std::string local_clock_text(const std::tm& local) {
    char at[16] = {};
    std::snprintf(at, sizeof at, "%02d:%02d", local.tm_hour, local.tm_min);
    return at;
}

OpenMeteoDisplay plan_open_meteo_display(std::string_view place, const CurrentReading& reading) {
    OpenMeteoDisplay display;
    std::string tip = std::string(place) + "\r\n\r\n";
    // Without a weather code bitmapId stays absent, and with it the tooltip's conditions line. A
    // missing day flag counts as day.
    if (reading.weatherCode) {
        display.bitmapId = bitmap_for_weather_code(*reading.weatherCode, reading.isDay.value_or(true));
        tip += "Current Conditions: " + weather_code_words(*reading.weatherCode) + "\r\n";
    }
    if (reading.temperature) {
        // A missing apparent temperature shows as "?", so the brackets keep their two values:
        // "City, ST [72°/?]".
        display.text = std::string(place) + " [" + whole_degrees(*reading.temperature) + kDegree + "/" +
                       (reading.apparentTemperature ? whole_degrees(*reading.apparentTemperature) : std::string("?")) +
                       kDegree + "]";
        tip += "Temp: " + whole_degrees(*reading.temperature) + kDegree + "F\r\n";  // one unit style: 72°F
    } else {
        display.text = std::string(place);
        tip += "No temperature in the last reading\r\n";
    }
    if (reading.apparentTemperature)
        tip += "Feels Like: " + whole_degrees(*reading.apparentTemperature) + kDegree + "F\r\n";
    if (reading.uvIndex) tip += "UV Index: " + uv_text(*reading.uvIndex) + "\r\n";
    if (const std::string today = forecast_line(reading); !today.empty()) tip += today + "\r\n";
    if (const std::optional<std::string> clock = reading_clock(reading.time))
        tip += "Reading of " + *clock + " (local time)\r\n";
    tip += kOpenMeteoAttribution;
    display.text = cut(std::move(display.text));
    display.tooltip = cut(std::move(tip));
    return display;
}

std::string forecast_line(const CurrentReading& reading) {
    std::string parts;
    // Puts the comma only between parts that are present: a high and a rain chance without a low
    // give "Today: high 78°F, rain 40%".
    const auto add = [&parts](const std::string& part) { parts += (parts.empty() ? "" : ", ") + part; };
    if (reading.todayHigh) add("high " + whole_degrees(*reading.todayHigh) + kDegree + "F");
    if (reading.todayLow) add("low " + whole_degrees(*reading.todayLow) + kDegree + "F");
    if (reading.rainChance) add("rain " + std::to_string(*reading.rainChance) + "%");
    return parts.empty() ? std::string() : "Today: " + parts;
}

std::string quota_notice(int chosenSeconds, int periodSeconds, std::size_t places) {
    // Equal periods need no notice. When quota_period_seconds lengthens a period it gives whole
    // minutes, so dividing the longer value by 60 loses nothing.
    if (periodSeconds <= chosenSeconds) return {};
    return "Asked every " + std::to_string(periodSeconds / 60) + " minutes, not " + std::to_string(chosenSeconds / 60) +
           ": more often, " + std::to_string(places) + " places would pass " + std::to_string(kMostCallsPerDay) +
           " calls a day (Open-Meteo counts each place as a call; its free use ends at 10,000 a day)";
}

std::string page_quota_notice(int chosenSeconds, int periodSeconds, std::size_t places) {
    if (periodSeconds <= chosenSeconds) return {};
    return std::to_string(places) + " places: asked every " + std::to_string(periodSeconds / 60) + " minutes, not " +
           std::to_string(chosenSeconds / 60) + ", to stay within Open-Meteo's free calls a day.";
}

std::string no_reading_notice(std::string_view nextTry) {
    return "Open-Meteo's answer held no current temperature; next try at " + std::string(nextTry);
}

std::string tooltip_with_notice(std::string_view shownTooltip, std::string_view notice) {
    // The notice is appended without looking for an earlier one, so `shownTooltip` must be the
    // text without a notice, or notices pile up with each failure.
    return cut(std::string(shownTooltip) + "\r\n\r\n" + std::string(notice));
}

std::string wait_notice(std::string_view nextTry) {
    return "Open-Meteo asked us to wait; next try at " + std::string(nextTry);
}

std::string retry_notice(std::string_view words, std::string_view nextTry) {
    std::string notice(words);
    // Only a to z is changed, whatever the locale; empty words or a leading digit stay as they
    // are.
    if (!notice.empty() && notice[0] >= 'a' && notice[0] <= 'z') notice[0] = static_cast<char>(notice[0] - 'a' + 'A');
    return notice + "; next try at " + std::string(nextTry);
}

std::string refused_notice(std::string_view words, std::string_view reason, std::string_view nextTry) {
    std::string words_with_reason(words);
    // The reason is joined before retry_notice runs, so only the first letter of the whole is
    // raised: "request refused" with "bad value" gives "Request refused: bad value; next try at
    // 10:42".
    if (!reason.empty()) words_with_reason += ": " + std::string(reason);
    return retry_notice(words_with_reason, nextTry);
}

std::string no_place_tooltip(std::string_view zipcode) {
    // A military code from an older file: the same words as the dialog's.
    if (is_military_zipcode(zipcode)) return cut(military_zipcode_words(zipcode));
    return cut("No place is known for the zipcode " + std::string(zipcode) + ", so no weather is asked for it.");
}
