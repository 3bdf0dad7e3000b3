// A check's exchange with its server: the copy of the account's settings it
// starts with, the commands it sends, and the wipe of its secrets at the end.
#pragma once

#include <string>

#include "pop3/accounts/mail_connection.h"

// A check begins: the connection takes a copy of what the exchange uses
// from the account, and says whether it may go on the wire: no user name,
// password or server name holds CR, LF or NUL, and the user name and the
// password fit a command. When one does not, nothing is sent, the copy of the
// password is wiped, and the entry's tooltip says which text is at fault.
bool begin_mail_check(Connection& c);

// The exchange ends: the connection's copy of the password is wiped.
void end_mail_check(Connection& c);

// Sends a command unless an edit has ended the exchange. The worker marks
// the send before it looks at the edit's flag, and an edit sets its flag
// before it waits for a marked send to end (restart_check), so either the
// send sees the edit or the edit waits for the send: nothing of the old
// settings leaves once the edit has returned, and a send costs no lock.
enum class Sent { Done, Edited, Failed };
Sent send_command(Connection& c, const std::string& command);
