/*
 * Builds the text of the warnings request from an address, a point and a user agent, borrowing the
 * address parsing and coordinate format of the Open-Meteo request.
 */
#include "skyvane/warnings/warning_request.h"

std::optional<OpenMeteoAddress> parse_alerts_url(std::string_view url) { return parse_open_meteo_url(url); }

std::string warnings_target(const OpenMeteoAddress& address, const Coordinates& point) {
    return address.path + "?point=" + coordinate_text(point.latitudeE4) + "," + coordinate_text(point.longitudeE4);
}

std::string warnings_user_agent(std::string_view version, std::string_view contact) {
    return "velmora-plugins/" + std::string(version) + " (" + std::string(contact) + ")";
}

std::string warnings_request(const OpenMeteoAddress& address, const Coordinates& point, std::string_view userAgent) {
    std::string request = "GET " + warnings_target(address, point) + " HTTP/1.1\r\n";
    request += "Host: " + host_header(address) + "\r\n";
    request += "User-Agent: " + std::string(userAgent) + "\r\n";
    request += "Accept: application/geo+json\r\n";
    // Asks for an uncompressed body, and below for the connection to be closed after the answer
    // instead of kept open for another request.
    request += "Accept-Encoding: identity\r\n";
    request += "Connection: close\r\n\r\n";
    return request;
}
