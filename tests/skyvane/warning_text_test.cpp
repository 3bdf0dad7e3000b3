/*
 * Checks the way from a warning's end time as text to the words shown to the user, and the request
 * that asks for the warnings. parse_warning_time yields both the UTC moment and the clock time as
 * written, and the text functions compare the date of the end with the date of the current moment
 * in the warning's own offset. The lines made from warnings, or from a failed check, are then
 * placed into an existing tooltip. The request tests compare whole HTTP text, because the header
 * lines and their order are part of what is expected.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "skyvane/warnings/warning_request.h"
#include "skyvane/warnings/warning_text.h"

namespace {

// 2027-01-03 22:00 UTC: 4:00 PM in Springfield (CST, -06:00).
constexpr std::int64_t kNow = 1'799'013'600;

// A text that parse_warning_time cannot read leaves the warning without an end time, which the
// tests use for warnings shown without "until".
ActiveWarning warning(std::string event, const char* until) {
    return ActiveWarning{"id", std::move(event), WarningSeverity::Extreme, parse_warning_time(until)};
}

}  // namespace

TEST(WarningTime, ReadsTheServicesTimes) {
    struct Case {
        const char* text;
        bool reads;
        std::int64_t utc;
        int hour, minute;
    };
    // kNow is 22:00 UTC, so 105 minutes later is 23:45 UTC, the same moment as 17:45 at -06:00 or
    // 09:15 the next day at +09:30. The hour and minute expected are those written in the text,
    // not converted ones. Seconds may be left out, and a fraction of a second is dropped: 30.25
    // counts as 30.
    const Case cases[] = {
        {"2027-01-03T17:45:00-06:00", true, kNow + 105 * 60, 17, 45},
        {"2027-01-03T23:45:00+00:00", true, kNow + 105 * 60, 23, 45},
        {"2027-01-03T23:45:00Z", true, kNow + 105 * 60, 23, 45},
        {"2027-01-04T09:15:30.25+09:30", true, kNow + 105 * 60 + 30, 9, 15},
        {"2027-01-03T17:45-06:00", true, kNow + 105 * 60, 17, 45},
        {"2024-02-29T00:00:00+00:00", true, 1709164800, 0, 0},
        {"2027-01-03T17:45:00", false, 0, 0, 0},  // no offset: no moment
        {"2027-02-29T10:00:00Z", false, 0, 0, 0},
        {"2027-01-03 17:45:00Z", false, 0, 0, 0},
        {"2027-13-03T17:45:00Z", false, 0, 0, 0},
        {"2027-01-03T24:00:00Z", false, 0, 0, 0},
        {"2027-01-03T17:45:00-06:00x", false, 0, 0, 0},
        {"", false, 0, 0, 0},
        {"soon", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const std::optional<WarningTime> t = parse_warning_time(c.text);
        ASSERT_EQ(t.has_value(), c.reads) << c.text;
        // A refused text has no value, so the reads below must not be reached for it.
        if (!t) continue;
        EXPECT_EQ(t->utcSeconds, c.utc) << c.text;
        EXPECT_EQ(t->hour, c.hour) << c.text;
        EXPECT_EQ(t->minute, c.minute) << c.text;
    }
}

TEST(WarningText, ClockAndWeekday) {
    // Hours above 12 lose 12, as 17 becomes 5 PM, while hours 0 and 12 are both written as 12 and
    // differ only in AM and PM.
    EXPECT_EQ(clock_12h(17, 45), "5:45 PM");
    EXPECT_EQ(clock_12h(0, 5), "12:05 AM");
    EXPECT_EQ(clock_12h(12, 0), "12:00 PM");
    EXPECT_EQ(clock_12h(9, 30), "9:30 AM");
    EXPECT_STREQ(weekday_name(2027, 1, 3), "Sun");
    EXPECT_STREQ(weekday_name(1970, 1, 1), "Thu");
    EXPECT_STREQ(weekday_name(2024, 2, 29), "Thu");
}

TEST(WarningText, TheAlertAndTheLines) {
    // At -06:00 the current moment is 16:00 on the same date as the end, so the time stands
    // without a weekday.
    EXPECT_EQ(warning_alert_text("Springfield, IL", warning("Tornado Warning", "2027-01-03T17:45:00-06:00"), kNow),
              "Springfield, IL: Tornado Warning until 5:45 PM");
    // Another day there: its weekday.
    EXPECT_EQ(warning_line(warning("Winter Storm Warning", "2027-01-05T06:00:00-06:00"), kNow),
              "Winter Storm Warning until Tue 6:00 AM");
    // 4:00 PM CST is already Monday in Guam (+10:00).
    EXPECT_EQ(warning_line(warning("Typhoon Warning", "2027-01-04T09:00:00+10:00"), kNow),
              "Typhoon Warning until 9:00 AM");
    // Without a readable end time the line is the event name alone, with no dangling "until".
    EXPECT_EQ(warning_line(warning("Flood Warning", "never"), kNow), "Flood Warning");
    // In the alert text & and < of the place name become character references, while > stays as it
    // is.
    EXPECT_EQ(warning_alert_text("A&B <City>", warning("Flood Warning", ""), kNow), "A&amp;B &lt;City>: Flood Warning");
}

TEST(WarningText, TheTooltipListsTheWarningsAboveTheConditions) {
    // The empty second argument means that no check failed, so no failure line is added.
    // 2027-01-03 is a Sunday, so noon on the 4th is shown with Mon.
    const std::vector<std::string> lines =
        warning_tooltip_lines({warning("Tornado Warning", "2027-01-03T17:45:00-06:00"),
                               warning("Flood Warning", "2027-01-04T12:00:00-06:00")},
                              "", kNow);
    EXPECT_EQ(lines, (std::vector<std::string>{"Tornado Warning until 5:45 PM", "Flood Warning until Mon 12:00 PM"}));
    // The lines go in after the first blank line, below the place name, and get a blank line of
    // their own to part them from the conditions.
    EXPECT_EQ(tooltip_with_warnings("Springfield, IL\r\n\r\nTemp: 72F\r\nWeather data", lines),
              "Springfield, IL\r\n\r\nTornado Warning until 5:45 PM\r\nFlood Warning until Mon 12:00 PM\r\n\r\n"
              "Temp: 72F\r\nWeather data");
    // A tooltip without a blank line gets the warnings at its end, after a blank line.
    EXPECT_EQ(tooltip_with_warnings("Springfield, IL", {"Tornado Warning until 5:45 PM"}),
              "Springfield, IL\r\n\r\nTornado Warning until 5:45 PM");
    // With no lines to add, the tooltip comes back unchanged, without an extra blank line.
    EXPECT_EQ(tooltip_with_warnings("Springfield, IL\r\n\r\nTemp: 72F", {}), "Springfield, IL\r\n\r\nTemp: 72F");
    const std::string failure = warnings_failure_line("the Weather Service answered 503 Service Unavailable", "10:42");
    EXPECT_EQ(failure,
              "Weather warnings not checked: the Weather Service answered 503 Service Unavailable; next try at 10:42");
    // A failure is shown even when there are no warnings, so that an empty list is not taken for a
    // successful check.
    EXPECT_EQ(warning_tooltip_lines({}, failure, kNow), std::vector<std::string>{failure});
    // Cut to what the host holds.
    EXPECT_EQ(tooltip_with_warnings(std::string(2000, 'x') + "\r\n\r\ny", lines).size(), 1023u);
}

TEST(WarningRequest, TheRequestByteForByte) {
    const std::optional<OpenMeteoAddress> address = parse_alerts_url(kDefaultAlertsUrl);
    ASSERT_TRUE(address);
    // Coordinates are whole ten-thousandths of a degree: 398000 is written as 39.8000 and -896495
    // as -89.6495, with four decimals even when they are zeros.
    const Coordinates springfield{398000, -896495};
    EXPECT_EQ(warnings_target(*address, springfield), "/alerts/active?point=39.8000,-89.6495");
    EXPECT_EQ(warnings_user_agent("1.4.0", "feedback@ondravex.com"), "velmora-plugins/1.4.0 (feedback@ondravex.com)");
    EXPECT_EQ(warnings_request(*address, springfield, "velmora-plugins/1.4.0 (feedback@ondravex.com)"),
              "GET /alerts/active?point=39.8000,-89.6495 HTTP/1.1\r\n"
              "Host: api.weather.gov\r\n"
              "User-Agent: velmora-plugins/1.4.0 (feedback@ondravex.com)\r\n"
              "Accept: application/geo+json\r\n"
              "Accept-Encoding: identity\r\n"
              "Connection: close\r\n\r\n");
    const std::optional<OpenMeteoAddress> local = parse_alerts_url("https://localhost:8443/alerts/active");
    ASSERT_TRUE(local);
    // A port given in the address must appear in the Host line too, while the default address
    // above has none there. The search spans the end of the request line and the Host line, so it
    // also proves that they follow each other directly.
    EXPECT_NE(warnings_request(*local, {-143000, -1706950}, "x")
                  .find("?point=-14.3000,-170.6950 HTTP/1.1\r\n"
                        "Host: localhost:8443\r\n"),
              std::string::npos);
    // An address that already has a query is refused, since the request adds its own "?point=" to
    // the path.
    EXPECT_FALSE(parse_alerts_url("https://api.weather.gov/alerts/active?point=1,2"));
    EXPECT_FALSE(parse_alerts_url("ftp://api.weather.gov/alerts/active"));
}
