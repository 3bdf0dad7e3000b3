// Brings a location's entry up to date after a response: text, tooltip and,
// when conditions arrived, the icon; warns about unknown weather symbols.
#pragma once

#include "weather_connection.h"

// On the worker. The record's fields then replace the location's.
void show_conditions(Connection& c, const ConditionsRecord& record);
