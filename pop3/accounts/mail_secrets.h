// The plug-in keeps one copy of a password, the account's; every other copy
// made for a check (the exchange's, a command line, a dialog field) is wiped
// once used.
#pragma once

#include <string>

// Overwrites the text's bytes with zeros in a way the compiler keeps
// (SecureZeroMemory), then empties it.
void wipe_secret(std::string& text);
void wipe_secret(char* text, std::size_t size);
