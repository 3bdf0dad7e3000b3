/*
 * Turns markup into plain text in one pass from left to right. Decoded characters go straight to
 * the output and are not scanned again, so "&lt;b&gt;" shows as "<b>" and "&amp;lt;" as "&lt;". An
 * "&" that starts no known reference is copied, and scanning goes on right after it.
 */
#include "windows/alert_markup.h"

namespace {

// The character a reference such as "amp" or "#38" stands for; false when
// it is not one we know.
bool reference_value(std::string_view name, char& out) {
    static const struct {
        const char* name;
        char value;
    } kNamed[] = {{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
    for (const auto& named : kNamed)
        if (name == named.name) {
            out = named.value;
            return true;
        }
    if (name.size() < 2 || name[0] != '#') return false;
    const bool hex = name[1] == 'x' || name[1] == 'X';
    std::string_view digits = name.substr(hex ? 2 : 1);
    // Six digits at most keep the value below 2^24, so it cannot overflow.
    if (digits.empty() || digits.size() > 6) return false;
    unsigned value = 0;
    for (char c : digits) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            return false;
        value = value * (hex ? 16 : 10) + static_cast<unsigned>(digit);
    }
    // The result has to fit one byte: "#233" gives 0xE9. Zero is refused because it would end the
    // text early for a reader of C strings.
    if (value == 0 || value > 255) return false;
    out = static_cast<char>(value);
    return true;
}

}  // namespace

std::string alert_plain_text(std::string_view markup) {
    std::string out;
    std::size_t i = 0;
    while (i < markup.size()) {
        const char c = markup[i];
        if (c == '<') {
            std::size_t close = markup.find('>', i);
            if (close == std::string_view::npos) break;  // an unfinished tag shows nothing more
            i = close + 1;
            continue;
        }
        if (c == '&') {
            std::size_t semicolon = markup.find(';', i);
            char value = 0;
            // 9 is the distance in the longest reference accepted, such as "&#x0000E9;".
            if (semicolon != std::string_view::npos && semicolon - i <= 9 &&
                reference_value(markup.substr(i + 1, semicolon - i - 1), value)) {
                out += value;
                i = semicolon + 1;
                continue;
            }
        }
        out += c;
        ++i;
    }
    return out;
}
