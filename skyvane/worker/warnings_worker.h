// The Weather Service's side of the weather worker: one connection asks for
// the active warnings of one point at a time, when the schedule
// (warning_schedule.h) says so; each answer is taken by the point's rules
// (warning_rules.h), its lines shown on every entry at the point, and a
// warning new to the plug-in raises one tray alert. Worker thread only, like
// the schedule and the rules it keeps.
#pragma once

#include <cstdint>
#include <string>

#include "frame/engine/connection_engine.h"
#include "skyvane/locations/weather_connection.h"

// Every pass: with the warnings on (and Open-Meteo the source), the one
// connection is linked and the points of the listed locations are watched;
// every entry shows its point's warnings as they stand now.
void warnings_pass();

// The due rule's interval for the warnings connection.
int warnings_interval(const Connection& c);

// A due check: the point of the next request, when one may be asked now.
bool warnings_may_start(Connection& c);

// Where the requests go, as the settings say now.
std::string warnings_host();
std::uint16_t warnings_port();
bool warnings_https();

// The route is ready: the request for the point asked. False when it could
// not be sent.
bool send_warnings_request(Connection& c);

// A whole 2xx answer arrived: taken and shown, or why it cannot be.
ReadOutcome take_warnings_answer(Connection& c);

// The exchange failed: told on the point's entries beside the warnings they
// show; a 429 or a 5xx (its Retry-After honoured), the server not reached or
// its answer unusable back off, another status waits for the next period.
void warnings_failed(Connection& c, ExchangeFailure why, const std::string& words);

// The exchange ends, whichever way.
void warnings_closing(Connection& c);
