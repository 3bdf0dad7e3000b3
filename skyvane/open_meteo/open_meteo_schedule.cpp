/*
 * Keeps a due time and an order number for each distinct coordinate pair and decides from them
 * when the next request may start. The cycle is watch, then start_request, which notes the places
 * asked, then end_request, which moves their due times on; cancel_request leaves them due. A
 * back-off holds back every place, not only those just asked. The time is passed in by the caller,
 * so no method reads a clock.
 */
#include "skyvane/open_meteo/open_meteo_schedule.h"

#include <algorithm>

int open_meteo_period_seconds(std::optional<int> minutes) {
    const int m = minutes.value_or(kDefaultOpenMeteoMinutes);
    return std::max(m, kMinOpenMeteoMinutes) * 60;
}

int quota_period_seconds(int chosenSeconds, std::size_t places) {
    // No places means no calls to limit, and it would divide by zero below.
    if (places == 0) return chosenSeconds;
    // Any 24 hours hold ceil(86400 / period) rounds of every place: at most
    // as many as kMostCallsPerDay allows, in whole minutes.
    const std::int64_t rounds = std::max<std::int64_t>(1, kMostCallsPerDay / static_cast<std::int64_t>(places));
    // Both divisions round up, so the quota is not passed: 84 places allow 95 rounds, which need
    // 910 seconds, and that becomes 16 minutes. Above 8000 places the rounds stay at 1, giving a
    // full day.
    const std::int64_t seconds = (86400 + rounds - 1) / rounds;
    const std::int64_t minutes = (seconds + 59) / 60;
    return static_cast<int>(std::max<std::int64_t>(chosenSeconds, minutes * 60));
}

void OpenMeteoSchedule::watch(const std::vector<Coordinates>& places, std::int64_t now) {
    std::map<Key, Place> kept;
    for (const Coordinates& c : places) {
        const Key key = key_of(c);
        if (kept.count(key) != 0) continue;
        const auto found = places_.find(key);
        // A place already watched keeps its due time and order, so calling watch again does not
        // make it due early.
        kept[key] = found != places_.end() ? found->second : Place{now, nextOrder_++};
    }
    places_ = std::move(kept);
}

std::vector<Coordinates> OpenMeteoSchedule::due_places(std::int64_t now) const {
    std::vector<std::pair<std::uint64_t, Coordinates>> due;
    if (running_ || now < backoffUntil_) return {};
    for (const auto& [key, place] : places_) {
        if (place.due <= now) due.push_back({place.order, Coordinates{key.first, key.second}});
    }
    // The map is sorted by coordinates, so the order first watched has to be restored here.
    std::sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Coordinates> ordered;
    for (const auto& [order, c] : due) ordered.push_back(c);
    return ordered;
}

void OpenMeteoSchedule::end_request(std::int64_t now, RequestEnd end, std::optional<int> retryAfterSeconds) {
    if (!running_) return;
    running_ = false;
    std::int64_t again = now + period_;
    if (end == RequestEnd::BackOff) {
        // Repeated back-offs wait 60, 120, 240 seconds and so on up to 1920, then 3600. With a
        // wait of 120, a Retry-After of 30 still gives 120.
        lastBackoff_ = lastBackoff_ == 0 ? kFirstBackoffSeconds : std::min(2 * lastBackoff_, kLongestBackoffSeconds);
        int wait = lastBackoff_;
        if (retryAfterSeconds) wait = std::clamp(*retryAfterSeconds, wait, kLongestBackoffSeconds);
        backoffUntil_ = now + wait;
        again = backoffUntil_;
    } else {
        lastBackoff_ = 0;
        backoffUntil_ = 0;
    }
    for (const Coordinates& c : asked_) {
        const auto found = places_.find(key_of(c));
        // A place dropped by watch while the request ran is no longer in the map and is passed
        // over.
        if (found != places_.end()) found->second.due = again;
    }
    asked_.clear();
}

std::int64_t OpenMeteoSchedule::seconds_until_due(std::int64_t now) const {
    if (places_.empty()) return -1;
    // While a request runs there is no time to give; end_request or cancel_request must come
    // first.
    if (running_) return -1;
    std::int64_t earliest = places_.begin()->second.due;
    for (const auto& [key, place] : places_) earliest = std::min(earliest, place.due);
    earliest = std::max(earliest, backoffUntil_);
    return std::max<std::int64_t>(0, earliest - now);
}

std::optional<std::int64_t> OpenMeteoSchedule::next_ask(const Coordinates& place) const {
    const auto found = places_.find(key_of(place));
    if (found == places_.end()) return std::nullopt;
    return std::max(found->second.due, backoffUntil_);
}
