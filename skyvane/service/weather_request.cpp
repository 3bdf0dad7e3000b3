#include "skyvane/service/weather_request.h"

#include "frame/http/request_text.h"

namespace {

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

WeatherRequestKind choose_weather_request(const ServiceText& locKey, const ServiceText& obs) {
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
