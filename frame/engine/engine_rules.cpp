/*
 * Pure arithmetic on clock readings that tells the engine how long a pass may wait: the due rule
 * and the give-up rule yield milliseconds, and the collector keeps the smallest.
 */
#include "frame/engine/engine_rules.h"

bool check_due(std::int64_t elapsedSeconds, int intervalSeconds) {
    if (elapsedSeconds < 0) return true;
    return elapsedSeconds > 0 && elapsedSeconds >= intervalSeconds;
}

std::int64_t ms_until_due(std::int32_t lastCheck, int intervalSeconds, std::int64_t nowMs) {
    // Whole seconds are compared, as the due rule counts them: the check is
    // due at the start of the second lastCheck + interval (at least + 1).
    const std::int64_t nowSeconds = nowMs >= 0 ? nowMs / 1000 : -((-nowMs + 999) / 1000);
    if (check_due(nowSeconds - lastCheck, intervalSeconds)) return 0;
    // Matches check_due, which needs a second to pass even at interval 0. With lastCheck 100,
    // interval 30 and nowMs 129400, dueMs is 130000 and the result 600.
    const std::int64_t wait = intervalSeconds > 1 ? intervalSeconds : 1;
    const std::int64_t dueMs = (static_cast<std::int64_t>(lastCheck) + wait) * 1000;
    return dueMs > nowMs ? dueMs - nowMs : 0;
}

std::uint64_t ms_until_given_up(std::uint64_t startedMs, std::uint64_t progressMs, std::uint64_t nowMs,
                                const ExchangeLimits& limits) {
    const std::uint64_t stallEnd = progressMs + limits.stallMs;
    const std::uint64_t overallEnd = startedMs + limits.overallMs;
    const std::uint64_t end = stallEnd < overallEnd ? stallEnd : overallEnd;
    return end > nowMs ? end - nowMs : 0;
}

void EarliestDeadline::consider(std::int64_t ms) {
    // Without the clamp a deadline 1 ms overdue would equal kNone and be lost.
    if (ms < 0) ms = 0;
    if (earliest_ == kNone || ms < earliest_) earliest_ = ms;
}

std::int64_t EarliestDeadline::timeout_ms(std::int64_t ceilingMs) const {
    if (earliest_ == kNone || earliest_ > ceilingMs) return ceilingMs;
    return earliest_;
}
