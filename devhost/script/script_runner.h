// The host script: one user action per line, run on the host thread between
// turns of the message loop. It is stepped from messages to the host's pump
// window, so it also goes on while a plug-in runs a modal loop (a dialog or
// a message box opened by one of the script's own actions).
#pragma once

#include <windows.h>

#include <string>

// Reads the whole file (false when it cannot be read), or with "-" starts
// a thread that feeds the lines of standard input as they come.
bool script_start(const std::string& source);

// Runs actions until one has to wait or the script ends.
void script_step();

// One of the script's timers fired.
void script_timer(UINT_PTR id);

// Whether a script was started and has not ended yet.
bool script_running();
