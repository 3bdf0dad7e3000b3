// Reading Open-Meteo's answer to a current-conditions request: one object for
// one place, an array in the request's order for several, every value
// possibly null, or the error object {"error": true, "reason": "..."}. The
// temperatures come in the unit the answer's units blocks name: Fahrenheit
// as asked, Celsius converted, any other unit refused. Pure: the JSON is read
// by nlohmann-json, with exceptions off.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The current values of one place; each absent when the answer gave null,
// left it out or gave something other than a number.
struct CurrentReading {
    std::optional<double> temperature;          // temperature_2m, °F
    std::optional<double> apparentTemperature;  // apparent_temperature, °F
    std::optional<int> weatherCode;             // weather_code, WMO
    std::optional<bool> isDay;                  // is_day
    std::optional<double> uvIndex;              // uv_index
    std::optional<std::string> time;            // current.time, the place's local time "2026-12-24T10:45"
    // Today's forecast from the daily block (its first day).
    std::optional<double> todayHigh;  // temperature_2m_max, °F
    std::optional<double> todayLow;   // temperature_2m_min, °F
    std::optional<int> rainChance;    // precipitation_probability_max, %
};

// Whether a reading can be shown: it holds the current temperature. One
// without (no current block, or null values) keeps the last conditions.
bool reading_usable(const CurrentReading& reading);

struct OpenMeteoAnswer {
    enum class Kind {
        Readings,    // one reading per place asked, in order
        Error,       // Open-Meteo's error object; `reason` says why
        Unreadable,  // not JSON, or not the shape asked for; `reason` says how
    };
    Kind kind = Kind::Unreadable;
    std::vector<CurrentReading> readings;
    // Error: the server's reason in Windows-1252 (what the tooltips use),
    // at most 200 bytes; Unreadable: our words.
    std::string reason;
};

// The answer to a request for `places` places (1 or more).
OpenMeteoAnswer read_open_meteo_answer(std::string_view body, std::size_t places);
