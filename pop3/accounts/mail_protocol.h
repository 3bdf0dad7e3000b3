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

// The port an account gets for its protocol and TLS choice until the user
// types one of their own.
int default_port(MailProtocol protocol, bool tls);

// Whether the port is the protocol's TLS-from-the-first-byte port.
bool implicit_tls_port(MailProtocol protocol, int port);
