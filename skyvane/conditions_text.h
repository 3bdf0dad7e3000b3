// What a location's entry shows after a response: the texts, the condition
// icon chosen from the service's weather symbol, and the warning about a
// symbol we do not know. Pure: show_conditions carries the result to the host.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "weather_location.h"

// Every text built here fits a 1024-byte buffer: longer ones are cut.
constexpr std::size_t kMaxDisplayText = 1023;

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
};

// The display for `record` at `location`. The place is "City, ST" when both
// are known; a temperature that arrives before them is shown at the zipcode.
ConditionsDisplay plan_conditions_display(const WeatherLocation& location, const ConditionsRecord& record,
                                          std::string_view zipcode, std::string_view feedbackAddress);

// The fields present in `record` replace those of the location.
void store_conditions(WeatherLocation& location, const ConditionsRecord& record);

// The tooltip of a location whose service could not be reached:
// "The weather service could not be reached: " and the failure's words.
std::string unreachable_tooltip(std::string_view words);
