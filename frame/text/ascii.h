// The ASCII tests and conversions every protocol and file reader here needs,
// written once. They never look at the locale: a server's bytes and a file's
// keys are ASCII however the machine is set up. Each kind of "blank" has a
// name of its own, because the protocols and formats differ on it. Pure.
#pragma once

#include <cstddef>
#include <string_view>

constexpr bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

constexpr bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The value of a hexadecimal digit of either case; -1 for any other byte.
constexpr int hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

constexpr bool is_hex_digit(char c) { return hex_digit_value(c) >= 0; }

// The blanks of HTTP (optional white space) and of POP3 and IMAP replies.
constexpr bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }

// The blanks the profile reader trims around a key and a value.
constexpr bool is_profile_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f'; }

// The blanks between the words of a line typed by a person: line ends too.
constexpr bool is_blank_or_line_end(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Equal but for the letter case of ASCII letters (other bytes compare exactly).
constexpr bool ascii_iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

// The same for two texts that may be null: two nulls are equal, a null and a
// text are not.
constexpr bool ascii_iequals(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return a == b;
    return ascii_iequals(std::string_view(a), std::string_view(b));
}

// Every byte a decimal digit, and at least one.
constexpr bool all_ascii_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!is_ascii_digit(c)) return false;
    return true;
}
