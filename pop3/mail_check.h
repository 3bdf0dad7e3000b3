// One readable report of a connected mail connection: one POP3 reply.
#pragma once

#include "connection_engine.h"
#include "mail_connection.h"

// The host event fired at new mail, registered when the "events" table arrives.
inline constexpr const char* kNewMailEvent = "Mail: New Mail";

// Receives once and acts on the reply. Finished when the check is done (the
// engine then closes it with QUIT); Failed when the server closed or the
// transport failed; Progressed when the dialogue moved to its next step.
ReadOutcome process_pop3_reply(Connection& c);
