// The texts the mail checker shows: entry texts, alert texts with their
// markup escaping, the "Last Checked" time and the interval in minutes. Pure.
#pragma once

#include <ctime>
#include <string>

// "%s (%d)" with the alias and the count, cut to the 1024-byte form.
std::string entry_text(const char* display, int count);

// The last check's outcome at its local time, for the entry's tooltip:
// "Checked at 10:42", or "Check failed at 10:42: " and the failure's words.
std::string check_outcome_line(const std::tm& local, const std::string* failureWords);

// The entry's tooltip: the entry text, then the outcome line below it when
// there is one; cut to the 1024-byte form.
std::string entry_tooltip(const char* display, int count, const std::string& outcomeLine);

// "%s: Secure connection failed: %s." with the alias and the reason; a
// reason that ends with a period does not get a second one.
std::string secure_connection_failed_text(const char* display, const std::string& reason);

// "%s: You have %d %s in your inbox.", with "message" for a count of 1.
std::string new_mail_alert_text(const char* display, int count);

// "%s: Login failure.  Invalid username." / "... Invalid password."
std::string login_failure_text(const char* display, bool passwordRefused);

// Why a text of the settings cannot go on the wire.
enum class WireFault { LineBreak, TooLong };

// The tooltip of an account whose settings hold a text that cannot be sent:
// "%s: not checked: its %s holds a line break or a NUL character." or
// "%s: not checked: its %s is longer than %d characters." with `limit`.
std::string not_checked_text(const char* display, const char* what, WireFault fault = WireFault::LineBreak,
                             int limit = 0);

// The host's alert markup: "&" as "&amp;", then "<" as "&lt;".
std::string escape_alert_markup(const std::string& text);

// A broken-down local time in the ctime form without its line feed:
// "Thu Jan 01 00:00:00 1970".
std::string ctime_text(const std::tm& local);

// The interval field of the account dialog: whole minutes of `seconds`.
std::string interval_minutes_text(int seconds);

// The port field takes a decimal number from 1 to 65535 and nothing else
// (no blanks, no sign).
bool is_port_text(const char* text);

// The interval field converted like atoi, times 60 (clamped to the int range).
int interval_seconds_from_field(const char* minutes);

// "Work: You have 3 unread messages." ("1 unread message.").
std::string unread_mail_alert_text(const std::string& display, int count);

// "Work: Login failure.  Invalid username or password.": IMAP does not tell
// which of the two it refused.
std::string imap_login_failure_text(const std::string& display);

// An OAuth 2.0 account whose grant the provider refused (revoked, expired,
// the password changed): "Work: sign in again", on the tooltip and in the
// one alert.
std::string sign_in_again_text(const char* display);

// An OAuth 2.0 account never signed in: "Work: not signed in: choose
// "Sign in..." on this entry's menu".
std::string not_signed_in_text(const char* display);
