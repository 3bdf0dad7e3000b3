// One HTTP exchange with the weather service on a connected weather
// connection: the request, then the response read off the socket as it
// arrives, handed to the host's XML reader and shown.
#pragma once

#include "weather_connection.h"

// Sends the initialize or the current-conditions request, or nothing.
void send_weather_request(Connection& c);

// The socket is readable outside a proxy handshake: reads what has arrived
// (header lines, then a body block) without waiting for more, and resets the
// connection once the response is complete, refused or cut off.
void read_weather_response(Connection& c);

// The exchange's time limit is over: what has arrived is read, and a body
// whose end the server never marks is taken as ended by a close. Resets the
// connection in every case.
void end_overdue_exchange(Connection& c);
