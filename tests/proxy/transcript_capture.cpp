#include <windows.h>

#include "transcript_capture.h"

#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

std::mutex g_lock;
std::vector<CapturedLine> g_lines;

std::string quoted_utf8(const char* cp1252) {
    int wideLength = MultiByteToWideChar(1252, 0, cp1252, -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
    MultiByteToWideChar(1252, 0, cp1252, -1, wide.data(), wideLength);
    int length = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, utf8.data(), length, nullptr, nullptr);
    utf8.resize(std::strlen(utf8.c_str()));
    std::string out = "\"";
    for (unsigned char c : utf8) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

}  // namespace

JsonFields& JsonFields::text(const char* key, const char* cp1252) {
    items.emplace_back(key, cp1252 == nullptr ? "null" : quoted_utf8(cp1252));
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
JsonFields& JsonFields::raw(const char* key, std::string json) {
    items.emplace_back(key, std::move(json));
    return *this;
}

void transcript_record(const char* what, const JsonFields& fields) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_lines.push_back({what, fields});
}

std::string CapturedLine::value(const char* key) const {
    for (const auto& item : fields.items)
        if (item.first == key) return item.second;
    return "";
}

std::string CapturedLine::json() const {
    std::string out = "{\"what\":\"" + what + "\"";
    for (const auto& item : fields.items) out += ",\"" + item.first + "\":" + item.second;
    return out + "}";
}

std::vector<CapturedLine> captured_lines() {
    std::lock_guard<std::mutex> lock(g_lock);
    return g_lines;
}

void clear_captured_lines() {
    std::lock_guard<std::mutex> lock(g_lock);
    g_lines.clear();
}
