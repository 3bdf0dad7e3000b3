// Web page addresses and the browser's command line. Pure.
#pragma once

#include <optional>
#include <string>

#include "skyvane/places/zipcode_table.h"

// Open-Meteo's home page, naming the data source.
constexpr const char* kOpenMeteoHomePage = "https://open-meteo.com/";

// The National Weather Service's forecast page for a place's coordinates.
std::string forecast_page_address(const Coordinates& place);

// Whether `address` begins with http:// or https:// (letters in any case).
bool is_web_address(const char* address);

// The address as one double-quoted argument of the browser's command line.
// Nothing when it cannot be quoted safely (a double quote or a control byte
// inside); trailing backslashes are doubled so that they cannot escape the
// closing quote.
std::optional<std::string> quoted_address(const std::string& address);

// The browser command from the registry, in upper case, cut right after the
// first ".EXE" (after its closing quote when one follows); whole when there
// is no ".EXE" or nothing follows it.
std::string cut_browser_command(const std::string& command);

// The premium-services page: http, the premium host, "/premium".
std::string premium_page_address(const std::string& premiumHost);
