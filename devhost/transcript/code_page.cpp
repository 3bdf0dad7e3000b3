/*
 * Converts text between Windows-1252, UTF-8 and UTF-16 one character at a time, by way of its code
 * point. Input that is malformed or has no byte in the code page does not stop a conversion but
 * comes out as '?'. cp1252_to_utf8 loses nothing, since each byte has its own code point, so
 * converting its result back gives the same bytes.
 */
#include "transcript/code_page.h"

namespace {

// Code points of the bytes 0x80 to 0x9F; the rest of the code page is Latin-1.
constexpr char32_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Three bytes are enough for what cp1252_to_utf8 passes, at most U+2122. U+20AC, for example,
// becomes E2 82 AC.
void append_utf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Codes from 0x80 to 0x9F must go through the table: U+0081 is listed and gives byte 0x81, while
// U+0080 is not and gives '?'.
char cp1252_byte(char32_t code) {
    if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) return static_cast<char>(code);
    for (int i = 0; i < 32; ++i)
        if (kHighControls[i] == code) return static_cast<char>(0x80 + i);
    return '?';
}

// Decodes one UTF-8 character at `at`: its code point and length, or a
// length of 0 when the bytes there are not well-formed.
struct Decoded {
    char32_t code = 0;
    std::size_t length = 0;
};

Decoded decode_utf8(std::string_view bytes, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return {lead, 1};
    std::size_t length;
    char32_t code;
    char32_t least;
    // The lead ranges leave out continuation bytes, C0 and C1 (which could start nothing but
    // overlong forms) and F5 upwards (past U+10FFFF).
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, least = 0x10000;
    } else {
        return {};
    }
    // Callers pass `at` below the size, so the subtraction cannot wrap.
    if (bytes.size() - at < length) return {};
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return {};
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    // `least` catches overlong forms: E0 80 AF decodes to 0x2F, which is below 0x800 and refused.
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {};
    return {code, length};
}

}  // namespace

bool is_utf8(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        Decoded decoded = decode_utf8(bytes, at);
        if (decoded.length == 0) return false;
        at += decoded.length;
    }
    return true;
}

std::string cp1252_to_utf8(std::string_view cp1252) {
    std::string out;
    out.reserve(cp1252.size());
    // The byte must be unsigned, or those from 0x80 up could turn negative and miss the table.
    for (unsigned char byte : cp1252) {
        char32_t code = byte >= 0x80 && byte < 0xA0 ? kHighControls[byte - 0x80] : byte;
        append_utf8(out, code);
    }
    return out;
}

std::string utf8_to_cp1252(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        Decoded decoded = decode_utf8(utf8, at);
        if (decoded.length == 0) {
            // Not UTF-8 here: one default character for the byte.
            out += '?';
            ++at;
            continue;
        }
        out += cp1252_byte(decoded.code);
        at += decoded.length;
    }
    return out;
}

std::string utf16_to_cp1252(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char16_t unit = utf16[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
            utf16[i + 1] <= 0xDFFF) {
            ++i;  // a pair: a character beyond the code page
            out += '?';
            continue;
        }
        out += unit >= 0xD800 && unit <= 0xDFFF ? '?' : cp1252_byte(unit);
    }
    return out;
}
