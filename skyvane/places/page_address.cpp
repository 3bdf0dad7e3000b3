/*
 * Recognises and builds web page addresses, and prepares the pieces of a browser command line: the
 * address as one quoted argument and the command cut down to its program. It works on strings
 * alone and starts nothing.
 */
#include "skyvane/places/page_address.h"

#include <cctype>

namespace {

bool starts_with_ignoring_case(const char* text, const char* prefix) {
    for (; *prefix != '\0'; ++text, ++prefix) {
        // `prefix` must be in lower case. A shorter `text` ends the loop at its terminating zero,
        // which matches no prefix character.
        if (std::tolower(static_cast<unsigned char>(*text)) != *prefix) return false;
    }
    return true;
}

}  // namespace

bool is_web_address(const char* address) {
    return address != nullptr &&
           (starts_with_ignoring_case(address, "http://") || starts_with_ignoring_case(address, "https://"));
}

std::optional<std::string> quoted_address(const std::string& address) {
    for (char ch : address) {
        const auto c = static_cast<unsigned char>(ch);
        // A quote inside would end the quoted argument early.
        if (c == '"' || c < 0x20 || c == 0x7F) return std::nullopt;
    }
    std::string quoted = "\"" + address;
    for (auto it = address.rbegin(); it != address.rend() && *it == '\\'; ++it) quoted += '\\';
    quoted += '"';
    return quoted;
}

std::string cut_browser_command(const std::string& command) {
    std::string upper = command;
    for (char& ch : upper) {
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    }
    // Everything after the first ".EXE" and its closing quote is dropped: "c:\b\x.exe" -url %1
    // becomes "C:\B\X.EXE". Without ".EXE" the whole command comes back, also in upper case.
    const std::size_t exe = upper.find(".EXE");
    if (exe == std::string::npos) return upper;
    std::size_t end = exe + 4;
    if (end >= upper.size()) return upper;
    if (upper[end] == '"') ++end;
    upper.resize(end);
    return upper;
}

std::string premium_page_address(const std::string& premiumHost) { return "http://" + premiumHost + "/premium"; }

std::string forecast_page_address(const Coordinates& place) {
    return "https://forecast.weather.gov/MapClick.php?lat=" + coordinate_text(place.latitudeE4) +
           "&lon=" + coordinate_text(place.longitudeE4);
}
