// skyvane.ini: the weather group's expand state, the watched zipcodes, and
// the service's addresses, which a user may set without rebuilding.
#pragma once

#include <string>

// The settings of the weather service as they are in effect.
struct WeatherService {
    std::string serviceHost;             // name resolution, Host and Referer, the proxy
    std::string serviceFallbackAddress;  // dotted IPv4; empty: no fallback
    std::string premiumHost;             // host of the premium-services page
    std::string feedbackAddress;         // shown in the unrecognised-symbol warning
    std::string siteName;                // in the page description
};

// A copy of the settings in effect (the worker reads them while the host
// thread may be loading).
WeatherService weather_service();

// Reads "expanded", the optional service keys and every "location %d"
// section, creating or finding the locations in file order.
void load_weather_settings();

// Writes "expanded", the optional keys the file set, and one section per
// location that is not removed.
void save_weather_settings();
