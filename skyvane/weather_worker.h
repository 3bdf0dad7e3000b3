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

// A connecting or connected exchange older than this is given up.
constexpr std::uint64_t kExchangeLimitMs = 10000;
