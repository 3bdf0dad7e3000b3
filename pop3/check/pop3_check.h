// One readable report of a connected POP3 account: the reply line grows by
// what has arrived and is acted on once whole.
#pragma once

#include "frame/engine/connection_engine.h"
#include "pop3/accounts/mail_connection.h"

// Takes what has arrived of the reply line and acts on a whole one; a line
// past kMaxReplyLine ends the check. Finished when the check is done (the
// engine then closes it, with QUIT once greeted); Failed when the server
// closed, the transport failed (a send included) or the line broke its
// bound; Waiting as well when an edit ended the exchange (nothing was sent,
// the engine ends it at its next pass); Progressed when
// the dialogue moved to its next step; StartTls when a STARTTLS account's
// server agreed, with nothing after its yes read.
ReadOutcome process_pop3_reply(Connection& c);

// The engine's ready hook: after a STARTTLS's handshake CAPA is asked again
// (nothing at any other time). False when it could not be sent.
bool pop3_tls_started(Connection& c);
