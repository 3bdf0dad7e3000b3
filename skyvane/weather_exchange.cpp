#include "weather_exchange.h"

#include <windows.h>

#include <string>

#include "conditions_display.h"
#include "frame/host/frame_state.h"
#include "open_meteo_worker.h"
#include "weather_request.h"
#include "weather_settings.h"
#include "weather_tree.h"

namespace {

constexpr int kBodyBlock = 16384;
// Reads per readable report: everything that has arrived is taken, but a
// server that sends faster than it is read cannot keep the worker here.
constexpr int kReadsPerReport = 256;

std::string request_for(const Connection& c, const std::string& serviceHost) {
    ListGuard guard;
    const WeatherLocation& l = *c.location;
    switch (choose_weather_request(l.locKey, l.obs)) {
    case WeatherRequestKind::Initialize: return initialize_request(serviceHost, c.zipcode);
    case WeatherRequestKind::CurrentConditions: return conditions_request(serviceHost, *l.locKey, *l.obs);
    case WeatherRequestKind::Nothing: break;
    }
    return {};
}

// Parses the body with the host's reader and stores what the tree holds:
// the location's keys, place and pages, the conditions into `record`.
void apply_weather_body(Connection& c, ConditionsRecord& record) {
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
void handle_complete_response(Connection& c) {
    if (c.openMeteo) {
        take_open_meteo_answer(c, 200, std::nullopt);  // PENDING status
        return;
    }
    if (g_frame.xml.parse == nullptr || !c.body || removal_requested(c)) return;
    ConditionsRecord record;
    apply_weather_body(c, record);
    show_conditions(c, record);
}

// Where a step of the response leaves the exchange.
ReadOutcome outcome_of(Connection& c, ResponseStep step, bool progressed) {
    switch (step) {
    case ResponseStep::More: return progressed ? ReadOutcome::progressed() : ReadOutcome::waiting();
    case ResponseStep::Complete: handle_complete_response(c); return ReadOutcome::finished();
    case ResponseStep::Refused: break;
    }
    return ReadOutcome::failed(ExchangeFailure::AnswerRefused);
}

// The server closed (or the transport failed) during the body: what has
// arrived is shown as a body ended by close.
ReadOutcome body_ended(Connection& c, int received) {
    if (take_body_end(c) == ResponseStep::Complete) {
        handle_complete_response(c);
        return ReadOutcome::finished();
    }
    return ReadOutcome::failed(received == kReceiveClosed ? ExchangeFailure::ClosedByPeer
                                                          : ExchangeFailure::TransportFailed);
}

}  // namespace

void send_weather_request(Connection& c) {
    const std::string request = request_for(c, weather_service().serviceHost);
    if (!request.empty()) send_line(c, "%s", request.c_str());
}

ReadOutcome read_weather_response(Connection& c) {
    bool progressed = false;
    for (int reads = 0; reads < kReadsPerReport; ++reads) {
        if (c.readPhase == 1) {
            const int n = receive_line(c, c.line);
            if (n == kLineNothingYet) break;
            if (n == kLineClosed) return ReadOutcome::failed(ExchangeFailure::ClosedByPeer);
            if (n == kLineFailed) return ReadOutcome::failed(ExchangeFailure::TransportFailed);
            progressed = true;
            if (n == 0) {  // the line goes on
                if (c.line.length + c.line.dropped > kMaxHeaderLineBytes)
                    return ReadOutcome::failed(ExchangeFailure::AnswerRefused);
                continue;
            }
            const ResponseStep step = take_header_line(c, c.line.line, c.line.cut);
            if (step != ResponseStep::More) return outcome_of(c, step, progressed);
            continue;
        }
        char block[kBodyBlock];
        const int n = receive_bytes(c, block, sizeof block);
        if (n == kReceiveNothingYet) break;
        if (n <= 0) return body_ended(c, n);
        progressed = true;
        const ResponseStep step = take_body_bytes(c, block, n);
        if (step != ResponseStep::More) return outcome_of(c, step, progressed);
    }
    return progressed ? ReadOutcome::progressed() : ReadOutcome::waiting();
}

bool take_overdue_response(Connection& c) {
    if (c.state != kConnected || !c.transportReady) return false;
    // What has fully arrived still counts: read it without waiting.
    const ReadOutcome last = read_weather_response(c);
    if (last.step == ReadOutcome::Finished) return true;
    if (last.step == ReadOutcome::Failed || c.readPhase != 2) return false;
    if (take_overdue_end(c) != ResponseStep::Complete) return false;
    handle_complete_response(c);
    return true;
}
