// When Open-Meteo is asked, as rules over clock readings (seconds since 1970),
// kept polite: every place once per period (15 minutes by default, never
// under 10), places that share coordinates asked once, due places gathered
// into as few requests as fit, one request at a time, and a back-off after
// "too many requests" and server failures. Pure: the worker feeds it the
// places it watches and what each request met.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "skyvane/places/zipcode_table.h"

constexpr int kDefaultOpenMeteoMinutes = 15;
constexpr int kMinOpenMeteoMinutes = 10;
constexpr int kFirstBackoffSeconds = 60;
constexpr int kLongestBackoffSeconds = 3600;

// The period a `open_meteo_minutes` value gives, in seconds: the default for
// none, never under the minimum.
int open_meteo_period_seconds(std::optional<int> minutes);

// Open-Meteo counts every place of a request as one call, and its free use
// ends at 10,000 calls a day from one address: one user stays under this,
// leaving the rest to other programs on the same address.
constexpr int kMostCallsPerDay = 8000;

// The period that keeps `places` distinct places within kMostCallsPerDay in
// any 24 hours: the chosen one, or longer in whole minutes.
int quota_period_seconds(int chosenSeconds, std::size_t places);

// How a request ended.
enum class RequestEnd {
    Answered,  // a 2xx answer was read
    BackOff,   // 429, a 5xx, or the server could not be reached or read
    Refused,   // another 4xx: asked again at the next period
};

class OpenMeteoSchedule {
public:
    explicit OpenMeteoSchedule(int periodSeconds = kDefaultOpenMeteoMinutes * 60) : period_(periodSeconds) {}

    void set_period(int periodSeconds) { period_ = periodSeconds; }
    int period() const { return period_; }

    // The places watched now; a new one is due at once, one no longer named
    // is forgotten. Duplicates count once.
    void watch(const std::vector<Coordinates>& places, std::int64_t now);

    // The due places of the next request, in the order first watched, at
    // most `fit(due)` of them, and the request counts as running. Empty while
    // one runs, while a back-off holds or when nothing is due.
    template <typename Fit>
    std::vector<Coordinates> start_request(std::int64_t now, Fit fit) {
        std::vector<Coordinates> due = due_places(now);
        if (due.empty()) return due;
        due.resize(fit(due));
        asked_ = due;
        running_ = !due.empty();
        return due;
    }

    // The running request ended at `now`. A back-off waits from one minute,
    // doubling each time up to an hour; a Retry-After (seconds) lengthens it,
    // within that hour.
    void end_request(std::int64_t now, RequestEnd end, std::optional<int> retryAfterSeconds = std::nullopt);

    // The running request went without an end of its own (its connection
    // was freed): nothing it asked counts as asked, and nothing backs off.
    void cancel_request() {
        running_ = false;
        asked_.clear();
    }

    bool running() const { return running_; }
    // How many distinct places are watched.
    std::size_t watched() const { return places_.size(); }
    // Seconds from `now` until a request may start (0: now); -1 when nothing
    // is watched.
    std::int64_t seconds_until_due(std::int64_t now) const;
    // The time before which a back-off asks nothing (0 when none holds).
    std::int64_t backoff_until() const { return backoffUntil_; }
    // The next time `place` is asked, or nothing when it is not watched.
    std::optional<std::int64_t> next_ask(const Coordinates& place) const;

private:
    using Key = std::pair<std::int32_t, std::int32_t>;
    struct Place {
        std::int64_t due = 0;
        std::uint64_t order = 0;
    };
    static Key key_of(const Coordinates& c) { return {c.latitudeE4, c.longitudeE4}; }
    std::vector<Coordinates> due_places(std::int64_t now) const;

    int period_;
    std::map<Key, Place> places_;
    std::uint64_t nextOrder_ = 0;
    std::vector<Coordinates> asked_;
    bool running_ = false;
    std::int64_t backoffUntil_ = 0;
    int lastBackoff_ = 0;  // seconds; 0 when the last request did not back off
};
