/*
 * Checks how a numeric WMO weather code becomes a bitmap number, which may differ by day and
 * night, and a short description. Codes are handled in groups, and a code outside them gets a
 * neutral bitmap and the class Unknown.
 */
#include <gtest/gtest.h>

#include "skyvane/open_meteo/wmo_weather_code.h"

TEST(WmoWeatherCode, IconsByDayAndNight) {
    // The codes lie mostly at the edges of the groups and in the gaps between them, where a wrong
    // bound would show: 67 is still rain, 68 is unknown. Showers use the rain bitmap at night,
    // 120, and their own, 121, by day.
    const struct {
        int code;
        int day;
        int night;
    } cases[] = {
        {0, 101, 114},  {1, 101, 114},                                   // sun, moon
        {2, 118, 119},                                                   // small clouds
        {3, 115, 115},  {45, 115, 115}, {48, 115, 115},                  // clouds
        {51, 120, 120}, {57, 120, 120}, {61, 120, 120}, {67, 120, 120},  // rain
        {80, 121, 120}, {82, 121, 120},                                  // showers
        {71, 124, 124}, {77, 124, 124}, {85, 124, 124}, {86, 124, 124},  // snow
        {95, 126, 126}, {96, 126, 126}, {99, 126, 126},                  // lightning
        {4, 101, 101},  {50, 101, 101}, {68, 101, 101}, {70, 101, 101},  // unknown: the neutral icon
        {78, 101, 101}, {83, 101, 101}, {87, 101, 101}, {100, 101, 101}, {-1, 101, 101},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(bitmap_for_weather_code(c.code, true), c.day);
        EXPECT_EQ(bitmap_for_weather_code(c.code, false), c.night);
    }
}

TEST(WmoWeatherCode, Words) {
    const struct {
        int code;
        const char* words;
    } cases[] = {
        {0, "Clear sky"},
        {1, "Mainly clear"},
        {2, "Partly cloudy"},
        {3, "Overcast"},
        {45, "Fog"},
        {51, "Light drizzle"},
        {65, "Heavy rain"},
        {75, "Heavy snow fall"},
        {81, "Moderate rain showers"},
        {95, "Thunderstorm"},
        {99, "Thunderstorm with heavy hail"},
        {52, "Rain"},
        {97, "Thunderstorm"},
        {42, "Unknown weather code 42"},
    };
    // A code inside a group but without words of its own falls back to the group's: 52 gives
    // "Rain" and 97 "Thunderstorm". An unknown code is quoted in the text.
    for (const auto& c : cases) EXPECT_EQ(weather_code_words(c.code), c.words) << c.code;
    EXPECT_EQ(weather_class_of(42), WeatherClass::Unknown);
}
