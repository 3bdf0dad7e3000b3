#include "skyvane/worker/open_meteo_worker.h"

#include <windows.h>

#include <algorithm>
#include <ctime>
#include <vector>

#include "frame/host/host_calls.h"
#include "frame/list/list_entry.h"
#include "skyvane/locations/weather_settings.h"
#include "skyvane/open_meteo/open_meteo_schedule.h"
#include "skyvane/open_meteo/open_meteo_text.h"
#include "skyvane/shown/warning_display.h"
#include "skyvane/shown/weather_bitmaps.h"
#include "velmora_version.h"

namespace {

// A connection that nothing makes due still looks at the clock this often.
constexpr int kIdleSeconds = 24 * 3600;
constexpr const char* kUserAgent = "Skyvane/" VELMORA_VERSION_TEXT " (Velmora weather plug-in)";

OpenMeteoSchedule g_schedule;  // worker only
// Why the period is longer than chosen, for every tooltip; empty when it is
// not (worker only).
std::string g_quotaNotice;

// A location entry the answer is shown on.
struct Shown {
    int entryId;
    std::string text;
    std::string tooltip;
    std::optional<int> bitmapId;
};

std::vector<Coordinates> watched_places() {
    std::vector<Coordinates> places;
    ListGuard guard;
    for (Connection* c = first_connection(); c != nullptr; c = c->next) {
        if (c->openMeteo || c->removeRequested != 0 || c->location == nullptr) continue;
        const OpenMeteoLocation& l = open_meteo_part(*c->location);
        if (l.tablePlace) places.push_back(l.tablePlace->coordinates);
    }
    return places;
}

// Whether the Open-Meteo connection still runs the request the schedule
// counts as running; one freed or never started (no socket) does not.
bool request_connection_alive() {
    ListGuard guard;
    for (const Connection* c = first_connection(); c != nullptr; c = c->next)
        if (c->openMeteo && load_shared(c->removeRequested) == 0 && c->stage != Stage::Idle) return true;
    return false;
}

void show_on_entry(const Shown& shown) {
    if (shown.entryId == -1) return;
    ListEntry entry = list_entry_update(g_weather.webSectionId, g_weather.weatherGroupId, shown.entryId, 0);
    if (shown.bitmapId) {
        OwnedListIcon icon = list_icon_make(weather_bitmap(*shown.bitmapId));
        if (icon) {
            entry.iconSet = 1;
            entry.icon = icon.get();
            host_call("listUpdateIcon", &entry);
        }
        entry.iconSet = 0;
        entry.icon = nullptr;
    }
    if (!shown.text.empty()) {
        entry.text = shown.text.c_str();
        host_call("listUpdateText", &entry);
    }
    entry.tooltip = shown.tooltip.c_str();
    host_call("listUpdateTooltip", &entry);
}

bool asked_for(const std::vector<Coordinates>& asked, const OpenMeteoLocation& l, std::size_t& index) {
    if (!l.tablePlace) return false;
    const auto found = std::find(asked.begin(), asked.end(), l.tablePlace->coordinates);
    if (found == asked.end()) return false;
    index = static_cast<std::size_t>(found - asked.begin());
    return true;
}

std::string next_try(const Connection& batch);

// Each listed location whose place was asked gets its reading; one whose
// reading holds no temperature keeps what it showed, told why below it.
void show_readings(const Connection& batch, const std::vector<CurrentReading>& readings) {
    const std::string noReading = no_reading_notice(next_try(batch));
    std::vector<Shown> shown;
    {
        ListGuard guard;
        for (Connection* c = first_connection(); c != nullptr; c = c->next) {
            std::size_t index = 0;
            if (c->openMeteo || c->removeRequested != 0 || c->location == nullptr) continue;
            OpenMeteoLocation& l = open_meteo_part(*c->location);
            if (!asked_for(batch.asked, l, index) || index >= readings.size()) continue;
            if (!reading_usable(readings[index])) {
                const std::string base = l.shownTooltip.empty() ? table_place_label(*c->location) : l.shownTooltip;
                const std::string tooltip = tooltip_with_notice(base, noReading);
                if (c->noticeShown == tooltip) continue;
                c->noticeShown = tooltip;
                shown.push_back({c->entryId, "", entry_tooltip(*c, tooltip), std::nullopt});
                continue;
            }
            OpenMeteoDisplay display = plan_open_meteo_display(table_place_label(*c->location), readings[index]);
            if (!g_quotaNotice.empty()) display.tooltip = tooltip_with_notice(display.tooltip, g_quotaNotice);
            l.reading = readings[index];
            l.shownTooltip = display.tooltip;
            c->noticeShown.clear();
            shown.push_back({c->entryId, display.text, entry_tooltip(*c, display.tooltip), display.bitmapId});
        }
    }
    for (const Shown& s : shown) show_on_entry(s);
}

// Each listed location whose place was asked is told `notice` below what it
// showed; the same notice is not sent twice in a row.
void show_notice(const Connection& batch, const std::string& notice) {
    std::vector<Shown> shown;
    {
        ListGuard guard;
        for (Connection* c = first_connection(); c != nullptr; c = c->next) {
            std::size_t index = 0;
            if (c->openMeteo || c->removeRequested != 0 || c->location == nullptr) continue;
            const OpenMeteoLocation& l = open_meteo_part(*c->location);
            if (!asked_for(batch.asked, l, index)) continue;
            const std::string base = l.shownTooltip.empty() ? table_place_label(*c->location) : l.shownTooltip;
            const std::string tooltip = tooltip_with_notice(base, notice);
            if (c->noticeShown == tooltip) continue;
            c->noticeShown = tooltip;
            shown.push_back({c->entryId, "", entry_tooltip(*c, tooltip), std::nullopt});
        }
    }
    for (const Shown& s : shown) show_on_entry(s);
}

std::string local_clock(std::int64_t seconds) {
    const auto t = static_cast<std::time_t>(seconds);
    const std::tm* local = std::localtime(&t);
    return local != nullptr ? local_clock_text(*local) : std::string("?");
}

// "HH:MM" of the next time the batch's first place is asked.
std::string next_try(const Connection& batch) {
    std::int64_t at = g_schedule.backoff_until();
    if (!batch.asked.empty()) {
        if (const std::optional<std::int64_t> next = g_schedule.next_ask(batch.asked.front())) at = *next;
    }
    return local_clock(at);
}

void end_request(RequestEnd end, std::optional<int> retryAfterSeconds = std::nullopt) {
    g_schedule.end_request(now_seconds(), end, retryAfterSeconds);
}

}  // namespace

void open_meteo_pass() {
    const WeatherService service = weather_service();
    if (service.source != WeatherSource::OpenMeteo) return;
    open_open_meteo_connection();
    if (g_schedule.running() && !request_connection_alive()) g_schedule.cancel_request();
    g_schedule.watch(watched_places(), now_seconds());
    // The period grows with the places watched, to keep within the calls a day.
    const int period = quota_period_seconds(service.openMeteoPeriodSeconds, g_schedule.watched());
    g_schedule.set_period(period);
    g_quotaNotice = quota_notice(service.openMeteoPeriodSeconds, period, g_schedule.watched());
}

int open_meteo_interval(const Connection& c) {
    const std::int64_t now = now_seconds();
    const std::int64_t until = g_schedule.seconds_until_due(now);
    if (until < 0) return kIdleSeconds;
    const std::int64_t elapsed = now - load_shared(c.lastCheck);
    // An interval of at least one second: zero elapsed seconds is never due.
    return static_cast<int>(std::clamp<std::int64_t>(elapsed + until, 1, kIdleSeconds));
}

bool open_meteo_may_start(Connection& c) {
    const WeatherService service = weather_service();
    if (service.source != WeatherSource::OpenMeteo) return false;
    const std::int64_t now = now_seconds();
    if (!service.openMeteo) {
        // Nothing can be asked; said once a period rather than every pass.
        c.asked = g_schedule.start_request(now, [](const std::vector<Coordinates>& due) { return due.size(); });
        if (c.asked.empty()) return false;
        end_request(RequestEnd::Refused);
        show_notice(
            c, "The Open-Meteo address " + service.openMeteoUrl + " is not an http or https address: nothing is asked");
        return false;
    }
    const OpenMeteoAddress address = *service.openMeteo;
    c.asked = g_schedule.start_request(
        now, [&address](const std::vector<Coordinates>& due) { return open_meteo_places_that_fit(address, due); });
    return !c.asked.empty();
}

std::string open_meteo_host() {
    const std::optional<OpenMeteoAddress> address = weather_service().openMeteo;
    return address ? address->host : std::string();
}

std::uint16_t open_meteo_port() {
    const std::optional<OpenMeteoAddress> address = weather_service().openMeteo;
    return address ? address->port : 0;
}

bool open_meteo_https() {
    const std::optional<OpenMeteoAddress> address = weather_service().openMeteo;
    return address && address->https;
}

bool send_open_meteo_request(Connection& c) {
    const std::optional<OpenMeteoAddress> address = weather_service().openMeteo;
    if (!address || !c.transport || c.asked.empty()) return true;
    // An error status's body is read too: Open-Meteo gives its reason there.
    answer_reading(c).response.readsRefusedBody = true;
    const std::string request = open_meteo_request(*address, c.asked, kUserAgent);
    // Sent whole: a request of many places is longer than a protocol line.
    return send_text(c, request);
}

ReadOutcome take_open_meteo_answer(Connection& c) {
    if (!g_schedule.running()) return ReadOutcome::finished();
    const OpenMeteoAnswer answer = read_open_meteo_answer(answer_reading(c).response.body, c.asked.size());
    switch (answer.kind) {
    case OpenMeteoAnswer::Kind::Readings:
        end_request(RequestEnd::Answered);
        show_readings(c, answer.readings);
        // More places of this update wait for their request: it starts at
        // once, not at the next whole second the interval counts.
        if (g_schedule.seconds_until_due(now_seconds()) == 0) make_due_now(c);
        break;
    case OpenMeteoAnswer::Kind::Error:
        end_request(RequestEnd::Refused);
        show_notice(c, refused_notice("Open-Meteo refused the request", answer.reason, next_try(c)));
        break;
    case OpenMeteoAnswer::Kind::Unreadable: return ReadOutcome::failed(ExchangeFailure::AnswerUnreadable);
    }
    return ReadOutcome::finished();
}

void open_meteo_failed(Connection& c, ExchangeFailure why, const std::string& words) {
    if (!g_schedule.running()) return;
    const ResponseState* response = response_read(c);
    const int code = response != nullptr ? response->status.code : 0;
    if (why == ExchangeFailure::AnswerStatus && response != nullptr && code != 429 && (code < 500 || code > 599)) {
        const OpenMeteoAnswer answer = read_open_meteo_answer(response->body, c.asked.size());
        end_request(RequestEnd::Refused);
        show_notice(
            c, refused_notice(words, answer.kind == OpenMeteoAnswer::Kind::Error ? answer.reason : "", next_try(c)));
        return;
    }
    std::optional<int> retryAfter;
    if (why == ExchangeFailure::AnswerStatus && response != nullptr && response->retryAfter) {
        if (const std::optional<std::int64_t> delay = retry_after_delay(*response->retryAfter, now_seconds()))
            retryAfter = static_cast<int>(*delay);
    }
    end_request(RequestEnd::BackOff, retryAfter);
    show_notice(c, why == ExchangeFailure::AnswerStatus && code == 429 ? wait_notice(next_try(c))
                                                                       : retry_notice(words, next_try(c)));
}

void open_meteo_closing(Connection& c) {
    if (g_schedule.running()) end_request(RequestEnd::BackOff);
    c.asked.clear();
}
