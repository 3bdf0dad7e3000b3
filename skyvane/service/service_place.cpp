/*
 * Joins a place's city and state into one label, once both are present.
 */
#include "skyvane/service/service_place.h"

std::optional<std::string> place_name(const ServicePlace& place) {
    if (!place.cityName || !place.stateCode) return std::nullopt;
    return *place.cityName + ", " + *place.stateCode;
}
