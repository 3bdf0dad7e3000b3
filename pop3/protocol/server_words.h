// What a server said, made fit for the user: one line of printable text,
// cut to a bound, beside our own words for the step it answered. Both
// protocols' dialogues use it. Pure.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The most of a server's words a tooltip quotes.
constexpr std::size_t kMaxServerWords = 200;

// A server's text as one line of printable text, cut to kMaxServerWords bytes.
std::string printable_words(std::string_view text);

// Our words for the step, then ": " and the server's words when it said any.
std::string with_server_words(std::string words, std::string_view serverText);

// The failure words of a login the server refused for now:
// "the server refused the login for now: TEXT" (without ": TEXT" when the
// server said nothing more).
std::string refused_for_now_words(const std::string& serverWords);
