/*
 * Checks the wording and the bitmap shown for a location, from normal conditions to failures of
 * the weather service. A location and a conditions record go through plan_conditions_display,
 * which yields the kind of display, a short text, a tooltip, a bitmap and perhaps a warning. Other
 * tests cover how a record is merged into a location and read back, and the tooltips for a service
 * that fails or does not know the zipcode. Most tests start from the same complete sample and
 * remove or change single fields, so a difference in the output comes from that field.
 */
#include <gtest/gtest.h>

#include "skyvane/locations/weather_location.h"
#include "skyvane/service/conditions_text.h"

namespace {

WeatherLocation springfield() {
    WeatherLocation l;
    l.zipcode = "62701";
    l.cityName = "Springfield";
    l.stateCode = "IL";
    return l;
}

// A complete record whose symbol is in the table; the tests copy it and reset or replace what they
// are about.
ConditionsRecord sunny() {
    ConditionsRecord r;
    r.temperature = "72";
    r.feelsLike = "75";
    r.weatherText = "Sunny";
    r.weatherSym = "1";
    r.uvIndex = "5";
    return r;
}

ConditionsDisplay plan(const WeatherLocation& l, const ConditionsRecord& r) {
    // The zipcode is passed separately as the name to show when the location has no city; the
    // address ends up in the warning text.
    return plan_conditions_display(l, r, l.zipcode, "feedback@ondravex.test");
}

}  // namespace

TEST(ConditionsText, FullConditions) {
    const ConditionsDisplay d = plan(springfield(), sunny());
    EXPECT_EQ(d.kind, ConditionsDisplay::Kind::Conditions);
    // \xB0 is the degree sign as a single byte of the Windows ANSI code page, not UTF-8. The
    // literal is followed by a slash or a bracket, which cannot be read as a further hex digit of
    // the escape.
    EXPECT_EQ(d.text, "Springfield, IL [72\xB0/75\xB0]");
    EXPECT_EQ(d.tooltip,
              "Springfield, IL\r\n\r\nCurrent Conditions: Sunny\r\nTemp: 72F\r\nFeels Like: 75F\r\nUV Index: 5");
    EXPECT_EQ(d.bitmapId, 101);
    EXPECT_FALSE(d.warning.has_value());
}

TEST(ConditionsText, AbsentFields) {
    // An absent feels-like value leaves a question mark in the short text, where its place is
    // fixed, but drops its whole line from the tooltip.
    ConditionsRecord noFeels = sunny();
    noFeels.feelsLike.reset();
    // The UV line comes last and has no line break of its own, so without it the tooltip ends in
    // the break that follows the Feels Like line.
    ConditionsRecord noUv = sunny();
    noUv.uvIndex.reset();
    ConditionsRecord noText = sunny();
    noText.weatherText.reset();
    // Symbol 15 has bitmap 126 in the table below, yet 101 is expected here: without a weather
    // text the symbol is not looked up.
    noText.weatherSym = "15";
    const struct {
        ConditionsRecord record;
        const char* text;
        const char* tooltip;
        int bitmap;
    } cases[] = {
        {noFeels, "Springfield, IL [72\xB0/?\xB0]",
         "Springfield, IL\r\n\r\nCurrent Conditions: Sunny\r\nTemp: 72F\r\nUV Index: 5", 101},
        {noUv, "Springfield, IL [72\xB0/75\xB0]",
         "Springfield, IL\r\n\r\nCurrent Conditions: Sunny\r\nTemp: 72F\r\nFeels Like: 75F\r\n", 101},
        {noText, "Springfield, IL [72\xB0/75\xB0]",
         "Springfield, IL\r\n\r\nTemp: 72F\r\nFeels Like: 75F\r\nUV Index: 5", 101},
    };
    for (const auto& c : cases) {
        const ConditionsDisplay d = plan(springfield(), c.record);
        EXPECT_EQ(d.text, c.text);
        EXPECT_EQ(d.tooltip, c.tooltip);
        EXPECT_EQ(d.bitmapId, c.bitmap);
        EXPECT_FALSE(d.warning.has_value());
    }
}

TEST(ConditionsText, SymbolTable) {
    // Symbols are read as leading decimal numbers: blanks in front and letters behind are skipped,
    // so " 12abc" counts as 12, and "007" as 7.
    const struct {
        const char* symbol;
        int bitmap;
    } cases[] = {
        {"1", 101},  {"2", 101},  {"3", 118},  {"6", 116},  {"7", 115},  {"8", 115},  {"11", 115},     {"12", 121},
        {"15", 126}, {"18", 120}, {"33", 114}, {"34", 114}, {"35", 119}, {"38", 117}, {" 12abc", 121}, {"007", 115},
    };
    for (const auto& c : cases) {
        ConditionsRecord r = sunny();
        r.weatherSym = c.symbol;
        const ConditionsDisplay d = plan(springfield(), r);
        EXPECT_EQ(d.bitmapId, c.bitmap) << c.symbol;
        EXPECT_FALSE(d.warning.has_value()) << c.symbol;
    }
}

TEST(ConditionsText, UnrecognizedSymbolWarns) {
    // Gaps in the table, zero, a negative number, no number at all, and one too large for an int,
    // which must not wrap round to a known symbol. They all fall back to bitmap 101, the one for
    // symbol 1, so only the warning tells them apart from real sunshine.
    for (const char* symbol : {"4", "5", "13", "22", "36", "0", "x", "-1", "99999999999"}) {
        ConditionsRecord r = sunny();
        r.weatherText = "Hazy Sunshine";
        r.weatherSym = symbol;
        const ConditionsDisplay d = plan(springfield(), r);
        EXPECT_EQ(d.bitmapId, 101) << symbol;
        // Stops the test before the next check dereferences an empty optional.
        ASSERT_TRUE(d.warning.has_value()) << symbol;
        EXPECT_EQ(*d.warning, std::string("Please e-mail Ondravex (feedback@ondravex.test) and tell them that "
                                          "Hazy Sunshine is ") +
                                  symbol);
        // The symbol is kept as the text received, not as the number parsed from it, so "x" and
        // "99999999999" come back unchanged.
        EXPECT_EQ(d.unknownSymbol, symbol);
        // The entry says so itself, below the conditions.
        EXPECT_EQ(d.tooltip, std::string("Springfield, IL\r\n\r\nCurrent Conditions: Hazy Sunshine\r\nTemp: 72F\r\n"
                                         "Feels Like: 75F\r\nUV Index: 5\r\nThe plug-in does not know these "
                                         "conditions (weather symbol ") +
                                 symbol + ").");
    }
    // Without the UV line the tooltip already ends in a line break, so the note must follow
    // directly; adding another break would leave an empty line.
    ConditionsRecord noUv = sunny();
    noUv.weatherSym = "4";
    noUv.uvIndex.reset();
    EXPECT_EQ(plan(springfield(), noUv).tooltip,
              "Springfield, IL\r\n\r\nCurrent Conditions: Sunny\r\nTemp: 72F\r\nFeels Like: 75F\r\n"
              "The plug-in does not know these conditions (weather symbol 4).");
}

TEST(ConditionsText, TextWithoutSymbolShowsTheSunQuietly) {
    ConditionsRecord r = sunny();
    // An absent symbol differs from an unknown one: there is nothing to report, so the same
    // fallback bitmap comes without a warning.
    r.weatherSym.reset();
    const ConditionsDisplay d = plan(springfield(), r);
    EXPECT_EQ(d.bitmapId, 101);
    EXPECT_FALSE(d.warning.has_value());
}

TEST(ConditionsText, CityOnlyAndNothing) {
    // The temperature decides whether conditions are shown. A weather text alone leaves only the
    // city, and the tooltip does not mention "Cloudy".
    ConditionsRecord textOnly;
    textOnly.weatherText = "Cloudy";
    const ConditionsDisplay city = plan(springfield(), textOnly);
    EXPECT_EQ(city.kind, ConditionsDisplay::Kind::CityOnly);
    EXPECT_EQ(city.text, "Springfield, IL");
    EXPECT_EQ(city.tooltip, "Springfield, IL");

    WeatherLocation noState = springfield();
    // The place needs both city and state, so with one missing and no temperature nothing remains
    // to show.
    noState.stateCode.reset();
    EXPECT_EQ(plan(noState, textOnly).kind, ConditionsDisplay::Kind::Nothing);
}

TEST(ConditionsText, TemperatureBeforeTheCityIsShownAtTheZipcode) {
    WeatherLocation l;
    l.zipcode = "02134";
    const ConditionsDisplay d = plan(l, sunny());
    EXPECT_EQ(d.text, "02134 [72\xB0/75\xB0]");
    // A search backwards from position 0 can only match at the start, so this tests for a prefix.
    EXPECT_EQ(d.tooltip.rfind("02134\r\n\r\n", 0), 0u);
}

TEST(ConditionsText, TextsAreCutToTheirBuffer) {
    ConditionsRecord r = sunny();
    // Longer than the limit by itself, so the tooltip and the warning, which both quote it, must
    // each be cut.
    r.weatherText = std::string(5000, 'w');
    r.weatherSym = "4";
    const ConditionsDisplay d = plan(springfield(), r);
    EXPECT_EQ(d.tooltip.size(), kMaxDisplayText);
    EXPECT_EQ(d.warning->size(), kMaxDisplayText);
}

TEST(ConditionsText, PresentFieldsAreStored) {
    WeatherLocation l = springfield();
    l.uvIndex = "3";
    ConditionsRecord r;
    r.temperature = "60";
    r.weatherText = "Fog";
    // Only fields present in the record overwrite the location: the UV index of 3 survives, and
    // the feels-like value stays absent.
    store_conditions(l, r);
    EXPECT_EQ(l.temperature, "60");
    EXPECT_EQ(l.weatherText, "Fog");
    EXPECT_EQ(l.uvIndex, "3");
    EXPECT_FALSE(l.feelsLike.has_value());
}

TEST(ConditionsText, FailureTooltips) {
    FailureNotice down;
    down.place = "Springfield, IL";
    down.words = "the weather service refused the connection";
    // Hour and minute, shown with two digits each as 09:05.
    down.since = {9, 5};
    EXPECT_EQ(failure_tooltip(down),
              "Springfield, IL\r\nUnreachable since 09:05: the weather service refused the connection.");

    FailureNotice busy = down;
    // The service answered, but not usefully, which changes the opening words from "Unreachable"
    // to "No usable answer"; the time since when stays the same.
    busy.unreachable = false;
    busy.words = "the weather service answered 503 Service Unavailable";
    // The optional parts each add their own block: the time of the next request, then the last
    // conditions under the time they were received.
    busy.askedAgainAt = ClockTime{10, 47};
    busy.conditionsAt = ClockTime{10, 37};
    busy.conditions = sunny();
    EXPECT_EQ(failure_tooltip(busy),
              "Springfield, IL\r\nNo usable answer since 09:05: the weather service answered 503 Service "
              "Unavailable.\r\nNot asked again before 10:47.\r\n\r\nConditions at 10:37:\r\n"
              "Current Conditions: Sunny\r\nTemp: 72F\r\nFeels Like: 75F\r\nUV Index: 5");

    // Nothing of conditions that never came.
    FailureNotice fresh = down;
    fresh.place = "62701";
    // A time without conditions must not produce an empty "Conditions at" block.
    fresh.conditionsAt = ClockTime{10, 37};
    EXPECT_EQ(failure_tooltip(fresh), "62701\r\nUnreachable since 09:05: the weather service refused the connection.");
    // The uncut tooltip would be 2033 characters: 32 before the words, 2000 of them and the full
    // stop. The check therefore needs kMaxDisplayText to be no larger than that.
    fresh.words = std::string(2000, 'x');
    EXPECT_EQ(failure_tooltip(fresh).size(), kMaxDisplayText);
}

TEST(ConditionsText, UnknownZipcodeTooltip) {
    EXPECT_EQ(unknown_zipcode_tooltip("99999"), "99999\r\nThe weather service does not know this zipcode.");
    // The reason is optional and goes in brackets before the full stop.
    EXPECT_EQ(unknown_zipcode_tooltip("99999", "it answered 404 Not Found"),
              "99999\r\nThe weather service does not know this zipcode (it answered 404 Not Found).");
}

TEST(ConditionsText, StoredConditionsAreTheLastOnes) {
    WeatherLocation l = springfield();
    store_conditions(l, sunny());
    // Goes the other way from store_conditions, so a stored record comes back with the same
    // values.
    const ConditionsRecord r = stored_conditions(l);
    EXPECT_EQ(r.temperature, "72");
    EXPECT_EQ(r.uvIndex, "5");
    EXPECT_EQ(clock_text({7, 3}), "07:03");
}
