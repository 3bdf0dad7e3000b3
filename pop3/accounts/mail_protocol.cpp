#include "pop3/accounts/mail_protocol.h"

namespace {

constexpr int kPop3Port = 110;
constexpr int kPop3TlsPort = 995;
constexpr int kImapPort = 143;
constexpr int kImapTlsPort = 993;

bool same_letters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        if (x != b[i]) return false;
    }
    return true;
}

}  // namespace

MailProtocol protocol_named(std::string_view value) {
    return same_letters(value, "imap") ? MailProtocol::Imap : MailProtocol::Pop3;
}

std::string_view protocol_value(MailProtocol protocol) { return protocol == MailProtocol::Imap ? "imap" : ""; }

int default_port(MailProtocol protocol, bool tls) {
    if (protocol == MailProtocol::Imap) return tls ? kImapTlsPort : kImapPort;
    return tls ? kPop3TlsPort : kPop3Port;
}

bool implicit_tls_port(MailProtocol protocol, int port) { return port == default_port(protocol, true); }
