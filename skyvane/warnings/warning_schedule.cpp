/*
 * Keeps a due time for each distinct point and lets one request run at a time. A request begins in
 * start_request, which picks a point and marks it running, and closes in end_request, which sets
 * that point's next due time, or in cancel_request, which leaves it as it was. Until one of these
 * is called, start_request yields nothing. The back-off is shared by all points, while due times
 * are their own.
 */
#include "skyvane/warnings/warning_schedule.h"

#include <algorithm>

void WarningSchedule::watch(const std::vector<Coordinates>& points, std::int64_t now) {
    std::map<Key, Point> kept;
    for (const Coordinates& c : points) {
        const Key key = key_of(c);
        if (kept.count(key) != 0) continue;
        const auto found = points_.find(key);
        // A point already watched keeps its due time and its order, so calling watch again does
        // not bring its next request forward.
        kept[key] = found != points_.end() ? found->second : Point{now, nextOrder_++};
    }
    points_ = std::move(kept);
}

std::optional<Coordinates> WarningSchedule::start_request(std::int64_t now) {
    if (running_ || now < backoffUntil_) return std::nullopt;
    const std::pair<const Key, Point>* next = nullptr;
    for (const auto& entry : points_) {
        if (entry.second.due > now) continue;
        if (next == nullptr || entry.second.due < next->second.due ||
            (entry.second.due == next->second.due && entry.second.order < next->second.order))
            next = &entry;
    }
    if (next == nullptr) return std::nullopt;
    running_ = Coordinates{next->first.first, next->first.second};
    return running_;
}

void WarningSchedule::end_request(std::int64_t now, WarningsEnd end, std::optional<int> retryAfterSeconds) {
    if (!running_) return;
    std::int64_t again = now + kWarningsPeriodSeconds;
    if (end == WarningsEnd::BackOff) {
        // Successive back-offs wait 60, 120, 240 and so on to 1920 seconds, then 3600, since 3840
        // is over the limit.
        lastBackoff_ = lastBackoff_ == 0 ? kWarningsFirstBackoffSeconds
                                         : std::min(2 * lastBackoff_, kWarningsLongestBackoffSeconds);
        int wait = lastBackoff_;
        // Retry-After can lengthen the wait but not shorten it: with a wait of 120, a value of 10
        // gives 120, 900 gives 900 and 7200 gives 3600.
        if (retryAfterSeconds) wait = std::clamp(*retryAfterSeconds, wait, kWarningsLongestBackoffSeconds);
        backoffUntil_ = now + wait;
        // The point asked waits out its period too: a back-off never makes
        // a point asked sooner than every 5 minutes.
        again = std::max(again, backoffUntil_);
    } else {
        lastBackoff_ = 0;
        backoffUntil_ = 0;
    }
    // watch may have dropped the point while its request ran; it is then not put back.
    const auto found = points_.find(key_of(*running_));
    if (found != points_.end()) found->second.due = again;
    running_.reset();
}

std::int64_t WarningSchedule::seconds_until_due(std::int64_t now) const {
    if (points_.empty() || running_) return -1;
    std::int64_t earliest = points_.begin()->second.due;
    for (const auto& [key, point] : points_) earliest = std::min(earliest, point.due);
    earliest = std::max(earliest, backoffUntil_);
    return std::max<std::int64_t>(0, earliest - now);
}

std::optional<std::int64_t> WarningSchedule::next_ask(const Coordinates& point) const {
    const auto found = points_.find(key_of(point));
    if (found == points_.end()) return std::nullopt;
    return std::max(found->second.due, backoffUntil_);
}
