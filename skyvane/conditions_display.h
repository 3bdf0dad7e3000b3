// Brings a location's entry up to date after a response: text, tooltip and,
// when conditions arrived, the icon; warns about unknown weather symbols.
#pragma once

#include <string>

#include "weather_connection.h"

// On the worker. The record's fields then replace the location's.
void show_conditions(Connection& c, const ConditionsRecord& record);

// On the worker, when an attempt failed: the entry's tooltip says the service
// could not be reached and why; the same words are not sent again until a
// response has been shown in between.
void show_unreachable(Connection& c, const std::string& words);
