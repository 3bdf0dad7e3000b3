/*
 * Turns a server's raw reply bytes into one bounded line for a tooltip and puts it behind our own
 * words for the failed step. printable_words cuts at the first line end, tries the bytes as UTF-8,
 * blanks control characters, trims and then bounds the length; joined_words adds the result after
 * a colon, or nothing when it is empty. words_ask_for_security searches a text for phrases and
 * names, and refusal_words uses such a verdict to swap our words for the TLS hint. The functions
 * keep no state between calls.
 */
#include "pop3/protocol/server_words.h"

#include <array>
#include <cstdint>

#include "frame/text/ascii.h"

namespace {

// Windows-1252's bytes 0x80 to 0x9F as Unicode; 0 where the code page
// holds no character. Every other byte is its own code point (Latin-1).
constexpr std::array<std::uint16_t, 32> kHighControls = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The index in the table is the offset from 0x80: U+2019 stands at index 18 and becomes 0x92. The
// code points 0x80 to 0x9F themselves are not in the table, so they end as a question mark.
char windows_1252_of(std::uint32_t codePoint) {
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) return static_cast<char>(codePoint);
    for (std::size_t i = 0; i < kHighControls.size(); ++i)
        if (kHighControls[i] != 0 && kHighControls[i] == codePoint) return static_cast<char>(0x80 + i);
    return '?';
}

bool continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// One UTF-8 sequence from `text` at `i` (RFC 3629): its code point, with `i`
// moved past it; none for anything malformed.
std::optional<std::uint32_t> next_code_point(std::string_view text, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t value = 0;
    std::uint32_t least = 0;
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    // 0xC0 and 0xC1 are left out, as they could only begin an overlong form of an ASCII character.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, least = 0x10000;
    } else {
        return std::nullopt;
    }
    if (text.size() - i < length) return std::nullopt;
    for (std::size_t k = 1; k < length; ++k) {
        const auto byte = static_cast<unsigned char>(text[i + k]);
        if (!continuation(byte)) return std::nullopt;
        value = (value << 6) | (byte & 0x3F);
    }
    // The lead byte alone does not rule out every bad value: E0 9F BF decodes to 0x7FF, below the
    // 0x800 that three bytes must reach, and a sequence led by F4 can pass 0x10FFFF.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    i += length;
    return value;
}

// Only the text is lowered, so the word must be given in lower case.
bool contains_letters(std::string_view text, std::string_view word) {
    if (word.size() > text.size()) return false;
    for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
        std::size_t k = 0;
        while (k < word.size() && ascii_lower(text[i + k]) == word[k]) ++k;
        if (k == word.size()) return true;
    }
    return false;
}

// A short name ("TLS", "SSL") counts only as a word of its own, not inside
// another word.
bool contains_name(std::string_view text, std::string_view name) {
    for (std::size_t i = 0; i + name.size() <= text.size(); ++i) {
        std::size_t k = 0;
        while (k < name.size() && ascii_lower(text[i + k]) == name[k]) ++k;
        if (k < name.size()) continue;
        // Only letters join a word: "(SSL/TLS)" and "TLS1.2" count, while "starttls" does not hold
        // the name "tls" and is therefore searched for by itself.
        const bool before = i == 0 || !is_ascii_letter(text[i - 1]);
        const bool after = i + name.size() == text.size() || !is_ascii_letter(text[i + name.size()]);
        if (before && after) return true;
    }
    return false;
}

}  // namespace

std::optional<std::string> utf8_to_windows_1252(std::string_view text) {
    std::string converted;
    converted.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::optional<std::uint32_t> codePoint = next_code_point(text, i);
        // One malformed sequence refuses the whole text, so the caller never gets a half-converted
        // mix.
        if (!codePoint) return std::nullopt;
        converted.push_back(windows_1252_of(*codePoint));
    }
    return converted;
}

std::string printable_words(std::string_view text) {
    text = text.substr(0, text.find_first_of("\r\n"));
    // The bytes of a server that says nothing of its encoding: UTF-8 when
    // they are valid UTF-8, else taken as they came.
    const std::optional<std::string> converted = utf8_to_windows_1252(text);
    std::string words;
    for (char c : converted ? std::string_view(*converted) : text) {
        const auto byte = static_cast<unsigned char>(c);
        // The server's bytes go into the host's tooltip: no control characters.
        words.push_back(byte < 0x20 || byte == 0x7F ? ' ' : c);
    }
    while (!words.empty() && words.front() == ' ') words.erase(0, 1);
    while (!words.empty() && words.back() == ' ') words.pop_back();
    // Cut after the conversion, where each character is one byte: cutting valid UTF-8 earlier
    // could split a character and make the rest malformed.
    if (words.size() > kMaxServerWords) words.resize(kMaxServerWords);
    return words;
}

std::string with_server_words(std::string words, std::string_view serverText) {
    return joined_words(std::move(words), printable_words(serverText));
}

std::string joined_words(std::string words, const std::string& printableServerWords) {
    return printableServerWords.empty() ? words : words + ": " + printableServerWords;
}

bool words_ask_for_security(std::string_view words) {
    return contains_letters(words, "plaintext") || contains_letters(words, "plain text") ||
           contains_letters(words, "non-secure") || contains_letters(words, "insecure") ||
           contains_letters(words, "unencrypted") || contains_letters(words, "encryption required") ||
           contains_letters(words, "secure connection") || contains_name(words, "tls") || contains_name(words, "ssl") ||
           contains_name(words, "starttls");
}

std::string refusal_words(std::string ours, const std::string& printableServerWords, bool securityAsked,
                          bool secureConnection) {
    // The hint to tick TLS helps only on a plain connection; over TLS our own words stay. The
    // server's words follow in either case.
    if (securityAsked && !secureConnection) ours = kWantsTlsWords;
    return joined_words(std::move(ours), printableServerWords);
}

std::string refused_for_now_words(const std::string& serverWords) {
    return joined_words("the server refused the login for now", serverWords);
}
