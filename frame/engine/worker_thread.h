// The plug-in's single worker thread. It is never killed mid-call: ending it
// asks it to stop, closes any message box it shows, and waits a bounded time;
// forced termination is only the last resort for a thread that does not end.
#pragma once

#include <windows.h>

// Creates the worker running `body` when none runs. Returns whether one runs.
bool worker_start(DWORD(WINAPI* body)(void*));

// Whether a worker thread handle is held.
bool worker_running();

// Asks the worker to stop, dismisses its message boxes, waits up to
// `waitMs`, terminates it only if it is still running, and drops the handle.
void worker_end(DWORD waitMs = 5000);

// For the worker's loops: true once the worker has been asked to stop.
bool worker_stop_requested();

// Sleeps up to `ms` but wakes at once when asked to stop or woken. Returns
// false when the worker is to stop.
bool worker_sleep(DWORD ms);

// Ends the worker's current sleep, or its next one, early: the user asked
// for something that should not wait out a pause.
void worker_wake();

// A wait that is not on the worker's events (the connection engine's select)
// registers how to end it: worker_wake and worker_end call `ring` as well.
// Null unregisters; once it returns, `ring` is not called any more.
void worker_set_wake_hook(void (*ring)());
