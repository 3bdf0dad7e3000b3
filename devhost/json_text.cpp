/*
 * Turns the host's values into JSON text. Plug-in strings arrive in code page 1252, are converted
 * to UTF-8 and then quoted, while a null pointer becomes the JSON word null. JsonFields collects
 * pairs of a key and an already finished JSON value, in call order, and json_object joins them
 * without looking at the values again. Quoting therefore has to happen when a field is added, not
 * when the object is built.
 */
#include "json_text.h"

#include <cstdio>

#include "transcript_sink.h"

namespace {

// Code points of the bytes 0x80 to 0x9F; the rest of the code page is Latin-1.
constexpr char32_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Three bytes are enough here, because the largest code the table yields is 0x2122. The euro sign
// 0x20AC becomes E2 82 AC, and 0xE9 becomes C3 A9.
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

}  // namespace

std::string cp1252_to_utf8(std::string_view cp1252) {
    std::string out;
    out.reserve(cp1252.size());
    for (unsigned char byte : cp1252) {
        char32_t code = byte >= 0x80 && byte < 0xA0 ? kHighControls[byte - 0x80] : byte;
        append_utf8(out, code);
    }
    return out;
}

std::string json_quote(std::string_view utf8) {
    std::string out = "\"";
    for (unsigned char c : utf8) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\u%04x", c);
                    out += escape;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

std::string json_text(const char* cp1252) {
    if (cp1252 == nullptr) return "null";
    return json_quote(cp1252_to_utf8(cp1252));
}

JsonFields& JsonFields::text(const char* key, const char* cp1252) {
    items.emplace_back(key, json_text(cp1252));
    return *this;
}

JsonFields& JsonFields::number(const char* key, long long value) {
    items.emplace_back(key, std::to_string(value));
    return *this;
}

JsonFields& JsonFields::boolean(const char* key, bool value) {
    items.emplace_back(key, value ? "true" : "false");
    return *this;
}

JsonFields& JsonFields::null(const char* key) {
    items.emplace_back(key, "null");
    return *this;
}

// The text goes into the object as it is, so the caller must pass one complete JSON value.
JsonFields& JsonFields::raw(const char* key, std::string json) {
    items.emplace_back(key, std::move(json));
    return *this;
}

std::string json_object(const JsonFields& fields) {
    std::string out = "{";
    for (const auto& [key, value] : fields.items) {
        // Only the opening brace is there before the first field, so that field gets no comma.
        if (out.size() > 1) out += ',';
        out += json_quote(key);
        out += ':';
        out += value;
    }
    return out + "}";
}
