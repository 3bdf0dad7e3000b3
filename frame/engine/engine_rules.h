// The connection engine's scheduling rules, as arithmetic: when an idle
// connection is due, when a running exchange is given up, and how long the
// one wait of a pass may last. Pure: the engine feeds it clock readings.
#pragma once

#include <cstdint>

// An idle connection is due when `interval` seconds or more have passed since
// its last check started. Zero elapsed seconds is not due (one check per
// interval even when a check ends within the second it began); a negative
// elapsed time means the clock was set back, and waiting for it to catch up
// could take arbitrarily long, so it is due.
bool check_due(std::int64_t elapsedSeconds, int intervalSeconds);

// Milliseconds from `nowMs` (wall clock, ms since 1970) until the connection
// whose last check started at `lastCheck` (seconds since 1970) becomes due;
// 0 when it is due now.
std::int64_t ms_until_due(std::int32_t lastCheck, int intervalSeconds, std::int64_t nowMs);

// The bounds of one exchange. No progress for `stallMs` ends it; progress
// keeps it going, but never beyond `overallMs` from its start.
struct ExchangeLimits {
    std::uint64_t stallMs;
    std::uint64_t overallMs;
};

// The one overall bound, the same for both plug-ins: long enough for any
// healthy exchange on a slow line, short enough that a server trickling a
// byte now and then cannot hold a connection for ever.
constexpr std::uint64_t kExchangeOverallMs = 60000;

// Milliseconds (monotonic clock) from `nowMs` until the exchange that started
// at `startedMs` and last progressed at `progressMs` is given up; 0 when it is
// to be given up now.
std::uint64_t ms_until_given_up(std::uint64_t startedMs, std::uint64_t progressMs, std::uint64_t nowMs,
                                const ExchangeLimits& limits);

// The earliest of the deadlines a pass collects: its wait's time-out.
class EarliestDeadline {
public:
    static constexpr std::int64_t kNone = -1;
    void consider(std::int64_t ms);  // ms from now; negative counts as 0
    // The time-out for the wait: `ceilingMs` when nothing was considered (or
    // all deadlines lie beyond it), else the earliest.
    std::int64_t timeout_ms(std::int64_t ceilingMs) const;

private:
    std::int64_t earliest_ = kNone;
};
