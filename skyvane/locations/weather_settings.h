// skyvane.ini: the weather group's expand state, the watched zipcodes, and
// the service's addresses, which a user may set without rebuilding.
#pragma once

#include <optional>
#include <string>

#include "skyvane/locations/weather_source.h"
#include "skyvane/open_meteo/open_meteo_request.h"
#include "skyvane/warnings/warning_rules.h"

// The settings of the weather service as they are in effect.
struct WeatherService {
    std::string serviceHost;             // name resolution, Host and Referer, the proxy
    std::string serviceFallbackAddress;  // dotted IPv4; empty: no fallback
    std::string premiumHost;             // host of the premium-services page
    std::string feedbackAddress;         // shown in the unrecognised-symbol warning
    std::string siteName;                // in the page description
    WeatherSource source = WeatherSource::Service;
    // Open-Meteo's base address; absent when `open_meteo_url` is not an http
    // or https address we can send to (nothing is then asked).
    std::optional<OpenMeteoAddress> openMeteo;
    std::string openMeteoUrl;  // as the file gives it, or the default
    int openMeteoPeriodSeconds = 0;
    // The Weather Service's warnings: which severities (`alerts`) and where
    // they are asked (`alerts_url`; absent when it is not an http or https
    // address we can send to).
    WarningsChoice warnings = WarningsChoice::Severe;
    std::optional<OpenMeteoAddress> alerts;
    std::string alertsUrl;  // as the file gives it, or the default
};

// A copy of the settings in effect (the worker reads them while the host
// thread may be loading).
WeatherService weather_service();

// The source in effect (a shorter weather_service()).
WeatherSource weather_source();

// The user chose `source` on the page: kept for the next save, written only
// where it differs from the rule for a file without the key.
void set_weather_source(WeatherSource source);

// The user chose the warnings' severities on the page: kept for the next
// save, written only where it differs from the default.
void set_warnings_choice(WarningsChoice choice);

// Reads "expanded", the optional service keys and every "location %d"
// section, creating or finding the locations in file order.
void load_weather_settings();

// Writes "expanded", the optional keys the file set, and one section per
// location that is not removed.
void save_weather_settings();
