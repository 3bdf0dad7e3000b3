// The body of the mail checker's worker thread: the check loop.
#pragma once

#include <windows.h>

// Starts the socket library and runs the check loop until the worker is
// asked to stop. 0 when the socket library cannot start.
DWORD WINAPI mail_worker(void*);
