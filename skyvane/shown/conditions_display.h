// Brings a location's entry up to date after a response: text, tooltip and,
// when conditions arrived, the icon; warns about unknown weather symbols
// without holding the worker. After a failure, and for a zipcode the service
// does not know, only the tooltip changes: the last conditions stay.
#pragma once

#include <cstdint>
#include <string>

#include "skyvane/locations/weather_connection.h"

// On the worker. The record's fields then replace the location's.
void show_conditions(Connection& c, const ConditionsRecord& record);

// On the worker (or the host's thread for an attempt started there), when an
// attempt failed: the tooltip begins with the place, says since when the
// service could not be reached (`unreachable`) or gave no usable answer, and
// why, then the last conditions with their time. `askedAgainAt` (seconds
// since 1970, 0 for none) is when the service asked to be asked again. The
// same tooltip is not sent again until an answer has been shown in between.
void show_failure(Connection& c, bool unreachable, const std::string& words, std::int32_t askedAgainAt);

// On the worker: the service does not know the zipcode; `answered` tells
// the status it said so with, if any.
void show_unknown_zipcode(Connection& c, const std::string& answered);
