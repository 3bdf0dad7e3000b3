// What kind of server an account speaks, and the ports that follow from it:
// 110 and 995 for POP3, 143 and 993 for IMAP, the second of each TLS from
// the first byte. Pure.
#pragma once

#include <string_view>

enum class MailProtocol { Pop3, Imap };

// The protocol named by the settings file's `protocol` value: "imap" (any
// letter case) is IMAP, anything else or nothing POP3, so that every file
// without the key reads as before.
MailProtocol protocol_named(std::string_view value);

// The value the file keeps for the protocol; empty for POP3 (no key written).
std::string_view protocol_value(MailProtocol protocol);

// An account's TLS choice, as pop3.ini keeps it in `use_tls`: none, TLS
// from the first byte, or STARTTLS (plain until the server agrees, and
// required: a server that does not upgrade gets nothing of the login).
enum class TlsChoice { None = 0, FromFirstByte = 1, StartTls = 2 };

// The choice a `use_tls` value names: 0 none, 2 STARTTLS, any other TLS from
// the first byte, as every file read before STARTTLS existed.
TlsChoice tls_choice_of(int value);

// The port an account gets for its protocol and TLS choice until the user
// types one of their own: STARTTLS speaks on the plain port.
int default_port(MailProtocol protocol, bool tls);
int default_port(MailProtocol protocol, TlsChoice choice);

// Whether the port is the protocol's TLS-from-the-first-byte port.
bool implicit_tls_port(MailProtocol protocol, int port);
