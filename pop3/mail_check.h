// One readable report of a connected mail connection: the reply line grows
// by what has arrived and is acted on once whole.
#pragma once

#include <string>

#include "frame/engine/connection_engine.h"
#include "mail_connection.h"

// The host event fired at new mail, registered when the "events" table arrives.
inline constexpr const char* kNewMailEvent = "Mail: New Mail";

// Takes what has arrived of the reply line and acts on a whole one; a line
// past kMaxReplyLine ends the check. Finished when the check is done (the
// engine then closes it, with QUIT once greeted); Failed when the server
// closed, the transport failed or the line broke its bound; Progressed when
// the dialogue moved to its next step.
ReadOutcome process_pop3_reply(Connection& c);

// Whether the account's user name, password and server name may go on the
// wire: none holds CR, LF or NUL. When one does, nothing is sent, and the
// entry's tooltip says which text is at fault. When they may, the check's
// user name, password, server and port are copied: the check uses those.
// Called when a check is due.
bool wire_texts_sendable(Connection& c);

// The check ended without its answer (the engine's failed hook): the entry's
// tooltip tells why and when; a secure connection's failure also raises the
// alert "%s: Secure connection failed: %s.", once, and again only after a
// check has succeeded in between.
void tell_check_failed(Connection& c, const std::string& words, const std::string& secureReason);
