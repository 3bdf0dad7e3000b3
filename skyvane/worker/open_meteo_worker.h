// The Open-Meteo side of the weather worker: one connection asks for every
// location, when the schedule (open_meteo_schedule.h) says so, and its
// answer is shown on each location whose coordinates it carries. Worker
// thread only, like the schedule it keeps.
#pragma once

#include <optional>
#include <string>

#include "frame/engine/connection_engine.h"

#include "skyvane/locations/weather_connection.h"

// Every pass: with Open-Meteo the source, the one connection is linked and
// the places of the listed locations are watched.
void open_meteo_pass();

// The due rule's interval for the Open-Meteo connection: it is due when the
// schedule lets a request start.
int open_meteo_interval(const Connection& c);

// A due check: the places of the next request, when any may be asked now.
bool open_meteo_may_start(Connection& c);

// Where the requests go, as the settings say now.
std::string open_meteo_host();
std::uint16_t open_meteo_port();
bool open_meteo_https();

// The route is ready: the request for the places asked. False when it
// could not be sent.
bool send_open_meteo_request(Connection& c);

// A whole 2xx answer arrived: shown, or why it cannot be (the engine then
// tells open_meteo_failed).
ReadOutcome take_open_meteo_answer(Connection& c);

// The exchange failed: a 429 or a 5xx (its Retry-After honoured), the server
// not reached or its answer unusable back off; another status is refused
// until the next period, with the reason its error object gives. Told on
// each location asked, with `words` and the next try.
void open_meteo_failed(Connection& c, ExchangeFailure why, const std::string& words);

// The exchange ends, whichever way: a request the schedule still counts as
// running is ended as failed.
void open_meteo_closing(Connection& c);
