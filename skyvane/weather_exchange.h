// One HTTP exchange with the weather service on a connected weather
// connection: the request, then the response read off the socket as it
// arrives, handed to the host's XML reader and shown.
#pragma once

#include "frame/engine/connection_engine.h"
#include "weather_connection.h"

// Sends the initialize or the current-conditions request, or nothing.
void send_weather_request(Connection& c);

// Bytes have arrived outside a proxy handshake: takes everything that has
// arrived (header lines, then the body), up to the bounds, without waiting
// for more. Finished once the response is complete and shown; Failed when it
// is refused or cut off before its body.
ReadOutcome read_weather_response(Connection& c);

// The exchange's time is up: what has arrived is read, and a body whose end
// the server never marks is taken as ended by a close and shown. True when
// the response was taken so; false leaves the attempt to fail.
bool take_overdue_response(Connection& c);
