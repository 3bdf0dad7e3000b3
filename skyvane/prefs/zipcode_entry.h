// What the "Add a zipcode..." dialog makes of the text typed into it: the
// zipcode to watch, or the words that refuse it. Each source has its rule:
// the weather service takes any text that begins with a non-zero number,
// whole; Open-Meteo is asked by coordinates, so it takes only a zipcode the
// table holds, without the blanks around it. Pure.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "skyvane/locations/weather_source.h"

struct ZipcodeEntryVerdict {
    std::string zipcode;  // the text to watch, when accepted
    std::string refusal;  // the message box's text; empty when accepted
    bool accepted() const { return refusal.empty(); }
};

// `isListed` tells whether a zipcode is watched already (asked with the text
// as it will be kept, so after the trimming).
ZipcodeEntryVerdict check_zipcode_entry(std::string_view text, WeatherSource source,
                                        const std::function<bool(const std::string&)>& isListed);
