#include "skyvane/worker/weather_exchange.h"

#include <windows.h>

#include <string>

#include "frame/host/frame_state.h"
#include "frame/http/http_read.h"
#include "skyvane/locations/weather_settings.h"
#include "skyvane/service/weather_request.h"
#include "skyvane/service/weather_tree.h"
#include "skyvane/service/xml_body.h"
#include "skyvane/shown/conditions_display.h"
#include "skyvane/worker/open_meteo_worker.h"
#include "skyvane/worker/warnings_worker.h"

namespace {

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

}  // namespace

bool send_weather_request(Connection& c) {
    const std::string request = request_for(c, weather_service().serviceHost);
    return request.empty() || send_text(c, request);
}

ReadOutcome read_weather_response(Connection& c) {
    AnswerReading& reading = answer_reading(c);
    const HttpReport report = read_http_report(c, reading.response, reading.line);
    if (report.failure) return ReadOutcome::failed(*report.failure);
    if (report.ended) return outcome_of(c, *report.ended, report.progressed);
    return report.progressed ? ReadOutcome::progressed() : ReadOutcome::waiting();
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
