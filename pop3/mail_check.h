// One readable report of a connected mail connection: the reply line grows
// by what has arrived and is acted on once whole.
#pragma once

#include "mail_connection.h"

// Takes what has arrived of the reply line and acts on a whole one; a line
// past kMaxReplyLine ends the check. 0 when the peer closed or the receive
// failed and the connection was closed, else 1.
int process_pop3_reply(Connection& c);

// Whether the account's user name, password and server name may go on the
// wire: none holds CR, LF or NUL. When one does, nothing is sent, and the
// entry's tooltip says which text is at fault. Called when a check is due.
bool wire_texts_sendable(Connection& c);
