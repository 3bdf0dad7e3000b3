// What the weather service tells of a watched place: its keys, names and
// pages, set once from its answers, and the conditions of the last answer
// that carried them. Pure.
#pragma once

#include <optional>
#include <string>

// A text received from the weather service: absent until set. An empty text
// is a value of its own (an element whose text is empty).
using ServiceText = std::optional<std::string>;

struct ServicePlace {
    // Set once from the service's answers, never replaced afterwards.
    ServiceText locKey;
    ServiceText obs;
    ServiceText cityName;
    ServiceText stateCode;
    ServiceText homePage;
    ServiceText forecastPage;
    ServiceText curCondPage;
    // The conditions of the last response that carried them.
    ServiceText temperature;
    ServiceText feelsLike;
    ServiceText weatherText;
    ServiceText weatherSym;
    ServiceText uvIndex;
};

// The current conditions found in one response.
struct ConditionsRecord {
    ServiceText temperature;
    ServiceText feelsLike;
    ServiceText weatherText;
    ServiceText weatherSym;
    ServiceText uvIndex;
};

// The place the service named, as "City, ST", once it has sent both the
// city and the state; nothing until then.
std::optional<std::string> place_name(const ServicePlace& place);
