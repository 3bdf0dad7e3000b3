// The tray alert of the mail checker and the e-mail program it starts.
#pragma once

#include "frame/host/host_abi.h"
#include "pop3/accounts/mail_account.h"

// Raises the alert; `data` (a heap text from alert_data_text) belongs to the
// alert from now on and is released at "alert_destroy". Returns the host's
// result.
int raise_mail_alert(const char* kind, const char* text, char* data);

// A heap copy of the decimal id of a connection, or of "-1".
char* alert_data_text(int connectionId);

// The alert's callback: "alert_linkClick" starts the account's e-mail
// program, "alert_destroy" releases the data.
int VCALL mail_alert_callback(int unused1, int unused2, const char* event, void* kind, void* data);

// Starts the account's e-mail program with its arguments through the shell;
// an account without a program starts nothing.
void launch_mail_client(const MailAccount& account);
