// One readable report of a connected mail connection: one POP3 reply.
#pragma once

#include "mail_connection.h"

// Receives once and acts on the reply. 0 when the receive failed and the
// connection was closed, else 1.
int process_pop3_reply(Connection& c);
