// What a check tells when it ends, for either protocol: the outcome line and
// the tooltip, the count on the entry, the new-mail alert and event, the
// login-failure and secure-connection alerts, and the check's time stamp.
#pragma once

#include <cstdint>
#include <string>

#include "pop3/accounts/mail_connection.h"

// The host event fired at new mail, registered when the "events" table arrives.
inline constexpr const char* kNewMailEvent = "Mail: New Mail";

// The outcome line of a check ending now, in local time.
std::string outcome_line_now(const std::string* failureWords);

// Each settle_ function sets the outcome line, reads the account's display
// name (returned) and takes what the entry is to show in one hold of the
// list's mutex (each hold is a call into the Wine server), then shows it.

// The entry's tooltip brought up to the outcome line, when it differs; the
// count stays as shown.
std::string settle_outcome(Connection& c, std::string line);

// A changed count: icon, text and tooltip together, the tooltip telling the
// outcome.
std::string settle_shown_count(Connection& c, std::string line, int count);

// A count that is the one remembered: shown again when the entry shows
// another (a failed check in between forgot it), else only the outcome.
std::string settle_count(Connection& c, std::string line, int count);

// "Login failure." alert for a refused user name or password.
void report_login_failure(const Connection& c, const std::string& display, bool passwordRefused);

// New mail, once its count is shown: the alert raised (when alerts are on)
// and "Mail: New Mail" fired.
void announce_new_mail(const Connection& c, const std::string& alertText);

// Whether the notice puts a count on the entry.
bool shows_count(MailNotice notice);

// What a POP3 notice calls for in alerts and events, once the entry shows
// the outcome (and the count of a notice that shows one).
void tell(Connection& c, MailNotice notice, const std::string& display, int count);

// The end stamps its time over the start's stamp only: a due mark that
// "Check for mail now!" set meanwhile stays, and the next check comes at once.
void stamp_check_end(Connection& c, std::int32_t now);

// The check ended without its answer (the engine's failed hook): the entry's
// tooltip tells why and when; a secure connection's failure also raises the
// alert "%s: Secure connection failed: %s.", once, and again only after a
// check has succeeded in between.
void tell_check_failed(Connection& c, const std::string& words, const std::string& secureReason);
