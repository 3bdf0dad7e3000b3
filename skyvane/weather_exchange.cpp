#include "weather_exchange.h"

#include <windows.h>

#include <string>

#include "conditions_display.h"
#include "frame/plugin_frame.h"
#include "weather_request.h"
#include "weather_settings.h"
#include "weather_tree.h"

namespace {

constexpr int kBodyBlock = 1024;
// Enough reads to take a whole body that has already arrived.
constexpr int kMaxPendingReads = kMaxBodyBytes / kBodyBlock + 2;

std::string request_for(const Connection& c, const std::string& serviceHost)
{
    ListGuard guard;
    const WeatherLocation& l = *c.location;
    switch (choose_weather_request(l.locKey, l.obs)) {
    case WeatherRequestKind::Initialize:
        return initialize_request(serviceHost, c.zipcode);
    case WeatherRequestKind::CurrentConditions:
        return conditions_request(serviceHost, *l.locKey, *l.obs);
    case WeatherRequestKind::Nothing:
        break;
    }
    return {};
}

// Parses the body with the host's reader and stores what the tree holds:
// the location's keys, place and pages, the conditions into `record`.
void apply_weather_body(Connection& c, ConditionsRecord& record)
{
    XmlDocument* document = g_frame.xml.parse(c.body->c_str());
    if (document == nullptr) return;
    {
        ListGuard guard;
        walk_weather_tree(*c.location, record, document->root);
    }
    if (g_frame.xml.release != nullptr) g_frame.xml.release(document->handle);
}

// A whole response: nothing without the host's reader, without a body, or
// once the zipcode was removed; otherwise parsed and shown.
void handle_complete_response(Connection& c)
{
    if (g_frame.xml.parse == nullptr || !c.body || removal_requested(c)) return;
    ConditionsRecord record;
    apply_weather_body(c, record);
    show_conditions(c, record);
}

void finish(Connection& c, ResponseStep step)
{
    if (step == ResponseStep::More) return;
    if (step == ResponseStep::Complete) handle_complete_response(c);
    reset_connection(c);
}

// Takes every whole header line that has arrived. False when the
// connection was reset.
bool read_header_lines(Connection& c)
{
    while (c.readPhase == 1) {
        const int n = receive_line(c.sock, c.line);
        if (n < 0) {
            reset_connection(c);
            return false;
        }
        if (n == 0) return true;
        if (take_header_line(c, c.line.line, c.line.cut) == ResponseStep::Refused) {
            reset_connection(c);
            return false;
        }
    }
    return true;
}

}  // namespace

void send_weather_request(Connection& c)
{
    const std::string request = request_for(c, weather_service().serviceHost);
    if (!request.empty()) send_line(c.sock, "%s", request.c_str());
}

void read_weather_response(Connection& c)
{
    if (c.readPhase == 1) {
        if (!read_header_lines(c) || c.readPhase == 1) return;
        // The body is read only once select reports it, so that the blocking
        // receive never waits.
        if (net_available(c.sock) <= 0) return;
    }
    char block[kBodyBlock];
    const int n = net_recv(c.sock, block, sizeof block);
    if (n <= 0) {
        finish(c, take_body_end(c));
        return;
    }
    finish(c, take_body_bytes(c, block, n));
}

void end_overdue_exchange(Connection& c)
{
    const bool tunnelOrDirect = c.proxyStage == kStageNone || c.proxyStage == kStageTunnelOpen;
    if (c.state != kConnected || !tunnelOrDirect) {
        reset_connection(c);
        return;
    }
    // What has fully arrived still counts: read it without waiting.
    for (int reads = 0; c.state != kIdle && reads < kMaxPendingReads && net_available(c.sock) > 0; ++reads)
        read_weather_response(c);
    if (c.state == kIdle) return;  // the response ended meanwhile
    if (c.readPhase == 2) {
        finish(c, take_overdue_end(c));
        return;
    }
    reset_connection(c);
}
