#include "frame/text/text_routines.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "frame/text/ascii.h"

namespace {

// The key table comes from the build (VELMORA_SCRAMBLE_KEY, 32 hex digits), so
// that it is not a literal of the source and files written before stay
// readable as long as the build keeps the same value.
#ifndef VELMORA_SCRAMBLE_KEY
#error "VELMORA_SCRAMBLE_KEY (32 hex digits) must be defined by the build"
#endif

constexpr bool key_text_valid(std::string_view text) {
    if (text.size() != 32) return false;
    for (char c : text)
        if (hex_digit_value(c) < 0) return false;
    return true;
}

constexpr std::array<unsigned char, 16> parse_key(std::string_view text) {
    std::array<unsigned char, 16> key{};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<unsigned char>(hex_digit_value(text[2 * i]) * 16 + hex_digit_value(text[2 * i + 1]));
    return key;
}

static_assert(key_text_valid(VELMORA_SCRAMBLE_KEY), "VELMORA_SCRAMBLE_KEY must be 32 hex digits");
constexpr std::array<unsigned char, 16> kScrambleKey = parse_key(VELMORA_SCRAMBLE_KEY);

bool passes_unencoded(unsigned char c) {
    return is_ascii_digit(static_cast<char>(c)) || is_ascii_letter(static_cast<char>(c)) || c == '_';
}

// digit(x) of hex_pair_value: letters by their value after clearing bit 5,
// anything else as a decimal digit; no validation.
int loose_hex_digit(char x) {
    const int signedValue = static_cast<signed char>(x);
    // Clearing bit 5 folds lower case onto upper: 'a' is 97, becomes 65 and gives 10. Letters past
    // F give values above 15, so 'G' gives 16. Bytes from 0x80 up are negative here and take the
    // decimal branch.
    if (signedValue >= 65) return (signedValue & ~32) - 55;
    return signedValue - 48;
}

}  // namespace

void free_string(char** slot) {
    if (slot == nullptr) return;
    std::free(*slot);
    *slot = nullptr;
}

int set_string(char** slot, const char* text) {
    if (slot == nullptr) return 0;
    // The old text is released before the new one is copied, so `text` must not point into the
    // slot's own text.
    free_string(slot);
    if (text == nullptr) return 0;
    const std::size_t size = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(size));
    if (copy == nullptr) return 0;
    std::memcpy(copy, text, size);
    *slot = copy;
    return 1;
}

char* replace_all(char* text, const char* search, const char* replacement) {
    if (text == nullptr || search == nullptr || *search == '\0') return text;
    const char* first = std::strstr(text, search);
    if (first == nullptr) return text;
    if (replacement == nullptr) replacement = "";

    const std::size_t searchLength = std::strlen(search);
    const std::size_t replacementLength = std::strlen(replacement);
    std::size_t occurrences = 0;
    for (const char* p = first; p != nullptr; p = std::strstr(p + searchLength, search)) ++occurrences;

    const std::size_t textLength = std::strlen(text);
    // Matches do not overlap, so the subtraction cannot go below zero. Replacing "&" by "&amp;" in
    // "a&b&c" gives 5 - 2 * 1 + 2 * 5 = 13.
    const std::size_t resultLength = textLength - occurrences * searchLength + occurrences * replacementLength;
    char* result = static_cast<char*>(std::malloc(resultLength + 1));
    // Without memory the text stays as it was, still owned by the caller.
    if (result == nullptr) return text;

    char* out = result;
    const char* rest = text;
    for (const char* p = first; p != nullptr; p = std::strstr(rest, search)) {
        std::memcpy(out, rest, static_cast<std::size_t>(p - rest));
        out += p - rest;
        std::memcpy(out, replacement, replacementLength);
        out += replacementLength;
        rest = p + searchLength;
    }
    const std::size_t tail = std::strlen(rest);
    // The extra byte copies the terminator along with what follows the last match.
    std::memcpy(out, rest, tail + 1);
    std::free(text);
    return result;
}

char* url_encode(const char* text) {
    if (text == nullptr) return nullptr;
    const std::size_t length = std::strlen(text);
    char* result = static_cast<char*>(std::malloc(3 * length + 1));
    if (result == nullptr) return nullptr;
    char* out = result;
    for (const char* p = text; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (passes_unencoded(c)) {
            *out++ = static_cast<char>(c);
        } else {
            // Writes three characters and a terminator, which the next character or the final one
            // overwrites. The precision keeps a leading zero, so byte 10 becomes "%0A".
            std::snprintf(out, 4, "%%%.2X", static_cast<unsigned>(c));
            out += 3;
        }
    }
    *out = '\0';
    return result;
}

unsigned char hex_pair_value(const char* p) {
    return static_cast<unsigned char>(16 * loose_hex_digit(p[0]) + loose_hex_digit(p[1]));
}

char* url_decode(const char* text) {
    if (text == nullptr) return nullptr;
    const std::size_t length = std::strlen(text);
    // Zero-filled memory ends the result wherever the loop stops, including the early break;
    // decoding never makes the text longer.
    char* result = static_cast<char*>(std::calloc(3 * length + 1, 1));
    if (result == nullptr) return nullptr;
    char* out = result;
    for (const char* p = text; *p != '\0';) {
        if (*p != '%') {
            *out++ = *p++;
            continue;
        }
        // A "%" without two characters after it ends the text here.
        if (p[1] == '\0' || p[2] == '\0') break;
        const unsigned char value = hex_pair_value(p + 1);
        // A zero byte would cut the result short for anyone reading it as a C string.
        if (value != 0) *out++ = static_cast<char>(value);
        p += 3;
    }
    return result;
}

unsigned char scramble_key_byte(std::size_t position) {
    // Positions past the table wrap around it.
    return kScrambleKey[position % kScrambleKey.size()];
}

int scramble_password(const char* source, char* destination) {
    if (source == nullptr || destination == nullptr) return 0;
    // XOR undoes itself, so a second pass with the same key restores the bytes. A source byte
    // equal to its key byte gives zero, so the length has to be kept apart from the result.
    for (std::size_t i = 0; source[i] != '\0'; ++i)
        destination[i] = static_cast<char>(static_cast<unsigned char>(source[i]) ^ scramble_key_byte(i));
    return 0;
}

bool carries_line_break_or_nul(std::string_view text) {
    // The explicit length 3 keeps the NUL in the searched set; a view made from the bare literal
    // would stop before it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}
