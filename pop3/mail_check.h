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
// closed, the transport failed (a send included) or the line broke its
// bound; Waiting as well when an edit ended the exchange (nothing was sent,
// the engine ends it at its next pass); Progressed when
// the dialogue moved to its next step.
ReadOutcome process_pop3_reply(Connection& c);

// A check begins: the connection takes a copy of what the exchange uses
// from the account, and says whether it may go on the wire: no user name,
// password or server name holds CR, LF or NUL, and the user name and the
// password fit a command. When one does not, nothing is sent, the copy of the
// password is wiped, and the entry's tooltip says which text is at fault.
bool begin_mail_check(Connection& c);

// The exchange ends: the connection's copy of the password is wiped.
void end_mail_check(Connection& c);

// The check ended without its answer (the engine's failed hook): the entry's
// tooltip tells why and when; a secure connection's failure also raises the
// alert "%s: Secure connection failed: %s.", once, and again only after a
// check has succeeded in between.
void tell_check_failed(Connection& c, const std::string& words, const std::string& secureReason);
