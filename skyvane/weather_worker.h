// The worker thread: it starts the socket library, opens a connection for
// every watched location and runs the fetch loop until it is asked to stop.
#pragma once

#include <windows.h>

#include <cstdint>

DWORD WINAPI weather_worker(void* unused);

// Asks the worker to open a connection for every location of the list, at
// its start or, when it is already running, at its next pass.
void request_location_connections();

// The due rule of an idle connection: 5 seconds or more since its last
// attempt started, or a clock that went back. An elapsed time of zero is not
// due, so that one attempt is made per period.
bool attempt_due(std::int32_t elapsedSeconds);

// A connecting or connected exchange is given up once it is this old and
// the loop has visited it this often. In a list of ordinary length the
// visits come well within the time, so the time is the bound; in a list so
// long that one pass takes seconds, a healthy answer (connect, proxy
// handshake, header, body: fewer visits than this) still gets the visits it
// needs instead of being given up before it is read.
constexpr std::uint64_t kExchangeLimitMs = 10000;
constexpr int kExchangeLimitVisits = 12;

bool exchange_over_limit(std::uint64_t elapsedMs, int visits);
