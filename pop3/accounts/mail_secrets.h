// The plug-in keeps one copy of a password, the account's; every other copy
// made for a check (the exchange's, a command line, a dialog field) is wiped
// once used.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Overwrites the text's bytes with zeros in a way the compiler keeps
// (SecureZeroMemory), then empties it.
void wipe_secret(std::string& text);
void wipe_secret(char* text, std::size_t size);

// A refresh token protected for the current Windows user (DPAPI,
// CryptProtectData) as pop3.ini keeps it, base64; none when the system
// refuses. The clear text is not kept.
std::optional<std::string> protect_for_user(std::string_view clear);

// The clear token of such a text; none when it is not one this user's
// system protected (another user's or machine's file, or damaged).
std::optional<std::string> unprotect_for_user(std::string_view stored);
