#include "skyvane/worker/weather_exchange.h"

#include <windows.h>

#include <string>

#include "frame/host/frame_state.h"
#include "skyvane/locations/weather_settings.h"
#include "skyvane/service/weather_request.h"
#include "skyvane/service/weather_tree.h"
#include "skyvane/service/xml_body.h"
#include "skyvane/shown/conditions_display.h"
#include "skyvane/worker/open_meteo_worker.h"
#include "skyvane/worker/warnings_worker.h"

namespace {

constexpr int kBodyBlock = 16384;
// Reads per readable report: everything that has arrived is taken, but a
// server that sends faster than it is read cannot keep the worker here.
constexpr int kReadsPerReport = 256;

std::string request_for(Connection& c, const std::string& serviceHost) {
    ListGuard guard;
    const WeatherLocation& l = *c.location;
    c.requestKind = choose_weather_request(l.locKey, l.obs);
    switch (c.requestKind) {
    case WeatherRequestKind::Initialize: return initialize_request(serviceHost, c.zipcode);
    case WeatherRequestKind::CurrentConditions: return conditions_request(serviceHost, *l.locKey, *l.obs);
    case WeatherRequestKind::Nothing: break;
    }
    return {};
}

// Nothing of the location came yet: no keys and no place.
bool location_unnamed(const WeatherLocation& l) { return !l.locKey && !l.obs && !l.cityName && !l.stateCode; }

// Parses the body with the host's reader and stores what the tree holds: the
// location's keys, place and pages, the conditions into `record`. The
// failure when the body cannot be handed over whole or is not XML.
std::optional<ExchangeFailure> apply_weather_body(Connection& c, ConditionsRecord& record) {
    const XmlText text = xml_text_for_reader(answer_reading(c).response.body);
    if (text.refused) return text.refused;
    XmlDocument* document = g_frame.xml.parse(text.text.c_str());
    if (document == nullptr) return ExchangeFailure::AnswerUnreadable;
    {
        ListGuard guard;
        walk_weather_tree(*c.location, record, document->root);
    }
    if (g_frame.xml.release != nullptr) g_frame.xml.release(document->handle);
    return std::nullopt;
}

// A whole response: Open-Meteo's is read as JSON; the service's is nothing
// without the host's reader or once the zipcode was removed, otherwise
// parsed and shown, or the reason it cannot be.
ReadOutcome handle_complete_response(Connection& c) {
    if (c.openMeteo) return take_open_meteo_answer(c);
    if (c.warnings) return take_warnings_answer(c);
    if (g_frame.xml.parse == nullptr || removal_requested(c)) return ReadOutcome::finished();
    ConditionsRecord record;
    if (const std::optional<ExchangeFailure> why = apply_weather_body(c, record)) return ReadOutcome::failed(*why);
    bool unknown;
    {
        ListGuard guard;
        unknown =
            c.requestKind == WeatherRequestKind::Initialize && location_unnamed(*c.location) && !record.temperature;
    }
    if (unknown)
        show_unknown_zipcode(c, {});
    else
        show_conditions(c, record);
    return ReadOutcome::finished();
}

// Where a step of the response leaves the exchange.
ReadOutcome outcome_of(Connection& c, ResponseStep step, bool progressed) {
    switch (step) {
    case ResponseStep::More: return progressed ? ReadOutcome::progressed() : ReadOutcome::waiting();
    case ResponseStep::Complete: return handle_complete_response(c);
    case ResponseStep::Refused: break;
    }
    return ReadOutcome::failed(answer_reading(c).response.failure);
}

// The server closed (or the transport failed) during the body: a body ended
// by close is shown; one cut short of its framing is not.
ReadOutcome body_ended(Connection& c) { return outcome_of(c, take_body_end(answer_reading(c).response), true); }

}  // namespace

bool send_weather_request(Connection& c) {
    const std::string request = request_for(c, weather_service().serviceHost);
    return request.empty() || send_text(c, request);
}

ReadOutcome read_weather_response(Connection& c) {
    AnswerReading& reading = answer_reading(c);
    ResponseState& response = reading.response;
    bool progressed = false;
    for (int reads = 0; reads < kReadsPerReport; ++reads) {
        char block[kBodyBlock];
        const int n = receive_bytes(c, block, sizeof block);
        if (n == kReceiveNothingYet) break;
        if (n <= 0 && response.phase == ReadPhase::Head)
            return ReadOutcome::failed(n == kReceiveClosed ? ExchangeFailure::ClosedByPeer
                                                           : ExchangeFailure::TransportFailed);
        if (n <= 0) return body_ended(c);
        progressed = true;
        std::string_view arrived(block, static_cast<std::size_t>(n));
        const ResponseStep step = take_response_bytes(response, reading.line, arrived);
        if (step != ResponseStep::More) return outcome_of(c, step, progressed);
    }
    return progressed ? ReadOutcome::progressed() : ReadOutcome::waiting();
}

bool take_overdue_response(Connection& c) {
    if (c.stage != Stage::Ready) return false;
    // What has fully arrived still counts: read it without waiting.
    ReadOutcome last = read_weather_response(c);
    if (last.step == ReadOutcome::Finished) return true;
    ResponseState& response = answer_reading(c).response;
    if (last.step != ReadOutcome::Failed && response.phase == ReadPhase::Body &&
        take_overdue_end(response) == ResponseStep::Complete)
        last = handle_complete_response(c);
    if (last.step == ReadOutcome::Finished) return true;
    if (last.step == ReadOutcome::Failed) c.refusedAtLimit = last.failure;
    return false;
}

bool answer_is_unknown_zipcode(const Connection& c, ExchangeFailure why) {
    const ResponseState* response = response_read(c);
    if (why != ExchangeFailure::AnswerStatus || response == nullptr || response->status.code != 404) return false;
    ListGuard guard;
    return c.requestKind == WeatherRequestKind::Initialize && location_unnamed(*c.location);
}
