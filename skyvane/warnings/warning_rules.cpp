/*
 * Decides which warnings are in force at a point, in what order they show, and whether one
 * deserves an alert. take() turns one answer into the active list and at most one alert, using
 * told_, its memory of notices from earlier answers, so that a repeated listing stays quiet.
 * active() serves the last list between answers, leaving out what has ended since. Severity and
 * the hazard table together define urgency for the sorting, the alert and the comparison of
 * updates.
 */
#include "skyvane/warnings/warning_rules.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <tuple>

static_assert(kMaxWarningNotices <= kMaxToldNotices, "every notice of one answer is remembered");

namespace {

// The head of the Weather Service's order of hazards (the order its maps
// draw them in), most urgent first; an event's rank is its place here.
// Renamed hazards stand beside their old names.
constexpr std::string_view kHazardOrder[] = {
    "Tsunami Warning",
    "Tornado Warning",
    "Extreme Wind Warning",
    "Severe Thunderstorm Warning",
    "Flash Flood Warning",
    "Flash Flood Statement",
    "Severe Weather Statement",
    "Shelter In Place Warning",
    "Evacuation Immediate",
    "Civil Danger Warning",
    "Nuclear Power Plant Warning",
    "Radiological Hazard Warning",
    "Hazardous Materials Warning",
    "Fire Warning",
    "Civil Emergency Message",
    "Law Enforcement Warning",
    "Storm Surge Warning",
    "Hurricane Force Wind Warning",
    "Hurricane Warning",
    "Typhoon Warning",
    "Special Marine Warning",
    "Blizzard Warning",
    "Snow Squall Warning",
    "Ice Storm Warning",
    "Heavy Freezing Spray Warning",
    "Winter Storm Warning",
    "Lake Effect Snow Warning",
    "Dust Storm Warning",
    "Blowing Dust Warning",
    "High Wind Warning",
    "Tropical Storm Warning",
    "Storm Warning",
    "Tsunami Advisory",
    "Tsunami Watch",
    "Avalanche Warning",
    "Earthquake Warning",
    "Volcano Warning",
    "Ashfall Warning",
    "Flood Warning",
    "Coastal Flood Warning",
    "Lakeshore Flood Warning",
    "High Surf Warning",
    "Extreme Heat Warning",
    "Excessive Heat Warning",
    "Tornado Watch",
    "Severe Thunderstorm Watch",
    "Flash Flood Watch",
    "Gale Warning",
    "Flood Statement",
    "Extreme Cold Warning",
    "Wind Chill Warning",
    "Freeze Warning",
    "Red Flag Warning",
    "Storm Surge Watch",
    "Hurricane Watch",
    "Hurricane Force Wind Watch",
    "Typhoon Watch",
    "Tropical Storm Watch",
    "Storm Watch",
    "Tropical Cyclone Local Statement",
    "Hurricane Local Statement",
    "Winter Weather Advisory",
    "Winter Storm Watch",
    "Blizzard Watch",
    "Avalanche Advisory",
    "Wind Advisory",
    "Flood Advisory",
    "Heat Advisory",
    "Dense Fog Advisory",
    "Special Weather Statement",
};

// The end of the event is preferred and the notice's expiry is the fallback; when neither can be
// parsed the warning has no end.
std::optional<WarningTime> until_of(const WarningNotice& notice) {
    if (std::optional<WarningTime> ends = parse_warning_time(notice.ends)) return ends;
    return parse_warning_time(notice.expires);
}

// A warning without an end never counts as ended; one whose end equals `now` already does.
bool ended(const ActiveWarning& warning, std::int64_t now) { return warning.until && warning.until->utcSeconds <= now; }

// Whether `update` is higher than `earlier` in its event or its severity.
bool more_urgent_kind(const ActiveWarning& update, const ActiveWarning& earlier) {
    // Either is enough, unlike in more_urgent, where severity decides first. At equal severity, a
    // "Tornado Watch" updated to a "Tornado Warning" counts as higher because its rank is smaller.
    return update.severity > earlier.severity || event_rank(update.event) < event_rank(earlier.event);
}

}  // namespace

const char* warnings_choice_text(WarningsChoice choice) {
    switch (choice) {
    case WarningsChoice::Severe: return "severe";
    case WarningsChoice::Moderate: return "moderate";
    case WarningsChoice::Off: return "off";
    }
    return "severe";
}

WarningsChoice warnings_choice_of(const std::optional<std::string>& key) {
    if (key) {
        for (WarningsChoice choice : {WarningsChoice::Severe, WarningsChoice::Moderate, WarningsChoice::Off})
            if (*key == warnings_choice_text(choice)) return choice;
    }
    // A missing key and an unknown text both give Severe; the match is exact, so "Off" with a
    // capital is unknown too.
    return WarningsChoice::Severe;
}

bool shown_under(WarningsChoice choice, WarningSeverity severity) {
    switch (choice) {
    // Relies on the enum running from least to most severe; Unknown is the lowest and is shown
    // under no choice.
    case WarningsChoice::Severe: return severity >= WarningSeverity::Severe;
    case WarningsChoice::Moderate: return severity >= WarningSeverity::Moderate;
    case WarningsChoice::Off: return false;
    }
    return false;
}

int event_rank(std::string_view event) {
    const auto found = std::find(std::begin(kHazardOrder), std::end(kHazardOrder), event);
    // "Tsunami Warning" gives 0 and "Tornado Warning" 1. An event outside the table gets the
    // table's length, so it ranks behind all listed ones and level with other unlisted ones.
    return static_cast<int>(found - std::begin(kHazardOrder));
}

bool more_urgent(const ActiveWarning& a, const ActiveWarning& b) {
    if (a.severity != b.severity) return a.severity > b.severity;
    return event_rank(a.event) < event_rank(b.event);
}

PointWarnings::Outcome PointWarnings::take(const std::vector<WarningNotice>& notices, WarningsChoice choice,
                                           std::int64_t now) {
    // A notice that an update or a cancellation of the same answer replaces
    // is no longer in force, whatever the answer still lists.
    std::set<std::string> replaced;
    // The whole answer is scanned before any notice is judged, since a replacement may stand
    // before or after what it replaces. Only "Actual" notices count, so a test cannot retire a
    // real warning.
    for (const WarningNotice& n : notices) {
        if (n.status != "Actual") continue;
        if (n.messageType == "Update" || n.messageType == "Cancel")
            replaced.insert(n.references.begin(), n.references.end());
    }
    // Cancelled ids are forgotten, so a later answer listing one again raises it as new. Updated
    // ids stay, because the comparison below needs them.
    for (const WarningNotice& n : notices) {
        if (n.status == "Actual" && n.messageType == "Cancel")
            for (const std::string& id : n.references) told_.erase(id);
    }

    Outcome outcome;
    std::vector<ActiveWarning> fresh;
    for (const WarningNotice& n : notices) {
        if (n.status != "Actual" || (n.messageType != "Alert" && n.messageType != "Update")) continue;
        // A notice skipped here is not recorded as told, so one never told before can still raise
        // an alert once the choice is widened.
        if (replaced.count(n.id) != 0 || !shown_under(choice, n.severity)) continue;
        ActiveWarning warning{n.id, n.event.empty() ? std::string("Weather warning") : n.event, n.severity,
                              until_of(n)};
        if (ended(warning, now)) continue;
        if (std::any_of(outcome.active.begin(), outcome.active.end(),
                        [&](const ActiveWarning& w) { return w.id == warning.id; }))
            continue;
        bool isNew = told_.count(n.id) == 0;
        // An update of a notice already told is new only when it is worse.
        if (isNew && n.messageType == "Update") {
            // When none of the references is remembered there is nothing to compare with, and the
            // update stays new.
            if (const std::optional<ActiveWarning> earlier = most_urgent_told(n.references))
                isNew = more_urgent_kind(warning, *earlier);
        }
        // Time is counted from the warning's end, or from `now` without one: with now 1000 and an
        // end at 4600, it is kept until 4600 plus kToldKeepSeconds. Each new listing renews this.
        const std::int64_t keepFrom = warning.until ? std::max(warning.until->utcSeconds, now) : now;
        // Recorded even when it raises no alert, so that a later update is compared with its
        // latest event and severity.
        told_[n.id] = Told{warning.event, warning.severity, keepFrom + kToldKeepSeconds};
        if (isNew) fresh.push_back(warning);
        outcome.active.push_back(std::move(warning));
    }
    // Stable, so warnings of equal severity and rank keep the answer's order.
    std::stable_sort(outcome.active.begin(), outcome.active.end(), more_urgent);
    for (const ActiveWarning& w : fresh)
        if (!outcome.alert || more_urgent(w, *outcome.alert)) outcome.alert = w;

    // What is told is remembered for a while, within a bound; what this
    // answer listed is kept first, so that its next listing raises nothing.
    std::erase_if(told_, [now](const auto& entry) { return entry.second.keepUntil < now; });
    std::set<std::string> listed;
    for (const WarningNotice& n : notices) listed.insert(n.id);
    if (told_.size() > kMaxToldNotices) {
        // Dropped first: what this answer did not list, the soonest forgotten.
        std::vector<std::tuple<bool, std::int64_t, std::string>> order;
        // false sorts before true, so (false, 900, "a") is dropped before (true, 100, "c"); among
        // unlisted ones the smaller keepUntil goes first, and the id settles ties.
        for (const auto& [id, told] : told_) order.emplace_back(listed.count(id) != 0, told.keepUntil, id);
        std::sort(order.begin(), order.end());
        for (std::size_t i = 0; told_.size() > kMaxToldNotices; ++i) told_.erase(std::get<2>(order[i]));
    }
    active_ = outcome.active;
    return outcome;
}

std::optional<ActiveWarning> PointWarnings::most_urgent_told(const std::vector<std::string>& ids) const {
    std::optional<ActiveWarning> most;
    for (const std::string& id : ids) {
        const auto found = told_.find(id);
        if (found == told_.end()) continue;
        // The end is left empty because more_urgent looks only at severity and event.
        const ActiveWarning told{id, found->second.event, found->second.severity, std::nullopt};
        if (!most || more_urgent(told, *most)) most = told;
    }
    return most;
}

// Filters by the caller's time without changing active_, so the order set by take() is kept.
std::vector<ActiveWarning> PointWarnings::active(std::int64_t now) const {
    std::vector<ActiveWarning> shown;
    for (const ActiveWarning& w : active_)
        if (!ended(w, now)) shown.push_back(w);
    return shown;
}
