#include "skyvane/worker/warnings_worker.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "skyvane/locations/weather_settings.h"
#include "skyvane/open_meteo/open_meteo_text.h"
#include "skyvane/shown/warning_display.h"
#include "skyvane/warnings/warning_request.h"
#include "skyvane/warnings/warning_schedule.h"
#include "skyvane/warnings/warning_text.h"
#include "velmora_version.h"

namespace {

// A connection that nothing makes due still looks at the clock this often.
constexpr int kIdleSeconds = 24 * 3600;

using PointKey = std::pair<std::int32_t, std::int32_t>;

PointKey key_of(const Coordinates& c) { return {c.latitudeE4, c.longitudeE4}; }

// What the worker knows of one point: its rules and, while its last request
// failed, the line that says so.
struct PointState {
    PointWarnings warnings;
    std::string failure;
    std::int64_t lastWatched = 0;
};

WarningSchedule g_schedule;               // worker only
std::map<PointKey, PointState> g_points;  // worker only; the points watched

// A listed location's entry: its connection and its point.
struct WatchedEntry {
    Connection* connection;
    Coordinates point;
    std::string place;
};

std::vector<WatchedEntry> watched_entries() {
    std::vector<WatchedEntry> entries;
    ListGuard guard;
    for (Connection* c = first_connection(); c != nullptr; c = c->next) {
        if (c->openMeteo || c->warnings || c->removeRequested != 0 || c->location == nullptr) continue;
        if (const std::optional<ZipcodePlace> place = table_place(*c->location))
            entries.push_back({c, place->coordinates, place_label(*place)});
    }
    return entries;
}

bool warnings_on(const WeatherService& service) {
    return service.source == WeatherSource::OpenMeteo && service.warnings != WarningsChoice::Off;
}

// Whether the warnings connection still runs the request the schedule
// counts as running.
bool request_connection_alive() {
    ListGuard guard;
    for (const Connection* c = first_connection(); c != nullptr; c = c->next)
        if (c->warnings && load_shared(c->removeRequested) == 0 && c->stage != Stage::Idle) return true;
    return false;
}

std::string local_clock(std::int64_t seconds) {
    const auto t = static_cast<std::time_t>(seconds);
    const std::tm* local = std::localtime(&t);
    return local != nullptr ? local_clock_text(*local) : std::string("?");
}

// Every entry shows its point's warnings of the chosen severities as they
// stand at `now`; none with the warnings off. Entries of the weather
// service's source only forget them: their tooltips are the service's.
void show_all(const WeatherService& service) {
    const std::int64_t now = now_seconds();
    const bool on = warnings_on(service);
    for (const WatchedEntry& e : watched_entries()) {
        std::vector<std::string> lines;
        const auto found = g_points.find(key_of(e.point));
        if (on && found != g_points.end()) {
            std::vector<ActiveWarning> active = found->second.warnings.active(now);
            std::erase_if(active, [&](const ActiveWarning& w) { return !shown_under(service.warnings, w.severity); });
            lines = warning_tooltip_lines(active, found->second.failure, now);
        }
        show_warning_lines(*e.connection, lines, service.source == WeatherSource::OpenMeteo);
    }
}

void show_all() { show_all(weather_service()); }

// "HH:MM" of the next time `point` is asked.
std::string next_try(const Coordinates& point) {
    return local_clock(g_schedule.next_ask(point).value_or(
        std::max<std::int64_t>(g_schedule.backoff_until(), now_seconds() + kWarningsPeriodSeconds)));
}

void end_request(WarningsEnd end, std::optional<int> retryAfterSeconds = std::nullopt) {
    g_schedule.end_request(now_seconds(), end, retryAfterSeconds);
}

}  // namespace

void warnings_pass() {
    const WeatherService service = weather_service();
    if (!warnings_on(service)) {
        if (end_warnings_connection()) g_schedule.cancel_request();
        g_schedule.watch({}, now_seconds());
        show_all(service);
        return;
    }
    open_warnings_connection();
    if (g_schedule.running() && !request_connection_alive()) g_schedule.cancel_request();
    std::vector<Coordinates> points;
    for (const WatchedEntry& e : watched_entries()) points.push_back(e.point);
    g_schedule.watch(points, now_seconds());
    // What a point told is kept for a while after its last place went, so
    // that a zipcode removed and added again (or the warnings switched off
    // and on) raises no alert it raised before.
    const std::int64_t now = now_seconds();
    for (const Coordinates& p : points) g_points[key_of(p)].lastWatched = now;
    std::erase_if(g_points, [now](const auto& entry) { return entry.second.lastWatched < now - kToldKeepSeconds; });
    show_all(service);
}

int warnings_interval(const Connection& c) {
    const std::int64_t now = now_seconds();
    const std::int64_t until = g_schedule.seconds_until_due(now);
    if (until < 0) return kIdleSeconds;
    const std::int64_t elapsed = now - load_shared(c.lastCheck);
    // An interval of at least one second: zero elapsed seconds is never due.
    return static_cast<int>(std::clamp<std::int64_t>(elapsed + until, 1, kIdleSeconds));
}

bool warnings_may_start(Connection& c) {
    const WeatherService service = weather_service();
    if (!warnings_on(service)) return false;
    const std::int64_t now = now_seconds();
    c.warningsPoint = g_schedule.start_request(now);
    if (!c.warningsPoint) return false;
    if (!service.alerts) {
        // Nothing can be asked: said on the point's entries once a period.
        end_request(WarningsEnd::Refused);
        g_points[key_of(*c.warningsPoint)].failure =
            "Weather warnings not checked: the address " + service.alertsUrl + " is not an http or https address";
        show_all();
        return false;
    }
    return true;
}

std::string warnings_host() {
    const std::optional<OpenMeteoAddress> address = weather_service().alerts;
    return address ? address->host : std::string();
}

std::uint16_t warnings_port() {
    const std::optional<OpenMeteoAddress> address = weather_service().alerts;
    return address ? address->port : 0;
}

bool warnings_https() {
    const std::optional<OpenMeteoAddress> address = weather_service().alerts;
    return address && address->https;
}

bool send_warnings_request(Connection& c) {
    const std::optional<OpenMeteoAddress> address = weather_service().alerts;
    if (!address || !c.transport || !c.warningsPoint) return true;
    // A refusal's body is read too: the service gives its reason there.
    answer_reading(c).response.readsRefusedBody = true;
    static const std::string userAgent = warnings_user_agent(VELMORA_VERSION_TEXT, VELMORA_CONTACT_TEXT);
    return send_text(c, warnings_request(*address, *c.warningsPoint, userAgent));
}

ReadOutcome take_warnings_answer(Connection& c) {
    if (!g_schedule.running() || !c.warningsPoint) return ReadOutcome::finished();
    const WarningsAnswer answer = read_warnings_answer(answer_reading(c).response.body);
    if (answer.kind == WarningsAnswer::Kind::Unreadable) return ReadOutcome::failed(ExchangeFailure::AnswerUnreadable);
    const Coordinates point = *c.warningsPoint;
    const std::int64_t now = now_seconds();
    if (answer.kind == WarningsAnswer::Kind::Problem) {
        end_request(WarningsEnd::Refused);
        g_points[key_of(point)].failure =
            warnings_failure_line("the Weather Service refused the request: " + answer.reason, next_try(point));
        show_all();
        return ReadOutcome::finished();
    }
    end_request(WarningsEnd::Answered);
    PointState& state = g_points[key_of(point)];
    state.failure.clear();
    const PointWarnings::Outcome outcome = state.warnings.take(answer.notices, weather_service().warnings, now);
    show_all();
    if (outcome.alert) {
        // One alert per point, named by the first place listed there.
        for (const WatchedEntry& e : watched_entries()) {
            if (!(e.point == point)) continue;
            raise_warning_alert(warning_alert_text(e.place, *outcome.alert, now), point);
            break;
        }
    }
    return ReadOutcome::finished();
}

void warnings_failed(Connection& c, ExchangeFailure why, const std::string& words) {
    if (!g_schedule.running() || !c.warningsPoint) return;
    const Coordinates point = *c.warningsPoint;
    const ResponseState* response = response_read(c);
    const int code = response != nullptr ? response->status.code : 0;
    std::string told = words;
    if (why == ExchangeFailure::AnswerStatus && response != nullptr && code != 429 && (code < 500 || code > 599)) {
        const WarningsAnswer answer = read_warnings_answer(response->body);
        end_request(WarningsEnd::Refused);
        if (answer.kind == WarningsAnswer::Kind::Problem) told += ": " + answer.reason;
    } else {
        std::optional<int> retryAfter;
        if (why == ExchangeFailure::AnswerStatus && response != nullptr && response->retryAfter) {
            if (const std::optional<std::int64_t> delay = retry_after_delay(*response->retryAfter, now_seconds()))
                retryAfter = static_cast<int>(*delay);
        }
        end_request(WarningsEnd::BackOff, retryAfter);
    }
    g_points[key_of(point)].failure = warnings_failure_line(told, next_try(point));
    show_all();
}

void warnings_closing(Connection& c) {
    if (g_schedule.running()) end_request(WarningsEnd::BackOff);
    c.warningsPoint.reset();
}
