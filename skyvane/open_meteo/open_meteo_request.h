// The request for Open-Meteo's current conditions, byte for byte, and the
// base address it goes to. Pure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "skyvane/places/zipcode_table.h"

constexpr const char* kDefaultOpenMeteoUrl = "https://api.open-meteo.com/v1/forecast";

// Where requests go: `open_meteo_url` taken apart.
struct OpenMeteoAddress {
    bool https = true;
    std::string host;
    std::uint16_t port = 443;
    std::string path;  // begins with "/"
};

// The base address, http or https, a plain host name, an optional port and a
// path without query or fragment; nothing for any other text.
std::optional<OpenMeteoAddress> parse_open_meteo_url(std::string_view url);

// A request target longer than this is not sent: servers commonly refuse
// request lines beyond 8 KiB, and this leaves room for the line's other parts.
constexpr std::size_t kMaxOpenMeteoTarget = 4096;

// The request target for `places`, in order: path, latitude and longitude
// (comma-separated lists), the current values, Fahrenheit, local time.
std::string open_meteo_target(const OpenMeteoAddress& address, const std::vector<Coordinates>& places);

// How many of `places`, from the first, fit one request target (at least 1
// when there is any).
std::size_t open_meteo_places_that_fit(const OpenMeteoAddress& address, const std::vector<Coordinates>& places);

// The Host line's value: the host, with the port when it is not the
// scheme's own.
std::string host_header(const OpenMeteoAddress& address);

// The whole request, ending with CR LF CR LF. `userAgent` names the plug-in
// and its version.
std::string open_meteo_request(const OpenMeteoAddress& address, const std::vector<Coordinates>& places,
                               std::string_view userAgent);
