// The engine's scheduling rules as tables: when an idle connection is due and
// how long until it is, when an exchange is given up, and which deadline ends
// a pass's wait.
#include "frame/engine/engine_rules.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "frame/engine/exchange_failure.h"

namespace {

// The elapsed seconds are signed, because a clock set back makes them negative. The table wants
// that case due at once: at -86400 a rule that waited for the clock to catch up would leave the
// connection idle for a day. The interval itself is inclusive, so 299 of 300 is not due and 300
// is.
TEST(EngineRules, DueRule) {
    struct Case {
        std::int64_t elapsed;
        int interval;
        bool due;
    };
    const Case cases[] = {
        {0, 300, false},  // the second a check ended: one check per interval
        {0, 0, false},    // even without an interval
        {1, 0, true},      {299, 300, false}, {300, 300, true}, {301, 300, true}, {-1, 300, true},  // clock set back
        {-86400, 5, true}, {4, 5, false},     {5, 5, true},
    };
    for (const Case& c : cases) EXPECT_EQ(check_due(c.elapsed, c.interval), c.due) << c.elapsed << " of " << c.interval;
}

// The last check is kept in whole seconds while now is in milliseconds, so the wait runs to the
// start of the second in which the rule turns due. With an interval of 300 and now 299'500 ms
// after the last check, 300'000 - 299'500 leaves 500. An interval of 0 still waits for the next
// second, so 250 ms in leaves 750.
TEST(EngineRules, TimeUntilDue) {
    constexpr std::int32_t kLast = 1'700'000'000;
    // Widened before the multiplication, since 1'700'000'000 * 1000 does not fit in 32 bits.
    constexpr std::int64_t kLastMs = std::int64_t{kLast} * 1000;
    struct Case {
        std::int64_t nowMs;
        int interval;
        std::int64_t wait;
    };
    const Case cases[] = {
        {kLastMs, 300, 300'000},       {kLastMs + 999, 300, 299'001},  // still the same second
        {kLastMs + 299'500, 300, 500}, {kLastMs + 300'000, 300, 0},
        {kLastMs + 400'000, 300, 0},   {kLastMs - 1, 300, 0},  // clock set back: due now
        {kLastMs + 250, 0, 750},                               // no interval: the next second
        {kLastMs + 250, 5, 4'750},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ms_until_due(kLast, c.interval, c.nowMs), c.wait) << c.nowMs - kLastMs << " ms, " << c.interval;
}

// Agrees with the due rule: the wait ends exactly when the rule says due.
TEST(EngineRules, TimeUntilDueEndsWhenTheRuleSaysDue) {
    constexpr std::int32_t kLast = 1'000'000;
    for (int interval : {0, 1, 5, 60, 300}) {
        // Steps of 250 ms hit each whole second exactly and three points inside it. The range runs
        // 10 s past the longest interval, so the overdue side is covered for all five intervals.
        for (std::int64_t offset = 0; offset < 310'000; offset += 250) {
            const std::int64_t now = std::int64_t{kLast} * 1000 + offset;
            const std::int64_t wait = ms_until_due(kLast, interval, now);
            // Dividing by 1000 drops the part of a second, as the rule counts. With interval 5 and
            // offset 4'750 the elapsed time is 4, not due, and the wait must be above 0; at 5'000
            // both sides turn together.
            EXPECT_EQ(wait == 0, check_due(now / 1000 - kLast, interval)) << interval << " " << offset;
            if (wait > 0) {
                // A wait that is short by one millisecond would land in the second before, where
                // the rule still says no, and a worker sleeping that long would wake with nothing
                // to do.
                EXPECT_TRUE(check_due((now + wait) / 1000 - kLast, interval)) << interval << " " << offset;
            }
        }
    }
}

// The time left is the smaller of two remainders, never below 0: the stall limit counted from the
// last progress, and the overall bound counted from the start. For mail started at 1000 with
// progress at 29'000 and now 31'000, the stall leaves 28'000 and the overall bound 90'000, so the
// answer is 28'000.
TEST(EngineRules, StallRule) {
    // The first number is the longest time without progress, the second the bound on the whole
    // exchange, both in milliseconds. The two sets differ only in the first.
    const ExchangeLimits mail{30'000, 120'000};
    const ExchangeLimits weather{10'000, 120'000};
    struct Case {
        ExchangeLimits limits;
        // These are unsigned, so now - progress wraps to a huge number when now is the earlier
        // one, and the exchange would be given up at once. The last row guards this: progress 2000
        // and now 500 must add the 1500 to the limit.
        std::uint64_t started, progress, now;
        std::uint64_t left;
    };
    const Case cases[] = {
        {mail, 1000, 1000, 1000, 30'000},
        {mail, 1000, 1000, 30'999, 1},
        {mail, 1000, 1000, 31'000, 0},         // no progress for the limit
        {mail, 1000, 29'000, 31'000, 28'000},  // progress keeps it going
        {weather, 1000, 1000, 11'000, 0},
        {weather, 1000, 110'000, 115'000, 5'000},  // going, but the overall bound comes first
        {weather, 1000, 120'500, 121'000, 0},      // progress to the end: the overall bound ends it
        {mail, 1000, 2000, 500, 30'000 + 1500},    // a clock reading from before the progress
    };
    for (const Case& c : cases)
        EXPECT_EQ(ms_until_given_up(c.started, c.progress, c.now, c.limits), c.left)
            << c.started << " " << c.progress << " " << c.now;
}

// The smallest deadline considered wins, and the result is held between 0 and the ceiling passed
// to timeout_ms. So -20 and 40 give 0, and 900'000 gives the ceiling of 600'000.
TEST(EngineRules, EarliestDeadlineEndsTheWait) {
    struct Case {
        // An initializer_list only points at its elements. The array behind it lives as long as
        // the table because the row is brace-initialized in place; a list assigned to a row later
        // would dangle.
        std::initializer_list<std::int64_t> deadlines;
        std::int64_t timeout;
    };
    const Case cases[] = {
        {{}, 600'000},                                                                  // nothing due: only the ceiling
        {{300'000}, 300'000}, {{300'000, 5'000, 29'000}, 5'000}, {{900'000}, 600'000},  // beyond the ceiling
        {{5'000, 0}, 0},                                                                // something to do now
        {{-20, 40}, 0},                                                                 // a deadline already passed
    };
    for (const Case& c : cases) {
        // A fresh object for each row, because considered deadlines add up: the 5'000 of one row
        // would otherwise still win in the row with 900'000.
        EarliestDeadline deadline;
        for (std::int64_t ms : c.deadlines) deadline.consider(ms);
        EXPECT_EQ(deadline.timeout_ms(600'000), c.timeout);
    }
}

// Details left empty must still give a whole sentence, so several kinds appear twice, with and
// without them. OverallBound takes its seconds from the fourth detail, not the second: given 10
// and 60 it says 60. A status without a reason gets the standard phrase if the code has one, as
// 429 does, and the bare number if not, as 599.
TEST(ExchangeFailureWords, EveryKindHasItsWords) {
    struct Case {
        ExchangeFailure kind;
        FailureDetails details;
        const char* words;
    };
    const Case cases[] = {
        {ExchangeFailure::NameNotFound, {"mail.example.com"}, "the name mail.example.com was not found"},
        {ExchangeFailure::NameNotFound, {}, "the server's name was not found"},
        {ExchangeFailure::ConnectRefused, {}, "the server refused the connection"},
        {ExchangeFailure::ConnectFailed, {}, "the server could not be reached"},
        {ExchangeFailure::ProxyRefused, {}, "the proxy refused the connection"},
        {ExchangeFailure::ProxyLoginRefused, {}, "the proxy refused the login"},
        {ExchangeFailure::Stalled, {"", 30}, "no answer for 30 s"},
        {ExchangeFailure::Stalled, {}, "no answer in time"},
        {ExchangeFailure::AnsweredSlowly, {}, "the server answered too slowly"},
        {ExchangeFailure::TransportFailed, {}, "the secure connection failed"},
        {ExchangeFailure::TransportFailed,
         {"", 0, "the certificate has expired"},
         "the secure connection failed: the certificate has expired"},
        {ExchangeFailure::ClosedByPeer, {}, "the server closed the connection"},
        {ExchangeFailure::AnswerRefused, {}, "the server's answer could not be used"},
        {ExchangeFailure::OverallBound, {"", 10, "", 60}, "no complete answer within 60 s"},
        {ExchangeFailure::OverallBound, {}, "no complete answer in time"},
        {ExchangeFailure::ProxyUnreachable, {}, "the proxy could not be reached"},
        {ExchangeFailure::AnswerStatus,
         {.statusCode = 503, .statusReason = "Service Unavailable"},
         "the server answered 503 Service Unavailable"},
        {ExchangeFailure::AnswerStatus, {.statusCode = 429}, "the server answered 429 Too Many Requests"},
        {ExchangeFailure::AnswerStatus, {.statusCode = 599}, "the server answered 599"},
        {ExchangeFailure::AnswerEmpty, {.statusCode = 204}, "the server sent an empty answer (204 No Content)"},
        {ExchangeFailure::AnswerEmpty, {}, "the server sent an empty answer"},
        {ExchangeFailure::AnswerIncomplete, {}, "the server closed the connection before its answer was complete"},
        {ExchangeFailure::AnswerCoded,
         {.coding = "gzip"},
         "the server's answer came in the gzip coding, which was not asked for"},
        {ExchangeFailure::AnswerLengthsDiffer, {}, "the server's answer gave two different lengths"},
        {ExchangeFailure::AnswerMalformed, {}, "the server's answer was not well-formed HTTP"},
        {ExchangeFailure::AnswerHasNul, {}, "the server's answer holds a NUL byte"},
        {ExchangeFailure::AnswerBadText, {}, "the server's answer is not the text its byte order mark says"},
        {ExchangeFailure::AnswerUnreadable, {.format = "XML"}, "the server's answer could not be read as XML"},
        {ExchangeFailure::AnswerUnreadable, {}, "the server's answer could not be read"},
        // A plug-in names its server as its users know it.
        {ExchangeFailure::ConnectRefused,
         {.serverNoun = "the weather service"},
         "the weather service refused the connection"},
        {ExchangeFailure::NameNotFound,
         {.serverNoun = "the weather service"},
         "the weather service's name was not found"},
        {ExchangeFailure::ConnectionBroke, {}, "the connection broke"},
        {ExchangeFailure::ConnectionBroke,
         {.transportWords = "the connection broke while sending"},
         "the connection broke while sending"},
        {ExchangeFailure::BytesBeforeTls,
         {},
         "the secure connection failed: the server sent data before the TLS handshake began"},
    };
    // This compares text only while one side is a string object; EXPECT_EQ on two char pointers
    // would compare addresses.
    for (const Case& c : cases) EXPECT_EQ(exchange_failure_words(c.kind, c.details), c.words);
    // Unreachable covers failures where no usable exchange took place, the overall bound among
    // them. A status or a refused answer is not one, since the server did speak.
    EXPECT_TRUE(failure_is_unreachable(ExchangeFailure::ProxyUnreachable));
    EXPECT_TRUE(failure_is_unreachable(ExchangeFailure::OverallBound));
    EXPECT_FALSE(failure_is_unreachable(ExchangeFailure::AnswerStatus));
    EXPECT_FALSE(failure_is_unreachable(ExchangeFailure::AnswerRefused));
    EXPECT_TRUE(failure_is_unreachable(ExchangeFailure::ConnectionBroke));
    // A plain transport's failure is never told as a secure connection's.
    EXPECT_EQ(transport_failure_kind(true), ExchangeFailure::TransportFailed);
    EXPECT_EQ(transport_failure_kind(false), ExchangeFailure::ConnectionBroke);
}

}  // namespace
