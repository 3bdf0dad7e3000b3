// Weather connections: one per opened zipcode, each with its contact-list
// entry, fetched by the worker. The guard over the lists and the plug-in's
// contact-list values are in weather_state.h.
//
// Threads. The connections are in the frame's connection list
// (connection_list.h), linked at the tail, with its one rule: the host
// thread links (the zipcode dialog) and looks connections up (removing a
// zipcode) under the list guard; the worker walks without it and alone
// unlinks and frees, under it. The guard is held only briefly: never across
// select, a receive or a host call.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/engine/connection.h"
#include "frame/engine/exchange_failure.h"
#include "frame/http/http_response.h"
#include "skyvane/locations/weather_location.h"
#include "skyvane/locations/weather_state.h"
#include "skyvane/service/weather_request.h"

// Reading one answer: the response so far and the header line being read.
// Held only while an exchange runs (made when its request goes out, freed
// when it closes), so that a connection between checks keeps none of it, nor
// the storage its body and fields grew.
struct AnswerReading {
    ResponseState response;
    LineAssembler line;
};

struct Connection : ConnectionCore {
    int entryId = -1;                        // -1 once the user removed the zipcode
    WeatherLocation* location = nullptr;     // not owned
    std::string zipcode;                     // also the entry's data
    std::unique_ptr<AnswerReading> reading;  // worker only, while an exchange runs
    // What the running exchange asked for (worker only).
    WeatherRequestKind requestKind = WeatherRequestKind::Nothing;
    // Worker only: when the entry last showed conditions (seconds since 1970,
    // 0 before any), and since when its attempts fail (0 while they do not).
    std::int32_t conditionsAt = 0;
    std::int32_t failingSince = 0;
    // The tooltip a failure or an unknown zipcode gave the entry since the
    // last answer shown (empty when none): not sent again while it holds.
    std::string noticeShown;
    // Why the answer read when the time limit came was refused: the attempt
    // is told by that, not by the limit (worker only).
    std::optional<ExchangeFailure> refusedAtLimit;
    // Open-Meteo: the one connection that asks for every location (it has
    // no entry and no location), and the places its request asked for.
    bool openMeteo = false;
    std::vector<Coordinates> asked;
    // The Weather Service's warnings: the one connection that asks for every
    // point (no entry, no location), and the point its request asked for.
    bool warnings = false;
    std::optional<Coordinates> warningsPoint;

    std::atomic<Connection*> next{nullptr};  // the list's link (connection_list.h)
};

// A location's connection, not linked yet: the location found (or made)
// for `zipcode` and marked as watched again.
Connection* new_location_connection(const char* zipcode);

// Links a location's connection at the tail, due at the worker's next pass.
void link_weather_connection(Connection* c);

// Links them all at the tail in one hold of the guard, and wakes the worker once.
void link_weather_connections(const std::vector<Connection*>& batch);

// Open-Meteo: links the one connection that asks for every location, when
// there is none yet. It connects only when the schedule says so.
void open_open_meteo_connection();

// The warnings: links the one connection that asks the Weather Service for
// every point, when there is none yet; it connects only when its schedule
// says so.
void open_warnings_connection();

// The warnings are switched off: their connection is marked for removal.
// False when there was none.
bool end_warnings_connection();

// The reading of the running exchange, made at its first use.
AnswerReading& answer_reading(Connection& c);

// The response read so far in the running exchange; null when no request
// went out (the attempt failed before it).
const ResponseState* response_read(const Connection& c);

// What the closing of an attempt forgets: the response read so far.
void forget_response(Connection& c);

// Unlinks and frees one connection; one that is not in the list is ignored.
// Worker only (or the host thread once the worker has ended).
void remove_connection(Connection* c);

// The first connection not yet marked for removal whose zipcode equals
// `zipcode` exactly, as locations match, or null. Call with the guard held
// while the record is used.
Connection* find_weather_connection(const char* zipcode);

// The worker's walk of the list (without the guard: it alone unlinks).
Connection* first_connection();
Connection* next_connection(const Connection* c);
bool removal_requested(const Connection& c);

// Frees every connection marked for removal (the worker's removal pass).
void remove_marked_connections();

// Another source was chosen: every connection is marked for removal, and
// the ids of the entries they held are returned for the host thread to
// remove (the locations stay, to be opened again).
std::vector<int> end_location_connections();

// "stop": every connection is marked for removal.
void mark_all_connections_removed();

// Frees every connection, marked or not. Only while no worker runs.
void release_all_connections();
