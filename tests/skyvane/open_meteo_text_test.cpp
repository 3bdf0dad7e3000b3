/*
 * Checks the text made from a CurrentReading and the notices shown when asking fails or is slowed
 * down. plan_open_meteo_display turns a place name and a reading into a short text, an optional
 * bitmap id and a tooltip, using the same rounding and clock helpers that are tested here by
 * themselves. Missing values are left out or marked with a question mark, not shown as zero.
 * Strings are in Windows-1252, where the degree sign is the single byte B0, and tooltip lines end
 * in \r\n.
 */
#include <gtest/gtest.h>

#include "skyvane/open_meteo/open_meteo_text.h"

namespace {

// Leaves today's high, low and rain chance empty, so a test of the forecast has to set them
// itself. Without a time the field stays empty too.
CurrentReading reading(std::optional<double> temperature, std::optional<double> felt, std::optional<int> code,
                       std::optional<bool> day, std::optional<double> uv, const char* time = nullptr) {
    CurrentReading r;
    r.temperature = temperature;
    r.apparentTemperature = felt;
    r.weatherCode = code;
    r.isDay = day;
    r.uvIndex = uv;
    if (time != nullptr) r.time = time;
    return r;
}

}  // namespace

TEST(OpenMeteoText, FullReading) {
    const OpenMeteoDisplay d =
        plan_open_meteo_display("Springfield, IL", reading(71.6, 75.2, 2, true, 4.35, "2026-12-24T10:45"));
    EXPECT_EQ(d.text, "Springfield, IL [72\xB0/75\xB0]");
    EXPECT_EQ(d.bitmapId, 118);
    // The literals are split before "F" because F is a hex digit: "\xB0F" would be read as one
    // escape, not as a degree sign and a letter.
    EXPECT_EQ(d.tooltip,
              "Springfield, IL\r\n\r\nCurrent Conditions: Partly cloudy\r\nTemp: 72\xB0"
              "F\r\nFeels Like: 75\xB0"
              "F\r\n"
              "UV Index: 4.4\r\nReading of 10:45 (local time)\r\nWeather data by Open-Meteo.com (CC BY 4.0)");
}

TEST(OpenMeteoText, NegativeNightAndNulls) {
    const OpenMeteoDisplay d = plan_open_meteo_display("Akutan, AK", reading(-4.4, std::nullopt, 0, false, 0.0));
    // A missing felt temperature shows as "?" in the brackets, while the tooltip drops its line.
    // The UV index of 0.0 is a real value and keeps its line.
    EXPECT_EQ(d.text, "Akutan, AK [-4\xB0/?\xB0]");
    EXPECT_EQ(d.bitmapId, 114);
    EXPECT_EQ(d.tooltip,
              "Akutan, AK\r\n\r\nCurrent Conditions: Clear sky\r\nTemp: -4\xB0"
              "F\r\nUV Index: 0\r\n"
              "Weather data by Open-Meteo.com (CC BY 4.0)");
}

TEST(OpenMeteoText, NoTemperatureIsNeverZero) {
    const OpenMeteoDisplay d = plan_open_meteo_display(
        "Miami, FL", reading(std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt));
    // Without a temperature the brackets go as well, and there is no bitmap id, so callers must
    // test it before use. The tooltip still credits the source.
    EXPECT_EQ(d.text, "Miami, FL");
    EXPECT_FALSE(d.bitmapId);
    EXPECT_EQ(d.tooltip,
              "Miami, FL\r\n\r\nNo temperature in the last reading\r\nWeather data by Open-Meteo.com (CC BY 4.0)");
}

TEST(OpenMeteoText, UnknownCodeSaidInTheTooltip) {
    const OpenMeteoDisplay d = plan_open_meteo_display("Miami, FL", reading(80, 84, 42, true, std::nullopt));
    // An unknown code still gets a bitmap, and the tooltip carries the number.
    EXPECT_EQ(d.bitmapId, 101);
    EXPECT_NE(d.tooltip.find("Current Conditions: Unknown weather code 42\r\n"), std::string::npos);
}

TEST(OpenMeteoText, Numbers) {
    const struct {
        double value;
        const char* degrees;
    } cases[] = {{72.4, "72"}, {72.5, "73"}, {-0.4, "0"}, {-0.5, "-1"}, {-4.4, "-4"}, {0, "0"}, {105.9, "106"}};
    // Halves round away from zero, so 72.5 gives 73 and -0.5 gives -1. -0.4 must give "0" and not
    // "-0".
    for (const auto& c : cases) EXPECT_EQ(whole_degrees(c.value), c.degrees) << c.value;
    // The double nearest 4.35 lies slightly below it, so printing it directly with one decimal
    // would give 4.3. Whole results drop the decimal, which is why 0.04 gives "0".
    EXPECT_EQ(uv_text(4.35), "4.4");
    EXPECT_EQ(uv_text(7.0), "7");
    EXPECT_EQ(uv_text(0.04), "0");
    // The clock is cut from the text after the T, with no time zone conversion, and is given only
    // if it has digits.
    EXPECT_EQ(*reading_clock(std::string("2026-12-24T09:05")), "09:05");
    EXPECT_FALSE(reading_clock(std::string("2026-12-24")));
    EXPECT_FALSE(reading_clock(std::string("2026-12-24Tab:cd")));
    EXPECT_FALSE(reading_clock(std::nullopt));
}

TEST(OpenMeteoText, Notices) {
    EXPECT_EQ(wait_notice("10:42"), "Open-Meteo asked us to wait; next try at 10:42");
    // The cause starts the sentence, so its first letter is raised; a cause that already has a
    // capital is unchanged.
    EXPECT_EQ(retry_notice("no answer for 10 s", "10:42"), "No answer for 10 s; next try at 10:42");
    EXPECT_EQ(retry_notice("Open-Meteo answered 503 Service Unavailable", "10:42"),
              "Open-Meteo answered 503 Service Unavailable; next try at 10:42");
    EXPECT_EQ(refused_notice("Open-Meteo answered 400 Bad Request", "Parameter 'x' is invalid", "10:57"),
              "Open-Meteo answered 400 Bad Request: Parameter 'x' is invalid; next try at 10:57");
    // An empty reason also drops the colon before it.
    EXPECT_EQ(refused_notice("Open-Meteo answered 404 Not Found", "", "10:57"),
              "Open-Meteo answered 404 Not Found; next try at 10:57");
    EXPECT_EQ(tooltip_with_notice("Miami, FL", "n"), "Miami, FL\r\n\r\nn");
    EXPECT_EQ(no_place_tooltip("99999"), "No place is known for the zipcode 99999, so no weather is asked for it.");
    EXPECT_EQ(no_place_tooltip("09001"), "09001 is a military mail code, not a place: it has no weather.");
}

TEST(OpenMeteoText, TodaysForecastInTheTooltip) {
    CurrentReading r = reading(71.6, 75.2, 2, true, 4.35, "2026-12-24T10:45");
    r.todayHigh = 78.4;
    r.todayLow = 60.5;
    r.rainChance = 40;
    // The forecast rounds like the current temperature: 78.4 gives 78 and 60.5 gives 61.
    EXPECT_EQ(forecast_line(r),
              "Today: high 78\xB0"
              "F, low 61\xB0"
              "F, rain 40%");
    EXPECT_NE(plan_open_meteo_display("Springfield, IL", r)
                  .tooltip.find("\r\nToday: high 78\xB0"
                                "F, low 61\xB0"
                                "F, rain 40%\r\n"),
              std::string::npos);
    // Each missing part takes its comma with it, so the line does not end in a dangling separator.
    r.todayLow.reset();
    r.rainChance.reset();
    EXPECT_EQ(forecast_line(r),
              "Today: high 78\xB0"
              "F");
    EXPECT_EQ(forecast_line(reading(71.6, 75.2, 2, true, 4.35, "2026-12-24T10:45")), "");
}

TEST(OpenMeteoText, LongerPeriodSaidAndWhy) {
    // The arguments are the chosen period, the period in use and the number of places. Equal
    // periods mean nothing was lengthened, so there is nothing to say.
    EXPECT_EQ(quota_notice(900, 900, 83), "");
    EXPECT_EQ(quota_notice(900, 960, 84),
              "Asked every 16 minutes, not 15: more often, 84 places would pass 8000 calls a day (Open-Meteo counts "
              "each place as a call; its free use ends at 10,000 a day)");
    EXPECT_EQ(page_quota_notice(900, 960, 84),
              "84 places: asked every 16 minutes, not 15, to stay within Open-Meteo's free calls a day.");
}
