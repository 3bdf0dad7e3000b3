/*
 * Supplies the hooks through which the connection engine drives the weather connections on the
 * worker thread. Two kinds share one list: a connection per location, and the one that asks
 * Open-Meteo for many places at once. Most hooks choose by the connection's openMeteo flag; the
 * others go by the source chosen in the settings. Other threads ask for connections by setting a
 * flag and waking the worker, which acts on it when its next pass begins.
 */
#include "weather_worker.h"

#include <atomic>
#include <string>
#include <vector>

#include "conditions_display.h"
#include "frame/engine/worker_thread.h"
#include "frame/transport/tls_transport.h"
#include "open_meteo_worker.h"
#include "weather_connection.h"
#include "weather_exchange.h"
#include "weather_settings.h"

namespace {

// A location is fetched again 5 seconds after its previous attempt started.
constexpr int kPeriodSeconds = 5;
constexpr std::uint16_t kServicePort = 80;
// An exchange that makes no progress for this long is given up.
constexpr std::uint64_t kStallLimitMs = 10000;
// With Open-Meteo a location's own connection never connects.
constexpr int kEntryOnlySeconds = 24 * 3600;

std::atomic<bool> g_openRequested{false};

// The cast is unchecked. It holds because first and next hand the engine only Connection objects,
// and whatever else feeds the engine must keep to that.
Connection& weather(ConnectionCore& c) { return static_cast<Connection&>(c); }
const Connection& weather(const ConnectionCore& c) { return static_cast<const Connection&>(c); }

std::vector<std::string> listed_zipcodes() {
    // The zipcodes are copied so that the guard is already released when open_weather_connection
    // is called for them.
    std::vector<std::string> zipcodes;
    ListGuard guard;
    for (const WeatherLocation* l = location_list_head(); l != nullptr; l = l->next)
        if (l->removed == 0) zipcodes.push_back(l->zipcode);
    return zipcodes;
}

void open_listed_locations() {
    for (const std::string& zipcode : listed_zipcodes()) {
        // Looked at before each location, so that a stop does not wait for the rest of a long
        // list.
        if (worker_stop_requested()) return;
        open_weather_connection(zipcode.c_str());
    }
}

class WeatherHooks final : public ConnectionHooks {
public:
    const ProxyClient& proxy_client() const override { return kWeatherProxy; }
    std::uint64_t stall_limit_ms() const override { return kStallLimitMs; }

    void pass_begins() override {
        // The flag is read and cleared in one step, before the list is walked: a request arriving
        // during the walk sets it again and is served by the next pass.
        if (g_openRequested.exchange(false)) open_listed_locations();
        remove_marked_connections();
        open_meteo_pass();
    }
    ConnectionCore* first() override { return first_connection(); }
    ConnectionCore* next(const ConnectionCore& c) override {
        return next_connection(static_cast<const Connection*>(&c));
    }

    int interval_seconds(const ConnectionCore& c) override {
        // The schedule's answer is turned into an interval counted from the last check: 40 seconds
        // elapsed and 20 still to wait give 60.
        if (weather(c).openMeteo) return open_meteo_interval(weather(c));
        return weather_source() == WeatherSource::OpenMeteo ? kEntryOnlySeconds : kPeriodSeconds;
    }
    bool may_start(ConnectionCore& c) override {
        // A yes here has already chosen the places of the request and stored them in the
        // connection's asked list.
        if (weather(c).openMeteo) return open_meteo_may_start(weather(c));
        // This also holds back a location's own connection when its day-long interval under
        // Open-Meteo runs out.
        return weather_source() == WeatherSource::Service;
    }

    std::string server_name(const ConnectionCore& c) override {
        return weather(c).openMeteo ? open_meteo_host() : weather_service().serviceHost;
    }
    std::uint16_t server_port(const ConnectionCore& c) override {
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
        return make_plain_transport(s);
    }

    void ready(ConnectionCore& c) override {
        if (weather(c).openMeteo)
            send_open_meteo_request(weather(c));
        else
            send_weather_request(weather(c));
    }
    ReadOutcome readable(ConnectionCore& c) override { return read_weather_response(weather(c)); }
    bool take_at_limit(ConnectionCore& c) override { return take_overdue_response(weather(c)); }
    void failed(ConnectionCore& c, ExchangeFailure why) override {
        if (weather(c).openMeteo) {
            // This connection stands for many locations, so the failure is told on each one asked
            // instead of being recorded here.
            open_meteo_failed(weather(c), failure_words(c, why));
            return;
        }
        weather(c).lastFailure = why;
        weather(c).lastAttemptFailed = true;
        show_unreachable(weather(c), failure_words(c, why));
    }
    void closing(ConnectionCore& c) override {
        // If the answer or failure has already ended the request, the schedule is left alone and
        // only the asked places are cleared; a request still running is ended with a back-off.
        if (weather(c).openMeteo) open_meteo_closing(weather(c));
        forget_response(weather(c));
    }
};

}  // namespace

ConnectionHooks& weather_hooks() {
    static WeatherHooks hooks;
    return hooks;
}

void request_location_connections() {
    // Set before the wake, or the worker could run its pass without seeing the request and go back
    // to waiting.
    g_openRequested = true;
    worker_wake();
}

DWORD WINAPI weather_worker(void*) { return run_connection_engine(weather_hooks()); }
