/*
 * Takes a base URL apart into scheme, host, port and path, and builds the GET request from those
 * parts and a list of places. Host and path are checked while parsing because the later steps copy
 * them unchanged into the request text. The fit count measures a target built with no places and
 * adds the digits of each place, so a change to the fixed parameters is counted without further
 * edits. Nothing here keeps state between calls.
 */
#include "skyvane/open_meteo/open_meteo_request.h"

#include <cctype>

#include "frame/http/request_text.h"

namespace {

constexpr const char* kCurrentValues =
    "&current=temperature_2m,apparent_temperature,weather_code,is_day,uv_index"
    "&daily=temperature_2m_max,temperature_2m_min,precipitation_probability_max&forecast_days=1"
    "&temperature_unit=fahrenheit&timezone=auto";

// Only the URL's letters are lowered, so `scheme` must be given in lower case.
bool starts_with_scheme(std::string_view url, std::string_view scheme) {
    if (url.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
    }
    return true;
}

// A path byte that goes into the request line as it is.
bool plain_path_byte(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u)) return true;
    for (char allowed : std::string_view("/-._~%!$&'()*+,;=:@")) {
        if (c == allowed) return true;
    }
    return false;
}

std::optional<std::uint16_t> port_of(std::string_view text) {
    // Five digits are enough for 65535 and keep the sum at 99999 or less, so the int cannot
    // overflow. Leading zeros pass: "00080" gives 80.
    if (text.empty() || text.size() > 5) return std::nullopt;
    int port = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        port = port * 10 + (c - '0');
    }
    if (port < 1 || port > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

// The member pointer picks latitude or longitude, so two calls over the same places give two lists
// of equal length and order, in which the nth latitude belongs to the nth longitude.
std::string joined(const std::vector<Coordinates>& places, std::int32_t Coordinates::*field) {
    std::string text;
    for (const Coordinates& place : places) {
        if (!text.empty()) text += ',';
        text += coordinate_text(place.*field);
    }
    return text;
}

}  // namespace

std::optional<OpenMeteoAddress> parse_open_meteo_url(std::string_view url) {
    OpenMeteoAddress address;
    // The address starts out as https on port 443, so only the http branch has to change the
    // fields.
    if (starts_with_scheme(url, "https://")) {
        url.remove_prefix(8);
    } else if (starts_with_scheme(url, "http://")) {
        address.https = false;
        address.port = 80;
        url.remove_prefix(7);
    } else {
        return std::nullopt;
    }
    // Without a slash the whole rest is the authority and the path becomes "/", which keeps the
    // rule that a path begins with one.
    const std::size_t pathStart = url.find('/');
    std::string_view authority = url.substr(0, pathStart);
    const std::string_view path = pathStart == std::string_view::npos ? "/" : url.substr(pathStart);
    // A port in the URL replaces the scheme's own. A colon with nothing after it is refused, since
    // port_of takes no empty text.
    if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        const std::optional<std::uint16_t> port = port_of(authority.substr(colon + 1));
        if (!port) return std::nullopt;
        address.port = *port;
        authority = authority.substr(0, colon);
    }
    if (authority.empty() || !is_plain_host_name(authority)) return std::nullopt;
    // "?" and "#" are not among the allowed bytes, because open_meteo_target appends its own
    // "?latitude=". A space or line break would split the request line.
    for (char c : path) {
        if (!plain_path_byte(c)) return std::nullopt;
    }
    address.host = std::string(authority);
    address.path = std::string(path);
    return address;
}

std::string open_meteo_target(const OpenMeteoAddress& address, const std::vector<Coordinates>& places) {
    return address.path + "?latitude=" + joined(places, &Coordinates::latitudeE4) +
           "&longitude=" + joined(places, &Coordinates::longitudeE4) + kCurrentValues;
}

std::size_t open_meteo_places_that_fit(const OpenMeteoAddress& address, const std::vector<Coordinates>& places) {
    std::size_t length = open_meteo_target(address, {}).size();
    std::size_t count = 0;
    for (const Coordinates& place : places) {
        // Each place adds its two numbers and, after the first, two commas.
        length += coordinate_text(place.latitudeE4).size() + coordinate_text(place.longitudeE4).size() + 2;
        // The first place is counted even when it passes the limit, so a long path still yields 1.
        // The sum charges two commas to the first place as well, so it is two bytes above the real
        // length: two places making exactly 4096 bytes count as 4098, and the second waits.
        if (count > 0 && length > kMaxOpenMeteoTarget) break;
        ++count;
    }
    return count;
}

std::string open_meteo_request(const OpenMeteoAddress& address, const std::vector<Coordinates>& places,
                               std::string_view userAgent) {
    std::string request = "GET " + open_meteo_target(address, places) + " HTTP/1.1\r\n";
    request += "Host: " + host_header(address) + "\r\n";
    request += "User-Agent: " + std::string(userAgent) + "\r\n";
    request += "Accept: application/json\r\n";
    // Asks for the body without compression, and the next header asks the server to close the
    // connection after this one answer.
    request += "Accept-Encoding: identity\r\n";
    request += "Connection: close\r\n\r\n";
    return request;
}

std::string host_header(const OpenMeteoAddress& address) {
    const std::uint16_t defaultPort = address.https ? 443 : 80;
    return address.port == defaultPort ? address.host : address.host + ":" + std::to_string(address.port);
}
