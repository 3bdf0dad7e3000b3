/*
 * Sorts weather codes into classes by number and derives the icon from the class. The words take
 * another path: an exact row of the table first, then a general word for the class, then the bare
 * number. A new table row therefore changes the words but not the icon, which follows
 * weather_class_of alone. Unknown codes still get an icon and a text, so callers need no error
 * path.
 */
#include "skyvane/open_meteo/wmo_weather_code.h"

#include "skyvane/resources/resource.h"

namespace {

struct CodeWords {
    int code;
    const char* words;
};

// The WMO interpretation of the codes a model reports.
const CodeWords kWords[] = {
    {0, "Clear sky"},
    {1, "Mainly clear"},
    {2, "Partly cloudy"},
    {3, "Overcast"},
    {45, "Fog"},
    {48, "Depositing rime fog"},
    {51, "Light drizzle"},
    {53, "Moderate drizzle"},
    {55, "Dense drizzle"},
    {56, "Light freezing drizzle"},
    {57, "Dense freezing drizzle"},
    {61, "Slight rain"},
    {63, "Moderate rain"},
    {65, "Heavy rain"},
    {66, "Light freezing rain"},
    {67, "Heavy freezing rain"},
    {71, "Slight snow fall"},
    {73, "Moderate snow fall"},
    {75, "Heavy snow fall"},
    {77, "Snow grains"},
    {80, "Slight rain showers"},
    {81, "Moderate rain showers"},
    {82, "Violent rain showers"},
    {85, "Slight snow showers"},
    {86, "Heavy snow showers"},
    {95, "Thunderstorm"},
    {96, "Thunderstorm with slight hail"},
    {99, "Thunderstorm with heavy hail"},
};

// Words for a code inside a class's range that the table does not name.
const char* class_words(WeatherClass kind) {
    switch (kind) {
    case WeatherClass::Rain: return "Rain";
    case WeatherClass::Showers: return "Rain showers";
    case WeatherClass::Snow: return "Snow";
    case WeatherClass::Lightning: return "Thunderstorm";
    case WeatherClass::Cloudy: return "Cloudy";
    // Clear, PartlyCloudy and Unknown end here. The codes of the first two all have rows in the
    // table, so in practice the null means Unknown and sends weather_code_words on to the number.
    default: return nullptr;
    }
}

}  // namespace

WeatherClass weather_class_of(int code) {
    if (code == 0 || code == 1) return WeatherClass::Clear;
    if (code == 2) return WeatherClass::PartlyCloudy;
    if (code == 3 || code == 45 || code == 48) return WeatherClass::Cloudy;
    // The whole range counts, freezing drizzle and unnamed codes such as 58 included.
    if (code >= 51 && code <= 67) return WeatherClass::Rain;
    if (code >= 80 && code <= 82) return WeatherClass::Showers;
    // Snow lies on both sides of the rain showers at 80 to 82, so it needs a range and two single
    // codes; 83 and 84 stay Unknown.
    if ((code >= 71 && code <= 77) || code == 85 || code == 86) return WeatherClass::Snow;
    if (code >= 95 && code <= 99) return WeatherClass::Lightning;
    return WeatherClass::Unknown;
}

int bitmap_for_weather_code(int code, bool isDay) {
    switch (weather_class_of(code)) {
    case WeatherClass::Clear: return isDay ? IDB_SUN : IDB_MOON;
    case WeatherClass::PartlyCloudy: return isDay ? IDB_SUN_SMALL_CLOUDS : IDB_MOON_SMALL_CLOUDS;
    case WeatherClass::Cloudy: return IDB_CLOUD;
    case WeatherClass::Rain: return IDB_RAIN;
    // By night showers share the plain rain icon, since the daytime one shows a sun.
    case WeatherClass::Showers: return isDay ? IDB_SUN_CLOUD_RAIN : IDB_RAIN;
    case WeatherClass::Snow: return IDB_SNOWFLAKE;
    case WeatherClass::Lightning: return IDB_STORM;
    // Each class has its own case and there is no default, so a compiler can warn when a new class
    // is left out.
    case WeatherClass::Unknown: break;
    }
    return IDB_SUN;
}

std::string weather_code_words(int code) {
    for (const CodeWords& w : kWords) {
        if (w.code == code) return w.words;
    }
    // Code 62 has no row but lies in the rain range, so it reads "Rain"; 42 has no class and falls
    // through to the number.
    if (const char* words = class_words(weather_class_of(code))) return words;
    return "Unknown weather code " + std::to_string(code);
}
