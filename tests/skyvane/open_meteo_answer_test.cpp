/*
 * Feeds JSON bodies to read_open_meteo_answer together with the number of places asked for, and
 * checks whether the result is Readings, Error or Unreadable. Readings hold one entry per place in
 * the order of the body, and their values are optional: a null, missing or mistyped value leaves
 * its own field empty and spoils nothing else. A wrong number of places, a broken shape or an
 * unknown temperature unit makes the whole answer Unreadable. Tests assert the kind or size before
 * they go on to the values.
 */
#include <gtest/gtest.h>

#include "skyvane/open_meteo/open_meteo_answer.h"

namespace {

// Open-Meteo's own shape for one place, trimmed to what the request asks.
const char* kOnePlace = R"({"latitude":39.8,"longitude":-89.65,"generationtime_ms":0.05,"utc_offset_seconds":-21600,
"timezone":"America/Chicago","timezone_abbreviation":"CST","elevation":180.0,
"current_units":{"time":"iso8601","interval":"seconds","temperature_2m":"°F","apparent_temperature":"°F",
"weather_code":"wmo code","is_day":"","uv_index":""},
"current":{"time":"2026-12-24T10:45","interval":900,"temperature_2m":71.6,"apparent_temperature":75.2,
"weather_code":2,"is_day":1,"uv_index":4.35}})";

}  // namespace

TEST(OpenMeteoAnswer, OnePlace) {
    const OpenMeteoAnswer a = read_open_meteo_answer(kOnePlace, 1);
    // ASSERT rather than EXPECT: the lines below index readings and dereference optionals, which
    // is undefined when they are empty, so the test has to stop here on failure.
    ASSERT_EQ(a.kind, OpenMeteoAnswer::Kind::Readings);
    ASSERT_EQ(a.readings.size(), 1u);
    const CurrentReading& r = a.readings[0];
    EXPECT_DOUBLE_EQ(*r.temperature, 71.6);
    EXPECT_DOUBLE_EQ(*r.apparentTemperature, 75.2);
    EXPECT_EQ(*r.weatherCode, 2);
    EXPECT_EQ(*r.isDay, true);
    EXPECT_DOUBLE_EQ(*r.uvIndex, 4.35);
    EXPECT_EQ(*r.time, "2026-12-24T10:45");
}

TEST(OpenMeteoAnswer, SeveralPlacesInOrderWithNulls) {
    // The four entries are a reading with two nulls, a block of nulls, a null block and an object
    // without a block. The last three must still take up a slot, or later readings would slide to
    // the wrong place.
    const char* body = R"([{"current":{"time":"2026-12-24T23:00","temperature_2m":-4.4,"apparent_temperature":null,
"weather_code":71,"is_day":0,"uv_index":null}},
{"current":{"temperature_2m":null,"apparent_temperature":null,"weather_code":null,"is_day":null,"uv_index":null}},
{"current":null},{}])";
    const OpenMeteoAnswer a = read_open_meteo_answer(body, 4);
    ASSERT_EQ(a.kind, OpenMeteoAnswer::Kind::Readings);
    ASSERT_EQ(a.readings.size(), 4u);
    EXPECT_DOUBLE_EQ(*a.readings[0].temperature, -4.4);
    EXPECT_FALSE(a.readings[0].apparentTemperature);
    EXPECT_EQ(*a.readings[0].weatherCode, 71);
    EXPECT_EQ(*a.readings[0].isDay, false);
    EXPECT_FALSE(a.readings[0].uvIndex);
    // Starts at 1 because only entry 0 carries values; the index is printed so that a failure
    // tells which form of absence was misread.
    for (std::size_t i = 1; i < 4; ++i) {
        const CurrentReading& r = a.readings[i];
        EXPECT_FALSE(r.temperature || r.apparentTemperature || r.weatherCode || r.isDay || r.uvIndex || r.time) << i;
    }
}

TEST(OpenMeteoAnswer, ErrorObject) {
    // Two places are asked for, yet a single object comes back: the error has to be recognised
    // before the number of places is compared, or this would end as Unreadable and lose the
    // reason.
    const OpenMeteoAnswer a =
        read_open_meteo_answer(R"({"error":true,"reason":"Latitude must be in range of -90 to 90°. Given: 91.0."})", 2);
    EXPECT_EQ(a.kind, OpenMeteoAnswer::Kind::Error);
    // In the tooltips' Windows-1252.
    EXPECT_EQ(a.reason, "Latitude must be in range of -90 to 90\xB0. Given: 91.0.");
    // The C++ literal holds a JSON \n escape, so the parsed reason contains a real line break. It
    // comes out as a space, which keeps the reason on one line, and the euro sign comes out as a
    // question mark.
    EXPECT_EQ(read_open_meteo_answer("{\"error\":true,\"reason\":\"\u20ac 5\\nx\"}", 1).reason, "? 5 x");
    EXPECT_EQ(read_open_meteo_answer(R"({"error":true})", 1).reason, "no reason given");
    // "error": false is no error.
    EXPECT_EQ(read_open_meteo_answer(R"({"error":false,"current":{}})", 1).kind, OpenMeteoAnswer::Kind::Readings);
}

TEST(OpenMeteoAnswer, WrongTypesAreAbsent) {
    // Each value is valid JSON but unfit for its field: a number in quotes, a boolean as a
    // temperature, a fractional code, a day flag other than 0 or 1, an array, and a number as the
    // time. None is coerced, so "72" does not become 72.
    const OpenMeteoAnswer a = read_open_meteo_answer(
        R"({"current":{"temperature_2m":"72","apparent_temperature":true,"weather_code":2.5,"is_day":7,
"uv_index":[1],"time":5}})",
        1);
    ASSERT_EQ(a.kind, OpenMeteoAnswer::Kind::Readings);
    const CurrentReading& r = a.readings[0];
    EXPECT_FALSE(r.temperature || r.apparentTemperature || r.weatherCode || r.isDay || r.uvIndex || r.time);
    // 1e300 fits a double, so it is not the parser that drops it: the temperature is also held to
    // a range.
    EXPECT_FALSE(read_open_meteo_answer(R"({"current":{"temperature_2m":1e300}})", 1).readings[0].temperature);
}

TEST(OpenMeteoAnswer, UnreadableShapes) {
    // The same {"current":{}} is accepted for one place in the error test above, so its row with 2
    // fails on the count alone.
    const struct {
        const char* body;
        std::size_t places;
    } cases[] = {
        {"", 1},
        {"not json", 1},
        {R"({"current":{)", 1},
        {R"([{"current":{}}])", 2},                 // fewer places than asked
        {R"([{"current":{}},{"current":{}}])", 1},  // more
        {R"({"current":{}})", 2},                   // one object for two places
        {R"([{"current":{}},7])", 2},               // a place that is no object
        {"42", 1},
        {R"("text")", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(read_open_meteo_answer(c.body, c.places).kind, OpenMeteoAnswer::Kind::Unreadable);
    }
    // A NUL inside the body is no JSON.
    EXPECT_EQ(read_open_meteo_answer(std::string_view("{\"current\":{}}\0", 15), 1).kind,
              OpenMeteoAnswer::Kind::Unreadable);
}

TEST(OpenMeteoAnswer, DeepNestingIsNoTree) {
    // A parser or destructor that recursed once per bracket could run out of stack at 100,000
    // levels; the reader has to return normally instead.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_EQ(read_open_meteo_answer(deep, 1).kind, OpenMeteoAnswer::Kind::Unreadable);
    // Here the nesting sits under a key the reader does not use, after a good temperature. It must
    // be passed over without losing the reading next to it.
    const std::string deepInside =
        R"({"current":{"temperature_2m":5,"x":)" + std::string(50000, '[') + std::string(50000, ']') + "}}";
    const OpenMeteoAnswer a = read_open_meteo_answer(deepInside, 1);
    ASSERT_EQ(a.kind, OpenMeteoAnswer::Kind::Readings);
    EXPECT_DOUBLE_EQ(*a.readings[0].temperature, 5);
}

TEST(OpenMeteoAnswer, TodaysForecastFromTheDailyBlock) {
    const char* body = R"({"current_units":{"temperature_2m":"°F"},"current":{"temperature_2m":71.6},
"daily_units":{"time":"iso8601","temperature_2m_max":"°F","temperature_2m_min":"°F","precipitation_probability_max":"%"},
"daily":{"time":["2026-12-24"],"temperature_2m_max":[78.3],"temperature_2m_min":[61.0],"precipitation_probability_max":[40]}})";
    // The daily values arrive as arrays with one element per day; with a single day in the body,
    // the first element is today's.
    const OpenMeteoAnswer a = read_open_meteo_answer(body, 1);
    ASSERT_EQ(a.kind, OpenMeteoAnswer::Kind::Readings);
    const CurrentReading& r = a.readings[0];
    EXPECT_DOUBLE_EQ(*r.todayHigh, 78.3);
    EXPECT_DOUBLE_EQ(*r.todayLow, 61.0);
    EXPECT_EQ(*r.rainChance, 40);
    // Nulls and empty days give nothing, never a zero.
    const OpenMeteoAnswer nulls = read_open_meteo_answer(
        R"({"daily":{"temperature_2m_max":[null],"temperature_2m_min":[],"precipitation_probability_max":[null]}})", 1);
    // The body has no "current" block at all and still yields one reading, so index 0 exists.
    EXPECT_FALSE(nulls.readings[0].todayHigh || nulls.readings[0].todayLow || nulls.readings[0].rainChance);
}

TEST(OpenMeteoAnswer, UnitsConvertedOrRefused) {
    // Celsius is turned into Fahrenheit by value * 9 / 5 + 32: 22 gives 71.6, 30 gives 86 and 0
    // gives 32, while -40 is the same on both scales. The checks allow 1e-9 because the arithmetic
    // may round.
    const OpenMeteoAnswer celsius = read_open_meteo_answer(
        R"({"current_units":{"temperature_2m":"°C","apparent_temperature":"°C"},
"current":{"temperature_2m":22.0,"apparent_temperature":-40.0},
"daily_units":{"temperature_2m_max":"°C","temperature_2m_min":"°C"},
"daily":{"temperature_2m_max":[30.0],"temperature_2m_min":[0.0]}})",
        1);
    ASSERT_EQ(celsius.kind, OpenMeteoAnswer::Kind::Readings);
    EXPECT_NEAR(*celsius.readings[0].temperature, 71.6, 1e-9);
    EXPECT_NEAR(*celsius.readings[0].apparentTemperature, -40.0, 1e-9);
    EXPECT_NEAR(*celsius.readings[0].todayHigh, 86.0, 1e-9);
    EXPECT_NEAR(*celsius.readings[0].todayLow, 32.0, 1e-9);
    // A unit we cannot show is refused, not shown as Fahrenheit.
    for (const char* body : {R"({"current_units":{"temperature_2m":"K"},"current":{"temperature_2m":295.0}})",
                             R"([{"current":{"temperature_2m":1}},{"daily_units":{"temperature_2m_min":"K"}}])"}) {
        // The first character tells the two-place array from the single object. In the array only
        // the second place names kelvin, and it has no daily values, yet the unit alone refuses
        // the whole answer.
        const OpenMeteoAnswer kelvin = read_open_meteo_answer(body, body[0] == '[' ? 2 : 1);
        EXPECT_EQ(kelvin.kind, OpenMeteoAnswer::Kind::Unreadable) << body;
        EXPECT_EQ(kelvin.reason, "the answer gives temperatures in a unit other than F or C") << body;
    }
}

TEST(OpenMeteoAnswer, ReadingWithoutTemperatureIsNotUsable) {
    const OpenMeteoAnswer a = read_open_meteo_answer(
        R"([{"current":{"temperature_2m":null,"weather_code":3}},{},{"current":{"temperature_2m":0}}])", 3);
    // The first place has a weather code but no temperature: the code does not make up for it.
    ASSERT_EQ(a.readings.size(), 3u);
    EXPECT_FALSE(reading_usable(a.readings[0]));
    EXPECT_FALSE(reading_usable(a.readings[1]));
    EXPECT_TRUE(reading_usable(a.readings[2]));  // 0 °F is a temperature
}
