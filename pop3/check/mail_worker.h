// The mail checker's worker: its hooks into the connection engine and its
// due rule. The engine does the rest (route, proxy, wait, stall rule).
#pragma once

#include <windows.h>

#include "frame/engine/connection_engine.h"

// The hooks of the mail checker, also used on the host's thread to start the
// route of a new connection.
ConnectionHooks& mail_hooks();

// Starts the socket library and runs the engine until the worker is asked to
// stop. 0 when the socket library cannot start.
DWORD WINAPI mail_worker(void*);
