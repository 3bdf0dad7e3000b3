// One readable report of a connected IMAP account, the IDLE's renewal and
// the goodbye: each whole response is judged and what it calls for is sent
// and shown.
#pragma once

#include <cstdint>

#include "frame/engine/connection_engine.h"
#include "pop3/accounts/mail_connection.h"

// An IMAP account's readable report: each whole response is judged and what
// it calls for is sent and shown. Finished when the polled check is done or
// the dialogue ended with words of its own (told on the entry); Failed when
// the server closed out of turn, the transport failed or a response broke
// its bound; Progressed when the dialogue moved on.
ReadOutcome process_imap_response(Connection& c);

// The engine's ready hook: after a STARTTLS's handshake CAPABILITY is asked
// again (nothing at any other time). False when it could not be sent.
bool imap_tls_started(Connection& c);

// Whether "Check for mail now!" asked for a check (it moved lastCheck back
// from where this exchange stamped it).
bool check_asked(const Connection& c);

// The IDLE of a held connection has lasted its renewal period, or a check
// was asked for: DONE, the count again where asked, and IDLE again.
ReadOutcome renew_imap_idle(Connection& c);

// Said as an IMAP exchange ends early: DONE, LOGOUT (nothing before the
// greeting, nor after an edit, which ends an exchange unspoken).
void say_imap_goodbye(Connection& c);

// A held IMAP connection failed: the back-off counts from now.
void note_held_failure(Connection& c);

// The renewal period of an IDLE, from pop3.ini's `idle_renewal` (seconds).
std::uint64_t imap_renewal_ms();
