#include "frame/transport/tls_records.h"

namespace {

constexpr unsigned char kAlert = 21;
constexpr unsigned char kHandshake = 22;
// A handshake message type, not a record content type like the three above: the two number spaces
// overlap, so 20 is change_cipher_spec as a record but finished as a handshake message.
constexpr unsigned char kServerHello = 2;
// The alerts that refuse the client's versions (or their strength).
constexpr unsigned char kProtocolVersionAlert = 70;
constexpr unsigned char kInsufficientSecurityAlert = 71;
// version, random, session id length: the least a ServerHello holds.
constexpr std::size_t kShortestServerHello = 2 + 32 + 1 + 2 + 1;

// Handshake messages a server may send: hello_request, server_hello,
// new_session_ticket, end_of_early_data, encrypted_extensions, certificate,
// server_key_exchange, certificate_request, server_hello_done,
// certificate_verify, finished, certificate_url, certificate_status,
// key_update, message_hash.
bool known_handshake_type(unsigned char type) {
    switch (type) {
    case 0:
    case 2:
    case 4:
    case 5:
    case 8:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 20:
    case 21:
    case 22:
    case 24:
    case 254: return true;
    default: return false;
    }
}

// Content types that may start a record: change_cipher_spec, alert,
// handshake, application_data, heartbeat.
bool known_content_type(unsigned char type) { return type >= 20 && type <= 24; }

// The lookup takes the first row whose status matches, so a code belongs in the table once.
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
    {0x800B0110u, TlsFailure::NotForServer},      // CERT_E_WRONG_USAGE
    {0x80090349u, TlsFailure::NotForServer},      // SEC_E_CERT_WRONG_USAGE
    {0x80090331u, TlsFailure::NoCommonProtocol},  // SEC_E_ALGORITHM_MISMATCH
    {0x80090330u, TlsFailure::DamagedData},       // SEC_E_DECRYPT_FAILURE
    {0x8009030Fu, TlsFailure::DamagedData},       // SEC_E_MESSAGE_ALTERED
    {0x80090305u, TlsFailure::Unavailable},       // SEC_E_SECPKG_NOT_FOUND
    {0x8009030Eu, TlsFailure::Unavailable},       // SEC_E_NO_CREDENTIALS
};

}  // namespace

RecordSpan first_record(std::string_view bytes) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // The type and major version are tested before the length check, so one or two wrong bytes are
    // already Malformed instead of waiting for a full header.
    if (!bytes.empty() && !known_content_type(byte(0))) return {RecordScan::Malformed, 0};
    if (bytes.size() >= 2 && byte(1) != 3) return {RecordScan::Malformed, 0};
    if (bytes.size() < kTlsRecordHeader) return {RecordScan::NeedMore, 0};
    // Network order: length bytes 01 02 give 1 * 256 + 2 = 258, so the whole record is 263 bytes.
    // A body of 0 is accepted and gives a Whole record of 5 bytes.
    const std::size_t body = (std::size_t{byte(3)} << 8) | byte(4);
    if (body > kTlsMaxRecordBody) return {RecordScan::Malformed, 0};
    const std::size_t length = kTlsRecordHeader + body;
    if (bytes.size() < length) return {RecordScan::NeedMore, 0};
    return {RecordScan::Whole, length};
}

bool RecordReader::append(std::string_view bytes, std::size_t limit) {
    // The first test keeps `limit - bytes.size()` from wrapping below zero. Reaching the limit
    // exactly is allowed.
    if (bytes.size() > limit || buffer_.size() > limit - bytes.size()) return false;
    buffer_.append(bytes);
    return true;
}

// The view points into `buffer_`, so appending, consuming or clearing makes it invalid.
std::string_view RecordReader::whole_records() const {
    const std::string_view all = buffer_;
    std::size_t end = 0;
    for (;;) {
        const RecordSpan span = first_record(all.substr(end));
        if (span.scan != RecordScan::Whole) return all.substr(0, end);
        // A Whole record is at least 5 bytes long, so `end` advances each round; at the end of the
        // buffer the empty rest scans as NeedMore and stops the loop.
        end += span.length;
    }
}

// Looks behind the whole records, so it can be true while good records still wait in front;
// `decrypt_records` asks only when none are left.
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
        // Stopping at three digits keeps the value at 999 or less. A fourth digit stays in `name`
        // and fails the next dot test or the final empty test, so "1.2.3.1234" is refused.
        while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9' && digits < 3) {
            value = value * 10 + static_cast<unsigned>(name[digits] - '0');
            ++digits;
        }
        if (digits == 0 || value > 255) return false;
        // Written part by part: after a false return, `address` may hold the parts read so far.
        address[part] = static_cast<std::uint8_t>(value);
        name.remove_prefix(digits);
    }
    return name.empty();
}

bool address_literal(std::string_view name) {
    std::uint8_t address[4];
    // A colon anywhere is enough; the IPv6 form itself is not checked.
    return ipv4_literal(name, address) || name.find(':') != std::string_view::npos;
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
    case TlsFailure::NotForServer: return "the certificate is not meant for a server";
    case TlsFailure::NoCommonProtocol: return "the server offers no TLS version this computer accepts";
    case TlsFailure::AbsurdHandshake: return "the server sent a TLS handshake message that cannot be right";
    case TlsFailure::HandshakeFailed: return "the TLS handshake failed";
    case TlsFailure::ClosedInHandshake: return "the server closed the connection during the TLS handshake";
    case TlsFailure::DamagedData: return "the server sent damaged TLS data";
    case TlsFailure::Unavailable: return "TLS is not available on this computer";
    }
    // Reached only for a value outside the enum, since each enumerator returns above.
    return "the TLS handshake failed";
}

TlsFailure tls_failure_from_status(std::uint32_t status) {
    if (status == 0) return TlsFailure::None;
    // The table must come before the general test below: 0x800B0101 would match that too and turn
    // from Expired into Untrusted. Codes such as 0x80096004 lie outside its range and are
    // recognised only through the table.
    for (const StatusReason& known : kStatusReasons) {
        if (known.status == status) return known.failure;
    }
    // Any other verdict of the certificate trust check (facility 11, CERT_E
    // and TRUST_E codes) still means the certificate was not accepted.
    if ((status & 0xFFFF0000u) == 0x800B0000u) return TlsFailure::Untrusted;
    return TlsFailure::HandshakeFailed;
}

TlsFailure ServerHandshakeWatch::feed(std::string_view bytes, std::size_t largestMessage) {
    while (!done_ && !bytes.empty()) {
        // One record at a time: take what completes the one being received.
        std::size_t want = kTlsRecordHeader;
        // With the header in hand the target grows to the full record. A kept record is always
        // incomplete, so `want` exceeds its size and the subtraction below cannot wrap. For a
        // 4-byte body arriving as 3 and then 10 bytes, the takes are 3, 2 and 4, and the last 4
        // bytes begin the next record.
        if (record_.size() >= kTlsRecordHeader) {
            const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(record_[i]); };
            want = kTlsRecordHeader + ((std::size_t{byte(3)} << 8) | byte(4));
        }
        const std::size_t take = want - record_.size() < bytes.size() ? want - record_.size() : bytes.size();
        record_.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        const RecordSpan span = first_record(record_);
        // A record that is not TLS at all is the session's own judgement.
        if (span.scan == RecordScan::Malformed) {
            done_ = true;
            return TlsFailure::None;
        }
        if (span.scan != RecordScan::Whole) continue;
        const auto type = static_cast<unsigned char>(record_[0]);
        // Copied out because `record_` is cleared before the body is read.
        const std::string body = record_.substr(kTlsRecordHeader);
        record_.clear();
        const TlsFailure verdict = take_record(type, body, largestMessage);
        if (verdict != TlsFailure::None) {
            done_ = true;
            return verdict;
        }
    }
    return TlsFailure::None;
}

TlsFailure ServerHandshakeWatch::take_record(unsigned char type, std::string_view body, std::size_t largestMessage) {
    if (type == kAlert) {
        // An alert body is a level and then a description. Other descriptions give no verdict, and
        // the watch goes on.
        if (body.size() >= 2) {
            const auto description = static_cast<unsigned char>(body[1]);
            if (description == kProtocolVersionAlert || description == kInsufficientSecurityAlert)
                return TlsFailure::NoCommonProtocol;
        }
        return TlsFailure::None;
    }
    if (type != kHandshake) {
        // From the change of keys on (or application data) nothing is clear.
        done_ = true;
        return TlsFailure::None;
    }
    // The message state outlives the record: a message may span several records, and one record
    // may hold several messages.
    for (char c : body) {
        const TlsFailure verdict = take_handshake_byte(static_cast<unsigned char>(c), largestMessage);
        if (verdict != TlsFailure::None) return verdict;
    }
    return TlsFailure::None;
}

TlsFailure ServerHandshakeWatch::take_handshake_byte(unsigned char byte, std::size_t largestMessage) {
    if (headerHave_ < sizeof header_) {
        header_[headerHave_++] = byte;
        if (headerHave_ < sizeof header_) return TlsFailure::None;
        // The header is a type and a 24-bit length: 02 00 00 4D is a ServerHello of 77 bytes.
        const std::size_t length = (std::size_t{header_[1]} << 16) | (std::size_t{header_[2]} << 8) | header_[3];
        if (!known_handshake_type(header_[0]) || length > largestMessage) return TlsFailure::AbsurdHandshake;
        if (header_[0] == kServerHello && length < kShortestServerHello) return TlsFailure::AbsurdHandshake;
        bodyLeft_ = length;
        bodyRead_ = 0;
        // An empty message, such as server_hello_done, ends with its header. Without this reset
        // the next byte would count as body and `bodyLeft_` would wrap below zero.
        if (bodyLeft_ == 0) headerHave_ = 0;
        return TlsFailure::None;
    }
    // `header_` keeps the type until the body ends. The minimum length checked above guarantees
    // that both version bytes arrive.
    if (header_[0] == kServerHello && bodyRead_ < sizeof helloVersion_) {
        helloVersion_[bodyRead_] = byte;
        // TLS 1.2 is 3.3; TLS 1.3 says 3.3 here as well, its real version
        // in an extension.
        if (bodyRead_ == 1 && (helloVersion_[0] != 3 || helloVersion_[1] < 3)) return TlsFailure::NoCommonProtocol;
    }
    ++bodyRead_;
    // Zero here makes the next byte the first of a new message header.
    if (--bodyLeft_ == 0) headerHave_ = 0;
    return TlsFailure::None;
}
