/*
 * Steers the connection engine for the worker's connections: a location's own, and those for
 * Open-Meteo and for the weather warnings. The hooks look at the connection's `openMeteo` and
 * `warnings` flags, pass the call on to that side's functions, and otherwise act for the weather
 * service. A pass first brings the connection list up to date; the interval and may-start hooks
 * then settle what may begin, and the later ones send, read and close the exchange. Two atomics
 * carry state between passes: the request to open connections, and the service's wait, which
 * stretches the interval of the location connections.
 */
#include "skyvane/worker/weather_worker.h"

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "frame/engine/worker_thread.h"
#include "frame/host/deliverable.h"
#include "frame/transport/tls_transport.h"
#include "skyvane/locations/weather_connection.h"
#include "skyvane/locations/weather_settings.h"
#include "skyvane/shown/conditions_display.h"
#include "skyvane/shown/weather_entries.h"
#include "skyvane/worker/open_meteo_worker.h"
#include "skyvane/worker/warnings_worker.h"
#include "skyvane/worker/weather_exchange.h"

namespace {

// A location is fetched again 5 seconds after its previous attempt started.
constexpr int kPeriodSeconds = 5;
// The service is asked over plain HTTP; make_transport() gives TLS only to Open-Meteo and warnings
// connections.
constexpr std::uint16_t kServicePort = 80;
// An exchange that makes no progress for this long is given up.
constexpr std::uint64_t kStallLimitMs = 10000;
// With Open-Meteo a location's own connection never connects.
constexpr int kEntryOnlySeconds = 24 * 3600;

// Set by request_location_connections() and taken by the next pass; several requests before that
// pass open the locations once.
std::atomic<bool> g_openRequested{false};
// Until when the service asked not to be asked (a 429 or 503 with
// Retry-After), seconds since 1970; 0 for no such wish. One wait for the
// whole service: every location asks the same server.
std::atomic<std::int32_t> g_serviceWaitUntil{0};

// The period, stretched so that the attempt after `lastCheck` comes no
// sooner than the service asked.
int period_after(std::int32_t lastCheck) {
    // Read once, so that the test and the result use the same value.
    const std::int32_t waitUntil = g_serviceWaitUntil.load();
    // With a last check at 1000, a wait until 1060 gives 60 seconds and one until 1003 the usual
    // 5. A wait that ended before the last check gives a negative difference and so the usual
    // period, which is why nothing has to reset it to 0.
    if (waitUntil == 0 || waitUntil - lastCheck <= kPeriodSeconds) return kPeriodSeconds;
    return waitUntil - lastCheck;
}

// A 429 or 503 with a Retry-After we can read: the service's wait, else 0.
std::int32_t service_wait_asked(const Connection& c, ExchangeFailure why) {
    const ResponseState* response = response_read(c);
    if (why != ExchangeFailure::AnswerStatus || response == nullptr || !asks_to_wait(response->status) ||
        !response->retryAfter)
        return 0;
    // One `now` for both steps: the delay is counted from it and added back to it.
    const std::int32_t now = now_seconds();
    const std::optional<std::int64_t> delay = retry_after_delay(*response->retryAfter, now);
    // The 0 keeps failed() from overwriting a wait that another location's answer has set.
    if (!delay || *delay <= 0) return 0;
    return now + static_cast<std::int32_t>(*delay);
}

// The status words without the service's name, for the unknown zipcode.
std::string answered_words(const Connection& c) {
    // Filled here and not by add_failure_details(), which would name the server "the weather
    // service".
    FailureDetails details;
    details.serverNoun = "it";
    if (const ResponseState* response = response_read(c)) add_response_details(*response, details);
    return exchange_failure_words(ExchangeFailure::AnswerStatus, details);
}

// The cast is unchecked: a ConnectionCore given to these hooks must be the base of a Connection,
// as those from first() and next() are.
Connection& weather(ConnectionCore& c) { return static_cast<Connection&>(c); }
const Connection& weather(const ConnectionCore& c) { return static_cast<const Connection&>(c); }

// Copies the zipcodes out under the list guard, so that they can be used after it is released.
std::vector<std::string> listed_zipcodes() {
    std::vector<std::string> zipcodes;
    ListGuard guard;
    for (const WeatherLocation* l = location_list_head(); l != nullptr; l = l->next)
        if (l->removed == 0) zipcodes.push_back(l->zipcode);
    return zipcodes;
}

void open_listed_locations() { open_weather_connections(listed_zipcodes(), worker_stop_requested); }

class WeatherHooks final : public ConnectionHooks {
public:
    const ProxyClient& proxy_client() const override { return kDeliverable.proxy; }
    std::uint64_t stall_limit_ms() const override { return kStallLimitMs; }

    void pass_begins() override {
        // The flag is cleared before the opening starts, so a request that comes in meanwhile is
        // kept for the next pass.
        if (g_openRequested.exchange(false)) open_listed_locations();
        // Removal comes before the two passes below, so that they work on the list that is left.
        remove_marked_connections();
        open_meteo_pass();
        warnings_pass();
    }
    ConnectionCore* first() override { return first_connection(); }
    ConnectionCore* next(const ConnectionCore& c) override {
        return next_connection(static_cast<const Connection*>(&c));
    }

    int interval_seconds(const ConnectionCore& c) override {
        if (weather(c).openMeteo) return open_meteo_interval(weather(c));
        if (weather(c).warnings) return warnings_interval(weather(c));
        // Goes with may_start(), which refuses these connections while Open-Meteo is the source.
        if (weather_source() == WeatherSource::OpenMeteo) return kEntryOnlySeconds;
        return period_after(load_shared(c.lastCheck));
    }
    bool may_start(ConnectionCore& c) override {
        if (weather(c).openMeteo) return open_meteo_may_start(weather(c));
        if (weather(c).warnings) return warnings_may_start(weather(c));
        return weather_source() == WeatherSource::Service;
    }

    std::string server_name(const ConnectionCore& c) override {
        if (weather(c).warnings) return warnings_host();
        return weather(c).openMeteo ? open_meteo_host() : weather_service().serviceHost;
    }
    std::uint16_t server_port(const ConnectionCore& c) override {
        if (weather(c).warnings) return warnings_port();
        return weather(c).openMeteo ? open_meteo_port() : kServicePort;
    }
    // Later attempts to the service go to the address the first one used;
    // Open-Meteo's name is resolved for each request, as any web client does.
    bool resolves_each_check() const override { return weather_source() == WeatherSource::OpenMeteo; }
    std::string fallback_address() override {
        return weather_source() == WeatherSource::OpenMeteo ? std::string() : weather_service().serviceFallbackAddress;
    }
    std::unique_ptr<Transport> make_transport(const ConnectionCore& c, SocketHandle s) override {
        if (weather(c).openMeteo && open_meteo_https()) return make_tls_transport(s);
        if (weather(c).warnings && warnings_https()) return make_tls_transport(s);
        return make_plain_transport(s);
    }

    bool ready(ConnectionCore& c) override {
        if (weather(c).warnings) return send_warnings_request(weather(c));
        return weather(c).openMeteo ? send_open_meteo_request(weather(c)) : send_weather_request(weather(c));
    }
    // Shared by the three kinds: the HTTP reading is the same, and they part only once the body is
    // whole.
    ReadOutcome readable(ConnectionCore& c) override { return read_weather_response(weather(c)); }
    bool take_at_limit(ConnectionCore& c) override { return take_overdue_response(weather(c)); }
    void failed(ConnectionCore& c, ExchangeFailure why) override {
        Connection& w = weather(c);
        // take_overdue_response() may have left a more exact reason than the one given here.
        // Taking it also clears it, so it cannot be told for a later attempt.
        if (w.refusedAtLimit) why = *std::exchange(w.refusedAtLimit, std::nullopt);
        if (w.openMeteo) return open_meteo_failed(w, why, failure_words(c, why));
        if (w.warnings) return warnings_failed(w, why, failure_words(c, why));
        // Checked before any wait is worked out: an unknown zipcode is shown as such, not as a
        // failure of the service.
        if (answer_is_unknown_zipcode(w, why)) return show_unknown_zipcode(w, answered_words(w));
        const std::int32_t waitUntil = service_wait_asked(w, why);
        if (waitUntil != 0) g_serviceWaitUntil = waitUntil;
        show_failure(w, failure_is_unreachable(why), failure_words(c, why), waitUntil);
    }
    void add_failure_details(const ConnectionCore& c, FailureDetails& details) override {
        const Connection& w = static_cast<const Connection&>(c);
        details.serverNoun = w.warnings ? "the Weather Service" : w.openMeteo ? "Open-Meteo" : "the weather service";
        details.format = w.openMeteo || w.warnings ? "JSON" : "XML";
        if (const ResponseState* response = response_read(w)) add_response_details(*response, details);
    }
    // The failure words are built from the stored response, so it is dropped only here, after the
    // side's own closing.
    void closing(ConnectionCore& c) override {
        if (weather(c).openMeteo) open_meteo_closing(weather(c));
        if (weather(c).warnings) warnings_closing(weather(c));
        forget_response(weather(c));
    }
};

}  // namespace

ConnectionHooks& weather_hooks() {
    static WeatherHooks hooks;
    return hooks;
}

void request_location_connections() {
    // The flag is set before the wake, or the worker could run its pass without seeing it.
    g_openRequested = true;
    worker_wake();
}

DWORD WINAPI weather_worker(void*) { return run_connection_engine(weather_hooks()); }
