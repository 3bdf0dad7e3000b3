// One readable report of a connected mail connection: one POP3 reply.
#pragma once

#include "mail_connection.h"

// Receives once and acts on the reply. 0 when the receive failed and the
// connection was closed, else 1.
int process_pop3_reply(Connection& c);

// Whether the account's user name, password and server name may go on the
// wire: none holds CR, LF or NUL. When one does, nothing is sent, and the
// entry's tooltip says which text is at fault. Called when a check is due.
bool wire_texts_sendable(Connection& c);
