// The weather worker: its hooks into the connection engine and its due rule.
// The worker opens a connection for every watched location when asked, and
// the engine does the rest (route, proxy, wait, stall rule).
#pragma once

#include <windows.h>

#include "frame/engine/connection_engine.h"

// The hooks of the weather plug-in, also used on the host's thread to start
// the first attempt of a zipcode added in the dialog.
ConnectionHooks& weather_hooks();

DWORD WINAPI weather_worker(void* unused);

// Asks the worker to open a connection for every location of the list, at
// its start or, when it is already running, at its next pass.
void request_location_connections();
