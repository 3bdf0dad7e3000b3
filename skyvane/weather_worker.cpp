#include "weather_worker.h"

#include <atomic>
#include <string>
#include <vector>

#include "conditions_display.h"
#include "frame/engine/worker_thread.h"
#include "frame/host/deliverable.h"
#include "weather_connection.h"
#include "weather_exchange.h"
#include "weather_settings.h"

namespace {

// A location is fetched again 5 seconds after its previous attempt started.
constexpr int kPeriodSeconds = 5;
constexpr std::uint16_t kServicePort = 80;
// An exchange that makes no progress for this long is given up.
constexpr std::uint64_t kStallLimitMs = 10000;

std::atomic<bool> g_openRequested{false};

Connection& weather(ConnectionCore& c) { return static_cast<Connection&>(c); }

std::vector<std::string> listed_zipcodes() {
    std::vector<std::string> zipcodes;
    ListGuard guard;
    for (const WeatherLocation* l = location_list_head(); l != nullptr; l = l->next) zipcodes.push_back(l->zipcode);
    return zipcodes;
}

void open_listed_locations() {
    for (const std::string& zipcode : listed_zipcodes()) {
        if (worker_stop_requested()) return;
        open_weather_connection(zipcode.c_str());
    }
}

class WeatherHooks final : public ConnectionHooks {
public:
    const ProxyClient& proxy_client() const override { return kDeliverable.proxy; }
    std::uint64_t stall_limit_ms() const override { return kStallLimitMs; }

    void pass_begins() override {
        if (g_openRequested.exchange(false)) open_listed_locations();
        remove_marked_connections();
    }
    ConnectionCore* first() override { return first_connection(); }
    ConnectionCore* next(const ConnectionCore& c) override {
        return next_connection(static_cast<const Connection*>(&c));
    }

    int interval_seconds(const ConnectionCore&) override { return kPeriodSeconds; }

    std::string server_name(const ConnectionCore&) override { return weather_service().serviceHost; }
    std::uint16_t server_port(const ConnectionCore&) override { return kServicePort; }
    // Later attempts go to the address the first one used.
    bool resolves_each_check() const override { return false; }
    std::string fallback_address() override { return weather_service().serviceFallbackAddress; }

    void ready(ConnectionCore& c) override { send_weather_request(weather(c)); }
    ReadOutcome readable(ConnectionCore& c) override { return read_weather_response(weather(c)); }
    bool take_at_limit(ConnectionCore& c) override { return take_overdue_response(weather(c)); }
    void failed(ConnectionCore& c, ExchangeFailure why) override {
        weather(c).lastFailure = why;
        weather(c).lastAttemptFailed = true;
        show_unreachable(weather(c), failure_words(c, why));
    }
    void closing(ConnectionCore& c) override { forget_response(weather(c)); }
};

}  // namespace

ConnectionHooks& weather_hooks() {
    static WeatherHooks hooks;
    return hooks;
}

void request_location_connections() {
    g_openRequested = true;
    worker_wake();
}

DWORD WINAPI weather_worker(void*) { return run_connection_engine(weather_hooks()); }
