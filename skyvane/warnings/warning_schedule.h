// When the Weather Service is asked for a point's warnings, as rules over
// clock readings (seconds since 1970): every watched point at most once
// every 5 minutes, places that share a point asked once, one request at a
// time, and after "too many requests" or a server failure a back-off as
// Open-Meteo's (1 minute doubling to 1 hour, Retry-After honoured within the
// hour). Pure: the worker feeds it the points it watches and what each
// request met.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "skyvane/places/zipcode_table.h"

constexpr int kWarningsPeriodSeconds = 5 * 60;
constexpr int kWarningsFirstBackoffSeconds = 60;
constexpr int kWarningsLongestBackoffSeconds = 3600;

// How a warnings request ended.
enum class WarningsEnd {
    Answered,  // a 2xx answer was read
    BackOff,   // 429, a 5xx, or the server could not be reached or read
    Refused,   // another 4xx: asked again at the next period
};

class WarningSchedule {
public:
    // The points watched now; a new one is due at once, one no longer named
    // is forgotten. Duplicates count once.
    void watch(const std::vector<Coordinates>& points, std::int64_t now);

    // The point of the next request, the one due longest (first watched
    // among equals), and the request counts as running. Nothing while one
    // runs, while a back-off holds or when nothing is due.
    std::optional<Coordinates> start_request(std::int64_t now);

    // The running request ended at `now`.
    void end_request(std::int64_t now, WarningsEnd end, std::optional<int> retryAfterSeconds = std::nullopt);

    // The running request went without an end of its own (its connection
    // was freed): the point counts as not asked, and nothing backs off.
    void cancel_request() { running_.reset(); }

    bool running() const { return running_.has_value(); }
    // Seconds from `now` until a request may start (0: now); -1 while one
    // runs or when nothing is watched.
    std::int64_t seconds_until_due(std::int64_t now) const;
    // The next time `point` is asked, or nothing when it is not watched.
    std::optional<std::int64_t> next_ask(const Coordinates& point) const;
    std::int64_t backoff_until() const { return backoffUntil_; }

private:
    using Key = std::pair<std::int32_t, std::int32_t>;
    struct Point {
        std::int64_t due = 0;
        std::uint64_t order = 0;
    };
    static Key key_of(const Coordinates& c) { return {c.latitudeE4, c.longitudeE4}; }

    std::map<Key, Point> points_;
    std::uint64_t nextOrder_ = 0;
    std::optional<Coordinates> running_;
    std::int64_t backoffUntil_ = 0;
    int lastBackoff_ = 0;  // seconds; 0 when the last request did not back off
};
