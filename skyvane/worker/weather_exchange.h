// One HTTP exchange with the weather service on a connected weather
// connection: the request, then the response read off the socket as it
// arrives, made ready for the host's XML reader, read and shown.
#pragma once

#include "frame/engine/connection_engine.h"
#include "skyvane/locations/weather_connection.h"

// Sends the initialize or the current-conditions request, or nothing. False
// when it could not be sent.
bool send_weather_request(Connection& c);

// Bytes have arrived outside a proxy handshake: takes everything that has
// arrived (the status line and header lines, then the body), up to the
// bounds, without waiting for more. Finished once the response is complete
// and shown; Failed, with why, when it is refused, cut off or unreadable.
ReadOutcome read_weather_response(Connection& c);

// The exchange's time is up: what has arrived is read, and a body whose end
// the server never marks is taken as ended by a close and shown. True when
// the response was taken so; false leaves the attempt to fail.
bool take_overdue_response(Connection& c);

// Whether a refused answer says that the service does not know the zipcode:
// a 404 to the initialize request of a location it never named.
bool answer_is_unknown_zipcode(const Connection& c, ExchangeFailure why);
