/*
 * Maps stored protocol and TLS values to enums and derives ports from them. The port checks and
 * defaults share one table, so they cannot disagree.
 */
#include "pop3/accounts/mail_protocol.h"
#include "frame/text/ascii.h"

namespace {

constexpr int kPop3Port = 110;
constexpr int kPop3TlsPort = 995;
constexpr int kImapPort = 143;
constexpr int kImapTlsPort = 993;

}  // namespace

MailProtocol protocol_named(std::string_view value) {
    return ascii_iequals(value, "imap") ? MailProtocol::Imap : MailProtocol::Pop3;
}

std::string_view protocol_value(MailProtocol protocol) { return protocol == MailProtocol::Imap ? "imap" : ""; }

int default_port(MailProtocol protocol, bool tls) {
    if (protocol == MailProtocol::Imap) return tls ? kImapTlsPort : kImapPort;
    return tls ? kPop3TlsPort : kPop3Port;
}

TlsChoice tls_choice_of(int value) {
    if (value == 0) return TlsChoice::None;
    if (value == 2) return TlsChoice::StartTls;
    return TlsChoice::FromFirstByte;
}

// STARTTLS counts as not TLS here: IMAP with StartTls gives 143, with FromFirstByte 993.
int default_port(MailProtocol protocol, TlsChoice choice) {
    return default_port(protocol, choice == TlsChoice::FromFirstByte);
}

// The protocol matters: 993 is true for IMAP but false for POP3.
bool implicit_tls_port(MailProtocol protocol, int port) { return port == default_port(protocol, true); }
