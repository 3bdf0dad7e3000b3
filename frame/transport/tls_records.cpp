#include "frame/transport/tls_records.h"

namespace {

// Content types that may start a record: change_cipher_spec, alert,
// handshake, application_data, heartbeat.
bool known_content_type(unsigned char type) { return type >= 20 && type <= 24; }

struct StatusReason {
    std::uint32_t status;
    TlsFailure failure;
};

// The Windows codes, written out so that this file needs no <windows.h>.
constexpr StatusReason kStatusReasons[] = {
    {0x800B0101u, TlsFailure::Expired},           // CERT_E_EXPIRED
    {0x80090328u, TlsFailure::Expired},           // SEC_E_CERT_EXPIRED
    {0x800B010Fu, TlsFailure::WrongName},         // CERT_E_CN_NO_MATCH
    {0x80090322u, TlsFailure::WrongName},         // SEC_E_WRONG_PRINCIPAL
    {0x800B010Cu, TlsFailure::Revoked},           // CERT_E_REVOKED
    {0x80092010u, TlsFailure::Revoked},           // CRYPT_E_REVOKED
    {0x80096004u, TlsFailure::Untrusted},         // TRUST_E_CERT_SIGNATURE
    {0x80096019u, TlsFailure::Untrusted},         // TRUST_E_BASIC_CONSTRAINTS
    {0x80090325u, TlsFailure::Untrusted},         // SEC_E_UNTRUSTED_ROOT
    {0x80090327u, TlsFailure::Untrusted},         // SEC_E_CERT_UNKNOWN
    {0x80090331u, TlsFailure::NoCommonProtocol},  // SEC_E_ALGORITHM_MISMATCH
    {0x80090330u, TlsFailure::DamagedData},       // SEC_E_DECRYPT_FAILURE
    {0x8009030Fu, TlsFailure::DamagedData},       // SEC_E_MESSAGE_ALTERED
    {0x80090305u, TlsFailure::Unavailable},       // SEC_E_SECPKG_NOT_FOUND
    {0x8009030Eu, TlsFailure::Unavailable},       // SEC_E_NO_CREDENTIALS
};

}  // namespace

RecordSpan first_record(std::string_view bytes) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (!bytes.empty() && !known_content_type(byte(0))) return {RecordScan::Malformed, 0};
    if (bytes.size() >= 2 && byte(1) != 3) return {RecordScan::Malformed, 0};
    if (bytes.size() < kTlsRecordHeader) return {RecordScan::NeedMore, 0};
    const std::size_t body = (std::size_t{byte(3)} << 8) | byte(4);
    if (body > kTlsMaxRecordBody) return {RecordScan::Malformed, 0};
    const std::size_t length = kTlsRecordHeader + body;
    if (bytes.size() < length) return {RecordScan::NeedMore, 0};
    return {RecordScan::Whole, length};
}

bool RecordReader::append(std::string_view bytes, std::size_t limit) {
    if (bytes.size() > limit || buffer_.size() > limit - bytes.size()) return false;
    buffer_.append(bytes);
    return true;
}

std::string_view RecordReader::whole_records() const {
    const std::string_view all = buffer_;
    std::size_t end = 0;
    for (;;) {
        const RecordSpan span = first_record(all.substr(end));
        if (span.scan != RecordScan::Whole) return all.substr(0, end);
        end += span.length;
    }
}

bool RecordReader::malformed() const {
    const std::string_view all = buffer_;
    return first_record(all.substr(whole_records().size())).scan == RecordScan::Malformed;
}

void RecordReader::consume(std::size_t n) { buffer_.erase(0, n < buffer_.size() ? n : buffer_.size()); }

ServerFirstBytes classify_server_first_bytes(std::string_view bytes) {
    if (bytes.empty()) return ServerFirstBytes::NeedMore;
    const auto type = static_cast<unsigned char>(bytes[0]);
    // Before the handshake a server sends only a handshake record or an
    // alert (one that refuses the client's hello).
    if (type != 22 && type != 21) return ServerFirstBytes::NotTls;
    if (bytes.size() < 2) return ServerFirstBytes::NeedMore;
    return static_cast<unsigned char>(bytes[1]) == 3 ? ServerFirstBytes::Tls : ServerFirstBytes::NotTls;
}

bool ipv4_literal(std::string_view name, std::uint8_t (&address)[4]) {
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (name.empty() || name.front() != '.') return false;
            name.remove_prefix(1);
        }
        unsigned value = 0;
        std::size_t digits = 0;
        while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9' && digits < 3) {
            value = value * 10 + static_cast<unsigned>(name[digits] - '0');
            ++digits;
        }
        if (digits == 0 || value > 255) return false;
        address[part] = static_cast<std::uint8_t>(value);
        name.remove_prefix(digits);
    }
    return name.empty();
}

const char* tls_failure_text(TlsFailure failure) {
    switch (failure) {
    case TlsFailure::None: return "";
    case TlsFailure::NotTls: return "the server did not answer in TLS";
    case TlsFailure::Untrusted: return "the certificate is not trusted";
    case TlsFailure::WrongName: return "the certificate names another server";
    case TlsFailure::Expired: return "the certificate has expired";
    case TlsFailure::NotYetValid: return "the certificate is not valid yet";
    case TlsFailure::Revoked: return "the certificate has been revoked";
    case TlsFailure::NoCommonProtocol: return "the server offers no TLS version this computer accepts";
    case TlsFailure::HandshakeFailed: return "the TLS handshake failed";
    case TlsFailure::ClosedInHandshake: return "the server closed the connection during the TLS handshake";
    case TlsFailure::DamagedData: return "the server sent damaged TLS data";
    case TlsFailure::Unavailable: return "TLS is not available on this computer";
    }
    return "the TLS handshake failed";
}

TlsFailure tls_failure_from_status(std::uint32_t status) {
    if (status == 0) return TlsFailure::None;
    for (const StatusReason& known : kStatusReasons) {
        if (known.status == status) return known.failure;
    }
    // Any other verdict of the certificate trust check (facility 11, CERT_E
    // and TRUST_E codes) still means the certificate was not accepted.
    if ((status & 0xFFFF0000u) == 0x800B0000u) return TlsFailure::Untrusted;
    return TlsFailure::HandshakeFailed;
}
