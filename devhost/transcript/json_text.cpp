/*
 * Builds JSON by joining strings, without a document tree. Values are quoted or formatted as they
 * are added, so JsonFields holds finished JSON texts and json_object merely joins them.
 */
#include "transcript/json_text.h"

#include <cstdio>

#include "transcript/transcript_sink.h"

std::string json_quote(std::string_view utf8) {
    std::string out = "\"";
    // Unsigned, so that the bytes of multi-byte UTF-8 characters do not count as below 0x20; they
    // are copied unchanged.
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

JsonFields& JsonFields::utf8(const char* key, const std::string& utf8) {
    items.emplace_back(key, json_quote(utf8));
    return *this;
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

// Nothing checks the text: it must be one complete JSON value, and a line break in it would split
// the transcript line.
JsonFields& JsonFields::raw(const char* key, std::string json) {
    items.emplace_back(key, std::move(json));
    return *this;
}

std::string json_object(const JsonFields& fields) {
    std::string out = "{";
    for (const auto& [key, value] : fields.items) {
        // A size above 1 means that a field already follows the brace. No fields give "{}", and a
        // repeated key is written twice.
        if (out.size() > 1) out += ',';
        out += json_quote(key);
        out += ':';
        out += value;
    }
    return out + "}";
}
