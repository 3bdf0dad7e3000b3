#include "weather_worker.h"

#include <atomic>
#include <string>
#include <vector>

#include "frame/message_box.h"
#include "frame/socket_io.h"
#include "frame/worker_thread.h"
#include "weather_connection.h"
#include "weather_exchange.h"
#include "weather_settings.h"

namespace {

constexpr std::int32_t kPeriodSeconds = 5;
constexpr int kPollMs = 250;
constexpr DWORD kPauseMs = 100;
constexpr DWORD kEmptyListPauseMs = 1000;

std::atomic<bool> g_openRequested{false};

constexpr const char* kWinsockMessage =
    "Velmora requires at least WinSock 2.0.  Please upgrade your version of WinSock before continuing!  Thanks.";

std::vector<std::string> listed_zipcodes()
{
    std::vector<std::string> zipcodes;
    ListGuard guard;
    for (const WeatherLocation* l = location_list_head(); l != nullptr; l = l->next) zipcodes.push_back(l->zipcode);
    return zipcodes;
}

void open_listed_locations()
{
    for (const std::string& zipcode : listed_zipcodes()) {
        if (worker_stop_requested()) return;
        open_weather_connection(zipcode.c_str());
    }
}

// A new attempt on an idle connection: a fresh socket to the stored address.
bool start_attempt(Connection& c)
{
    c.lastCheck = now_seconds();
    c.attemptStartedMs = monotonic_ms();
    c.attemptVisits = 0;
    c.sock = net_socket();
    if (c.sock == kInvalidSocket) {
        show_info("Fatal error: Couldn't create socket!");
        worker_sleep(kPauseMs);
        return false;
    }
    net_set_blocking(c.sock, false);
    if (proxy_connect(c, kWeatherProxy, c.sock, c.serverAddress) != 0 && net_last_error() != kWouldBlock) {
        reset_connection(c);
        return false;
    }
    c.state = kConnecting;
    return true;
}

void on_connected(Connection& c)
{
    const Handshake step = start_proxy_handshake(c, kWeatherProxy, weather_service().serviceHost.c_str());
    if (step == Handshake::Failed) {
        reset_connection(c);
    } else if (step == Handshake::Ready) {
        send_weather_request(c);
    }
}

void on_readable(Connection& c)
{
    const bool handshaking = c.proxyStage == kStageFirstSent || c.proxyStage == kStageSocks5Connect ||
                             c.proxyStage == kStageSocks5Auth;
    if (!handshaking) {
        read_weather_response(c);
        return;
    }
    const Handshake step = continue_proxy_handshake(c, kWeatherProxy, weather_service().serviceHost.c_str());
    if (step == Handshake::Failed) {
        reset_connection(c);
    } else if (step == Handshake::Ready) {
        send_weather_request(c);
    }
}

void poll_connection(Connection& c)
{
    switch (net_poll(c.sock, c.state == kConnecting, kPollMs)) {
    case PollResult::Failed:
        if (net_last_error() != kInterrupted) reset_connection(c);
        break;
    case PollResult::TimedOut:
        break;
    case PollResult::Writable:
        on_connected(c);
        break;
    case PollResult::Exception:
        reset_connection(c);
        break;
    case PollResult::Readable:
        on_readable(c);
        break;
    }
}

void visit(Connection& c, bool last)
{
    if (c.state == kIdle) {
        if (!attempt_due(now_seconds() - c.lastCheck)) {
            if (last) worker_sleep(kPauseMs);
            return;
        }
        if (removal_requested(c)) {
            worker_sleep(kPauseMs);
            return;
        }
        if (!start_attempt(c)) return;
    }
    // A server that accepts and then never finishes its answer (or a connect
    // that never completes) must not keep the connection busy for ever.
    if (exchange_over_limit(monotonic_ms() - c.attemptStartedMs, ++c.attemptVisits)) {
        end_overdue_exchange(c);
        return;
    }
    poll_connection(c);
}

void run_fetch_loop()
{
    while (!worker_stop_requested()) {
        if (g_openRequested.exchange(false)) open_listed_locations();
        if (first_connection() == nullptr) {
            worker_sleep(kEmptyListPauseMs);
            continue;
        }
        remove_marked_connections();
        for (Connection* c = first_connection(); c != nullptr && !worker_stop_requested();) {
            Connection* next = next_connection(c);
            visit(*c, next == nullptr);
            c = next;
        }
    }
}

}  // namespace

bool attempt_due(std::int32_t elapsedSeconds)
{
    return elapsedSeconds >= kPeriodSeconds || elapsedSeconds < 0;
}

bool exchange_over_limit(std::uint64_t elapsedMs, int visits)
{
    return elapsedMs >= kExchangeLimitMs && visits >= kExchangeLimitVisits;
}

void request_location_connections()
{
    g_openRequested = true;
}

DWORD WINAPI weather_worker(void*)
{
    if (!net_startup()) {
        MessageBoxA(nullptr, kWinsockMessage, "Fatal Winsock Error", MB_OK);
        return 0;
    }
    run_fetch_loop();
    return 0;
}
