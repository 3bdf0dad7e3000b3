// One readable report of a connected mail connection: the reply line grows
// by what has arrived and is acted on once whole.
#pragma once

#include "mail_connection.h"

// Takes what has arrived of the reply line and acts on a whole one; a line
// past kMaxReplyLine ends the check. 0 when the peer closed or the receive
// failed and the connection was closed, else 1.
int process_pop3_reply(Connection& c);
