// The development host from its command line to its exit code: loads the
// plug-ins, hands over the tables, runs the script (or starts the plug-ins
// and waits), stops and unloads them, and writes the contact list last.
#pragma once

#include <string>
#include <vector>

// Exit codes: 0 success, 2 bad command line or a plug-in that cannot be
// loaded, 3 a script error, or the code given to the script's "quit".
int run_host(const std::vector<std::string>& args);
