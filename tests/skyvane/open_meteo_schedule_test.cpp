/*
 * Drives OpenMeteoSchedule with times passed in as plain seconds, so a whole day runs without
 * waiting. watch sets the places, start_request hands out those that are due and marks a request
 * as running, and end_request or cancel_request must follow before another can start. How the
 * request ended decides when its places are due again: a period later after Answered or Refused,
 * or after a growing wait for BackOff. The last tests check the period that keeps many places
 * within the daily calls.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "skyvane/open_meteo/open_meteo_schedule.h"

namespace {

const Coordinates kA{398000, -896495};
const Coordinates kB{423535, -711329};
const Coordinates kC{407484, -739967};
constexpr std::int64_t kStart = 1'800'000'000;
constexpr int kPeriod = 15 * 60;

// start_request passes the due places to a callable that returns how many to take from the front;
// this one takes them all.
auto all() {
    return [](const std::vector<Coordinates>& due) { return due.size(); };
}

}  // namespace

TEST(OpenMeteoSchedule, PeriodFromTheSetting) {
    // The setting is in minutes and the result in seconds. Without a setting it is 15 minutes, and
    // anything under 10, zero and negatives included, is raised to 10.
    EXPECT_EQ(open_meteo_period_seconds(std::nullopt), 900);
    EXPECT_EQ(open_meteo_period_seconds(30), 1800);
    EXPECT_EQ(open_meteo_period_seconds(10), 600);
    EXPECT_EQ(open_meteo_period_seconds(9), 600);
    EXPECT_EQ(open_meteo_period_seconds(0), 600);
    EXPECT_EQ(open_meteo_period_seconds(-5), 600);
}

TEST(OpenMeteoSchedule, SharedCoordinatesAskedOnceEveryPeriod) {
    OpenMeteoSchedule s(kPeriod);
    // kA is given twice, as when two entries share a place, and must be asked only once.
    s.watch({kA, kB, kA}, kStart);
    EXPECT_EQ(s.seconds_until_due(kStart), 0);
    const std::vector<Coordinates> first = s.start_request(kStart, all());
    EXPECT_EQ(first, (std::vector<Coordinates>{kA, kB}));
    // One request at a time: nothing else starts while it runs.
    EXPECT_TRUE(s.start_request(kStart, all()).empty());
    s.end_request(kStart + 1, RequestEnd::Answered);
    // Asked again a period after the answer, not before.
    for (std::int64_t t = kStart + 1; t < kStart + 1 + kPeriod; t += 7) {
        // An empty result starts nothing, so no end_request is owed for these calls.
        ASSERT_TRUE(s.start_request(t, all()).empty()) << t - kStart;
    }
    // The period runs from the answer at kStart + 1, not from the moment the request was sent.
    EXPECT_EQ(s.seconds_until_due(kStart + 1), kPeriod);
    EXPECT_EQ(s.start_request(kStart + 1 + kPeriod, all()).size(), 2u);
}

TEST(OpenMeteoSchedule, NewPlaceDueAtOnceOthersKeepTheirTimes) {
    OpenMeteoSchedule s(kPeriod);
    s.watch({kA}, kStart);
    s.start_request(kStart, all());
    s.end_request(kStart, RequestEnd::Answered);
    s.watch({kA, kB}, kStart + 100);
    EXPECT_EQ(s.start_request(kStart + 100, all()), std::vector<Coordinates>{kB});
    s.end_request(kStart + 100, RequestEnd::Answered);
    // kA keeps the time set by its own answer, 900 s after kStart; watching again and the request
    // for kB leave it alone. kB is due at 1000 s.
    EXPECT_EQ(*s.next_ask(kA), kStart + kPeriod);
    EXPECT_EQ(*s.next_ask(kB), kStart + 100 + kPeriod);
    // A place no longer watched is forgotten.
    s.watch({kB}, kStart + 200);
    EXPECT_FALSE(s.next_ask(kA));
    s.watch({}, kStart + 300);
    // -1 means that nothing is watched, as distinct from 0, which means due now.
    EXPECT_EQ(s.seconds_until_due(kStart + 300), -1);
}

TEST(OpenMeteoSchedule, DuePlacesSplitIntoRequestsThatFit) {
    OpenMeteoSchedule s(kPeriod);
    s.watch({kA, kB, kC}, kStart);
    const auto two = [](const std::vector<Coordinates>& due) { return std::min<std::size_t>(2, due.size()); };
    EXPECT_EQ(s.start_request(kStart, two), (std::vector<Coordinates>{kA, kB}));
    s.end_request(kStart, RequestEnd::Answered);
    EXPECT_EQ(s.seconds_until_due(kStart), 0);  // the rest goes next
    // kC was due but left out of the first request, so it kept its old due time and goes out in
    // the same second.
    EXPECT_EQ(s.start_request(kStart, two), std::vector<Coordinates>{kC});
}

TEST(OpenMeteoSchedule, BackOffDoublesToAnHourAndHonoursRetryAfter) {
    OpenMeteoSchedule s(kPeriod);
    s.watch({kA}, kStart);
    // The step doubles from 60 s whatever Retry-After says, and the longer of the two is waited,
    // up to 3600 s. In the fourth row the step is 480 but 1000 is waited; in the fifth the step is
    // 960, doubled from 480 and not from 1000. After 1920 the step would be 3840 and is cut to
    // 3600.
    const struct {
        std::optional<int> retryAfter;
        int wait;
    } steps[] = {
        {std::nullopt, 60},
        {std::nullopt, 120},
        {std::nullopt, 240},
        {1000, 1000},  // longer than the step
        {30, 960},     // shorter: the step holds
        {std::nullopt, 1920},
        {std::nullopt, 3600},
        {std::nullopt, 3600},
        {99999, 3600},  // within the hour
    };
    std::int64_t now = kStart;
    for (const auto& step : steps) {
        ASSERT_EQ(s.start_request(now, all()).size(), 1u) << now - kStart;
        s.end_request(now, RequestEnd::BackOff, step.retryAfter);
        EXPECT_EQ(s.backoff_until(), now + step.wait);
        // One second early still gives nothing; the next round starts exactly at the end of the
        // wait and must succeed.
        EXPECT_TRUE(s.start_request(now + step.wait - 1, all()).empty());
        now += step.wait;
    }
    // An answer ends the back-off: the next one starts from a minute again.
    s.start_request(now, all());
    s.end_request(now, RequestEnd::Answered);
    EXPECT_EQ(s.backoff_until(), 0);
    // After an answer the place is due only a period later, so the clock has to move on before
    // another request can start.
    now += kPeriod;
    s.start_request(now, all());
    s.end_request(now, RequestEnd::BackOff, 60);
    EXPECT_EQ(s.backoff_until(), now + 60);
}

TEST(OpenMeteoSchedule, RefusedTriedAtTheNextPeriod) {
    OpenMeteoSchedule s(kPeriod);
    s.watch({kA}, kStart);
    s.start_request(kStart, all());
    // A refusal is timed like an answer: asking sooner is not tried, and no back-off begins.
    s.end_request(kStart, RequestEnd::Refused);
    EXPECT_EQ(s.backoff_until(), 0);
    EXPECT_EQ(*s.next_ask(kA), kStart + kPeriod);
}

TEST(OpenMeteoSchedule, FiftyZipcodesUnderAHundredRequestsADay) {
    OpenMeteoSchedule s(kPeriod);
    std::vector<Coordinates> fifty;
    for (int i = 0; i < 50; ++i) fifty.push_back({300000 + i, -900000 - i});
    int requests = 0;
    s.watch(fifty, kStart);
    // Polled every 5 s with an answer after 1 s, the places fall due 901 s after a request and go
    // out at 905 s. That makes 96 requests in the day.
    for (std::int64_t t = kStart; t < kStart + 24 * 3600; t += 5) {
        if (s.start_request(t, all()).empty()) continue;
        ++requests;
        s.end_request(t + 1, RequestEnd::Answered);
    }
    EXPECT_LE(requests, 96);
}

TEST(OpenMeteoSchedule, ACancelledRequestAsksAgainAtOnce) {
    OpenMeteoSchedule s(kPeriod);
    s.watch({kA}, kStart);
    ASSERT_EQ(s.start_request(kStart, all()).size(), 1u);
    s.cancel_request();
    EXPECT_FALSE(s.running());
    EXPECT_EQ(s.backoff_until(), 0);
    // Cancelling leaves the due time as it was, so the place goes out again without waiting for a
    // period.
    EXPECT_EQ(s.start_request(kStart + 1, all()), std::vector<Coordinates>{kA});
}

// Open-Meteo counts every place of a request as one call: the period grows
// with the places so that one user stays within 8,000 calls a day.
TEST(OpenMeteoSchedule, PeriodKeepsTheCallsADay) {
    // The period grows in whole minutes. 83 places at 15 minutes make 83 * 96 = 7968 calls, but 84
    // would make 8064, so they get 16 minutes and 84 * 90 = 7560. 100 places at 18 minutes land on
    // exactly 8000.
    const struct {
        std::size_t places;
        int minutes;
    } cases[] = {{1, 15}, {50, 15}, {83, 15}, {84, 16}, {100, 18}, {300, 56}};
    for (const auto& c : cases) {
        const int period = quota_period_seconds(15 * 60, c.places);
        EXPECT_EQ(period, c.minutes * 60) << c.places;
        // Rounded up, because a window of 24 hours can begin right at a request: 300 places every
        // 3360 s make 26 rounds, or 7800 calls.
        const std::int64_t rounds = (86400 + period - 1) / period;  // in any 24 hours
        EXPECT_LE(static_cast<std::int64_t>(c.places) * rounds, kMostCallsPerDay) << c.places;
    }
    EXPECT_EQ(quota_period_seconds(60 * 60, 300), 60 * 60);  // a longer choice stands
}

TEST(OpenMeteoSchedule, ThreeHundredPlacesAskedWithinTheCallsADay) {
    std::vector<Coordinates> places;
    for (int i = 0; i < 300; ++i) places.push_back({300000 + i, -900000 - i});
    OpenMeteoSchedule s(quota_period_seconds(15 * 60, places.size()));
    s.watch(places, kStart);
    std::int64_t calls = 0;
    // Requests of at most 100 places, as a long target would allow.
    for (std::int64_t t = kStart; t < kStart + 24 * 3600; t += 5) {
        const std::vector<Coordinates> asked = s.start_request(
            t, [](const std::vector<Coordinates>& due) { return std::min<std::size_t>(due.size(), 100); });
        if (asked.empty()) continue;
        // Places are counted, not requests: three requests of 100 cost 300 calls.
        calls += static_cast<std::int64_t>(asked.size());
        s.end_request(t + 1, RequestEnd::Answered);
    }
    EXPECT_LE(calls, kMostCallsPerDay);
    EXPECT_GE(calls, 7000);  // and still asked as often as that allows
}
