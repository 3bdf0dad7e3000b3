// What a server said, made fit for the user: one line of printable text in
// the host's code page, cut to a bound, beside our own words for the step it
// answered; and whether those words ask for a secure connection. Both
// protocols' dialogues use it. Pure.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The most of a server's words a tooltip quotes.
constexpr std::size_t kMaxServerWords = 200;

// Our words for a refusal whose server asked for a secure connection.
inline constexpr const char* kWantsTlsWords = "the server wants TLS: tick TLS (port 995 or 993)";

// Text in valid UTF-8 in Windows-1252, the host's code page: a character it
// lacks becomes "?". None when the text is not valid UTF-8 (a stray byte, an
// overlong form, a surrogate, a sequence cut short).
std::optional<std::string> utf8_to_windows_1252(std::string_view text);

// A server's text as one line of printable text, cut to kMaxServerWords
// bytes: up to its first line end, UTF-8 converted to Windows-1252 (any other
// bytes kept as they came), control characters as blanks, blanks at either
// end dropped.
std::string printable_words(std::string_view text);

// Our words for the step, then ": " and the server's words when it said any.
std::string with_server_words(std::string words, std::string_view serverText);

// The same with the server's words already made printable (printable_words).
std::string joined_words(std::string words, const std::string& printableServerWords);

// Whether a server's words say that the connection must be secure
// ("Plaintext authentication disallowed on non-secure (SSL/TLS)
// connections", "TLS required", "use an encrypted connection").
bool words_ask_for_security(std::string_view words);

// Our words for a refused step: kWantsTlsWords when the server asked for a
// secure connection (by its words or its code) on a plain one, else `ours`;
// then the server's printable words.
std::string refusal_words(std::string ours, const std::string& printableServerWords, bool securityAsked,
                          bool secureConnection);

// The failure words of a login the server refused for now:
// "the server refused the login for now: TEXT" (without ": TEXT" when the
// server said nothing more).
std::string refused_for_now_words(const std::string& serverWords);
