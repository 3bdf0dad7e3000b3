/*
 * Drives a WarningSchedule through watch, start_request and end_request or cancel_request, and
 * checks which point it hands out and when. Each call that depends on time is given it as an
 * argument, so the tests cover hours without waiting. A request that is started blocks further
 * ones until it is ended or cancelled, and the way it ended sets the next time for its point and,
 * after a back-off, for all points.
 */
#include <gtest/gtest.h>

#include "skyvane/warnings/warning_schedule.h"

namespace {

const Coordinates kA{398000, -896495};
const Coordinates kB{423535, -711329};
constexpr std::int64_t kStart = 1'800'000'000;
constexpr int kPeriod = 300;

}  // namespace

TEST(WarningSchedule, EachPointOnceOneAtATimeSharedPointsOnce) {
    WarningSchedule s;
    s.watch({kA, kB, kA}, kStart);
    EXPECT_EQ(s.start_request(kStart), kA);
    // One request at a time.
    EXPECT_FALSE(s.start_request(kStart));
    // The -1 here means that nothing can be scheduled while a request runs, although kB is already
    // due.
    EXPECT_EQ(s.seconds_until_due(kStart), -1);
    s.end_request(kStart + 1, WarningsEnd::Answered);
    EXPECT_EQ(s.start_request(kStart + 1), kB);
    s.end_request(kStart + 2, WarningsEnd::Answered);
    // Then nothing before each point's 5 minutes.
    for (std::int64_t t = kStart + 2; t < kStart + 1 + kPeriod; t += 7) ASSERT_FALSE(s.start_request(t)) << t - kStart;
    // kA's request ended at kStart + 1, so it is due at kStart + 301, which is 299 seconds after
    // kStart + 2. The period counts from the end of a request, not from its start.
    EXPECT_EQ(s.seconds_until_due(kStart + 2), kPeriod - 1);
    EXPECT_EQ(s.start_request(kStart + 1 + kPeriod), kA);
}

TEST(WarningSchedule, NewPointDueAtOnceForgottenWhenNoLongerWatched) {
    WarningSchedule s;
    s.watch({kA}, kStart);
    s.start_request(kStart);
    s.end_request(kStart, WarningsEnd::Answered);
    s.watch({kA, kB}, kStart + 50);
    EXPECT_EQ(s.start_request(kStart + 50), kB);
    // A point that goes while its request runs is not made due by its end.
    s.watch({kA}, kStart + 60);
    s.end_request(kStart + 60, WarningsEnd::Answered);
    EXPECT_FALSE(s.next_ask(kB));
    // kA keeps the time set by its own answer at kStart: neither the later watch calls nor kB's
    // request move it.
    EXPECT_EQ(*s.next_ask(kA), kStart + kPeriod);
    s.watch({}, kStart + 70);
    EXPECT_EQ(s.seconds_until_due(kStart + 70), -1);
}

TEST(WarningSchedule, BackOffDoublesToAnHourRetryAfterHonouredPeriodKept) {
    struct Step {
        WarningsEnd end;
        std::optional<int> retryAfter;
        int backoff;  // seconds the back-off holds after the end
    };
    // The third back-off would be 240 seconds, but the longer Retry-After of 1000 wins. The
    // doubling still counts that step, so the fourth gives 480. 99999 is cut to 3600, the next
    // step gives 1920, and 3840 is cut to 3600 again. An answer resets the series to 60.
    const Step steps[] = {
        {WarningsEnd::BackOff, std::nullopt, 60},   {WarningsEnd::BackOff, std::nullopt, 120},
        {WarningsEnd::BackOff, 1000, 1000},         {WarningsEnd::BackOff, std::nullopt, 480},
        {WarningsEnd::BackOff, 99999, 3600},        {WarningsEnd::BackOff, std::nullopt, 1920},
        {WarningsEnd::BackOff, std::nullopt, 3600}, {WarningsEnd::BackOff, std::nullopt, 3600},
        {WarningsEnd::Answered, std::nullopt, 0},   {WarningsEnd::BackOff, std::nullopt, 60},
        {WarningsEnd::Refused, std::nullopt, 0},
    };
    WarningSchedule s;
    s.watch({kA}, kStart);
    std::int64_t now = kStart;
    for (const Step& step : steps) {
        ASSERT_EQ(s.start_request(now), kA) << now - kStart;
        s.end_request(now, step.end, step.retryAfter);
        EXPECT_EQ(s.backoff_until(), step.backoff == 0 ? 0 : now + step.backoff) << now - kStart;
        // Never sooner than the period, however short the back-off.
        const std::int64_t next = now + std::max(step.backoff, kPeriod);
        EXPECT_EQ(*s.next_ask(kA), next);
        EXPECT_FALSE(s.start_request(next - 1));
        // The next round starts at the exact second the point is due, so together with the check
        // at next - 1 both sides of the limit are tested.
        now = next;
    }
}

TEST(WarningSchedule, ABackOffHoldsEveryPoint) {
    WarningSchedule s;
    s.watch({kA}, kStart);
    s.start_request(kStart);
    s.end_request(kStart, WarningsEnd::BackOff, 120);
    s.watch({kA, kB}, kStart + 10);
    EXPECT_FALSE(s.start_request(kStart + 10));
    EXPECT_EQ(s.seconds_until_due(kStart + 10), 110);
    // kB was never asked and goes as soon as the back-off ends, while kA still waits for its
    // period until kStart + 300.
    EXPECT_EQ(s.start_request(kStart + 120), kB);
}

TEST(WarningSchedule, ACancelledRequestLeavesThePointDue) {
    WarningSchedule s;
    s.watch({kA}, kStart);
    s.start_request(kStart);
    s.cancel_request();
    EXPECT_FALSE(s.running());
    // A cancelled request leaves no period behind it: kA is handed out one second later instead of
    // after 300.
    EXPECT_EQ(s.start_request(kStart + 1), kA);
}
