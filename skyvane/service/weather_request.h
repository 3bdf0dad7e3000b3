// The two requests to the weather service, byte for byte. Pure.
#pragma once

#include <string>
#include <string_view>

#include "skyvane/service/service_place.h"

// The request must fit the 1024-byte line buffer it is sent from.
constexpr std::size_t kMaxRequestBytes = 1023;

enum class WeatherRequestKind { Initialize, CurrentConditions, Nothing };

// The initialize request until both keys are present; the current-conditions
// request once both are non-empty; nothing when either is an empty text.
WeatherRequestKind choose_weather_request(const ServiceText& locKey, const ServiceText& obs);

// The whole request text, ending with CR LF CR LF. Empty when it would not fit
// kMaxRequestBytes (it is then not sent at all rather than cut).
std::string initialize_request(std::string_view serviceHost, std::string_view zipcode);
std::string conditions_request(std::string_view serviceHost, std::string_view locKey, std::string_view obs);
