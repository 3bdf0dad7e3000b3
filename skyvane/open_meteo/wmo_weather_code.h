// The WMO weather interpretation codes Open-Meteo reports: the condition icon
// and the words for each. Pure.
#pragma once

#include <string>

// The icon class of a code; Unknown for a code outside the WMO table.
enum class WeatherClass { Clear, PartlyCloudy, Cloudy, Rain, Showers, Snow, Lightning, Unknown };

WeatherClass weather_class_of(int code);

// The bitmap id for a code by day or by night; the neutral icon (101, as for
// an unrecognised symbol of the weather service) for an unknown code.
int bitmap_for_weather_code(int code, bool isDay);

// The conditions in words, as the WMO table names them ("Partly cloudy",
// "Light drizzle"); "Unknown weather code 42" for a code outside it.
std::string weather_code_words(int code);
