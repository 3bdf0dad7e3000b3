// How the parts of the development host add lines to its transcript. The
// host adds "t", "thread" and "plugin" to every line.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct JsonFields {
    std::vector<std::pair<std::string, std::string>> items;  // key, JSON value text

    // A text in Windows-1252, converted to UTF-8 and quoted; null pointer gives null.
    JsonFields& text(const char* key, const char* cp1252);
    // A text already in UTF-8 (the host's paths), quoted.
    JsonFields& utf8(const char* key, const std::string& utf8);
    JsonFields& number(const char* key, long long value);
    JsonFields& boolean(const char* key, bool value);
    JsonFields& null(const char* key);
    JsonFields& raw(const char* key, std::string json);
};

// Writes {"t":..,"thread":..,"plugin":..,"what":what, fields...} as one line.
void transcript_record(const char* what, const JsonFields& fields);
