// The request for the Weather Service's active warnings at one point, byte
// for byte, and the base address it goes to. Pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "skyvane/open_meteo/open_meteo_request.h"
#include "skyvane/places/zipcode_table.h"

constexpr const char* kDefaultAlertsUrl = "https://api.weather.gov/alerts/active";

// `alerts_url` taken apart as `open_meteo_url` is: http or https, a plain
// host name, an optional port and a path without query or fragment.
std::optional<OpenMeteoAddress> parse_alerts_url(std::string_view url);

// The request target: the path, then "?point=LAT,LON" with four decimals at
// most (the service refuses more).
std::string warnings_target(const OpenMeteoAddress& address, const Coordinates& point);

// The User-Agent the service asks every client for: who we are and how to
// reach us, "velmora-plugins/1.4.0 (feedback@ondravex.com)".
std::string warnings_user_agent(std::string_view version, std::string_view contact);

// The whole request, ending with CR LF CR LF.
std::string warnings_request(const OpenMeteoAddress& address, const Coordinates& point, std::string_view userAgent);
