/*
 * Appends each recorded line to one global list in call order, under a mutex because attempts may
 * run on other threads, and hands readers a copy that later recording can't change.
 */
#include <windows.h>

#include "transcript_capture.h"

#include <mutex>

namespace {

std::mutex g_lock;
std::vector<CapturedLine> g_lines;

}  // namespace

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
    // Values already are JSON text, so they go in without added quotes.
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
