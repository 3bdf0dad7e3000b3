// What a location's entry shows after a response: the texts, the condition
// icon chosen from the service's weather symbol, and the warning about a
// symbol we do not know. Pure: show_conditions carries the result to the host.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "frame/list/list_entry.h"
#include "skyvane/service/service_place.h"

// The sun: the entry's first icon, and the icon whenever no symbol applies.
constexpr int kSunBitmap = 101;  // IDB_SUN

// The symbol's decimal value: leading blanks skipped, reading stops at the
// first non-digit, no digits give 0.
int read_weather_symbol(const char* text);

// The bitmap id for a weather symbol; 0 when the symbol is not in the table.
int bitmap_for_symbol(int symbol);

struct ConditionsDisplay {
    enum class Kind { Nothing, CityOnly, Conditions };
    Kind kind = Kind::Nothing;
    std::string text;
    std::string tooltip;
    int bitmapId = 0;                    // Conditions only
    std::optional<std::string> warning;  // text of the "Unrecognized Weather Pattern" box
    std::string unknownSymbol;           // the symbol it warns of, as received
};

// The display for `record` at `location`. The place is "City, ST" when both
// are known; a temperature that arrives before them is shown at the zipcode.
ConditionsDisplay plan_conditions_display(const ServicePlace& location, const ConditionsRecord& record,
                                          std::string_view zipcode, std::string_view feedbackAddress);

// The fields present in `record` replace those of the location.
void store_conditions(ServicePlace& location, const ConditionsRecord& record);

// A time of day as a tooltip shows it: "10:42".
struct ClockTime {
    int hour = 0;
    int minute = 0;
};
std::string clock_text(ClockTime time);

// What the tooltip of a location tells when its last attempt failed.
struct FailureNotice {
    std::string place;  // "City, ST", or the zipcode before the service named it
    // The service was not heard from (no connection, no answer in time), or
    // it answered and the answer could not be used.
    bool unreachable = true;
    std::string words;                      // the failure's words
    ClockTime since;                        // the first failure since the last answer shown
    std::optional<ClockTime> askedAgainAt;  // the service asked to wait until then
    // The conditions last shown on the entry and when they came.
    std::optional<ClockTime> conditionsAt;
    ConditionsRecord conditions;
};

// The place, then since when the service could not be reached (or gave no
// usable answer) and why, then the last conditions with their time:
//   Springfield, IL
//   Unreachable since 10:42: the weather service refused the connection.
//
//   Conditions at 10:37:
//   Current Conditions: Sunny ...
std::string failure_tooltip(const FailureNotice& notice);

// The tooltip of a zipcode the service does not know; `answered` gives the
// status words when the service said so with one ("it answered 404 Not Found").
std::string unknown_zipcode_tooltip(std::string_view zipcode, std::string_view answered = {});

// The conditions the location holds from the last answer that carried them.
ConditionsRecord stored_conditions(const ServicePlace& location);
