// The times of a warning as the Weather Service writes them: ISO 8601 with
// the offset of the issuing office's time zone, "2027-01-03T17:45:00-06:00".
// Pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct WarningTime {
    std::int64_t utcSeconds = 0;  // seconds since 1970
    int offsetSeconds = 0;        // of the local time written, east positive
    // The local time as written.
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
};

// "YYYY-MM-DDTHH:MM[:SS[.fraction]]" then "Z" or "+HH:MM" / "-HH:MM";
// nothing for any other text or an impossible date.
std::optional<WarningTime> parse_warning_time(std::string_view text);

// "5:45 PM", "12:05 AM".
std::string clock_12h(int hour, int minute);

// "Sun" .. "Sat" of a local date.
const char* weekday_name(int year, int month, int day);

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t days_from_civil(int year, int month, int day);
