/*
 * Builds the two GET requests as whole strings and decides which one a location needs next. Both
 * builders percent-encode their values, join them into a path and hand it to request_for, which
 * puts the same target into the request line and the Referer. The host goes in unencoded, so it
 * has to pass is_plain_host_name before it gets here.
 */
#include "weather_request.h"

#include <cstring>

namespace {

bool passes_unencoded(unsigned char c) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) return true;
    // strchr also finds the terminator of its string, so without the first test a zero byte would
    // count as plain.
    return c != '\0' && std::strchr("-._~!$'()*,;:@/", c) != nullptr;
}

// The request line, Host, Accept, Accept-Encoding and Referer, and the empty
// line. Nothing else: no connection-control and no user-agent header. The
// answer is asked for without a content coding, which we could not read.
std::string request_for(std::string_view serviceHost, const std::string& target) {
    const std::string host(serviceHost);
    std::string request;
    request += "GET " + target + " HTTP/1.1\r\n";
    request += "Host: " + host + "\r\n";
    request += "Accept:*/*\r\n";
    request += "Accept-Encoding: identity\r\n";
    request += "Referer: http://" + host + target + "\r\n";
    request += "\r\n";
    if (request.size() > kMaxRequestBytes) return {};
    return request;
}

}  // namespace

std::string encode_request_value(std::string_view value) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(value.size());
    for (char ch : value) {
        // A negative char would make the shift below index before kHex. Byte 0xE9 gives digits E
        // and 9, hence "%E9".
        const auto c = static_cast<unsigned char>(ch);
        if (passes_unencoded(c)) {
            encoded += ch;
        } else {
            encoded += '%';
            encoded += kHex[c >> 4];
            encoded += kHex[c & 15];
        }
    }
    return encoded;
}

bool is_plain_host_name(std::string_view host) {
    if (host.empty()) return false;
    for (char ch : host) {
        const auto c = static_cast<unsigned char>(ch);
        // The colon admits a port, as in "host:8080"; a slash, blank or CR fails.
        const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
                           c == '.' || c == '_' || c == ':';
        if (!plain) return false;
    }
    return true;
}

WeatherRequestKind choose_weather_request(const ServiceText& locKey, const ServiceText& obs) {
    // Absent is tested before empty: one absent and one empty key still give Initialize.
    if (!locKey || !obs) return WeatherRequestKind::Initialize;
    if (locKey->empty() || obs->empty()) return WeatherRequestKind::Nothing;
    return WeatherRequestKind::CurrentConditions;
}

std::string initialize_request(std::string_view serviceHost, std::string_view zipcode) {
    return request_for(serviceHost,
                       "/wxsvc/initialize.asp?zipcode=" + encode_request_value(zipcode) + "&partner=skyvane");
}

std::string conditions_request(std::string_view serviceHost, std::string_view locKey, std::string_view obs) {
    return request_for(
        serviceHost, "/wxsvc/curcon.asp?lockey=" + encode_request_value(locKey) + "&obs=" + encode_request_value(obs));
}
