// What a TLS client can know about the bytes on the wire without any
// cryptography: where whole records end, whether a server answered in TLS at
// all, and which failure a Windows status code stands for, told in words a
// user can act on. No <windows.h>: it builds natively for the sanitizers and
// the fuzzer, and the SChannel session on top of it stays about SChannel.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A record is a 5-byte header (type, version major and minor, length in
// network order) and a body. The body of a protected record may be up to
// 2^14 + 2048 bytes long (RFC 5246 6.2.3); nothing longer is TLS.
constexpr std::size_t kTlsRecordHeader = 5;
constexpr std::size_t kTlsMaxRecordBody = 16384 + 2048;
constexpr std::size_t kTlsMaxRecord = kTlsRecordHeader + kTlsMaxRecordBody;

enum class RecordScan { NeedMore, Whole, Malformed };

struct RecordSpan {
    RecordScan scan = RecordScan::NeedMore;
    std::size_t length = 0;  // header and body, when Whole
};

// The first record at the front of `bytes`. Malformed when the header cannot
// start a TLS record (unknown content type, a version major other than 3, a
// body longer than any record may be), as soon as the bytes that show it
// have arrived.
RecordSpan first_record(std::string_view bytes);

// Received ciphertext kept until whole records are at hand: the SChannel
// session hands a decrypting call only what can be decrypted now, however
// the network cut the stream.
class RecordReader {
public:
    // Appends received bytes. False (and nothing kept) when they would make
    // the kept bytes exceed `limit`.
    bool append(std::string_view bytes, std::size_t limit);
    // The whole records at the front (possibly none), and whether the next
    // record's header is malformed.
    std::string_view whole_records() const;
    bool malformed() const;
    // Drops `n` bytes from the front; the rest is kept for later.
    void consume(std::size_t n);
    std::string_view kept() const { return buffer_; }
    // The kept bytes for a call that decrypts them in place.
    char* data() { return buffer_.data(); }
    std::size_t size() const { return buffer_.size(); }
    void clear() { buffer_.clear(); }

private:
    std::string buffer_;
};

// The first bytes a server sends to a TLS client are a handshake record (or
// an alert). A POP3 server that does not speak TLS greets with "+OK" or
// "-ERR" instead; the first byte tells.
enum class ServerFirstBytes { NeedMore, Tls, NotTls };
ServerFirstBytes classify_server_first_bytes(std::string_view bytes);

// A server name written as a dotted IPv4 address ("192.0.2.7": four decimal
// numbers up to 255, nothing else), as the four bytes of a certificate's IP
// address entry. Such a name is matched against those entries, not DNS names.
bool ipv4_literal(std::string_view name, std::uint8_t (&address)[4]);

// A server name written as an address (IPv4 dotted, or IPv6 with a colon):
// RFC 6066 gives no SNI for it.
bool address_literal(std::string_view name);

// Why a secure connection failed, as a user can act on it.
enum class TlsFailure {
    None,
    NotTls,       // the server answered, but not in TLS
    Untrusted,    // the chain does not end in a trusted root (or is broken)
    WrongName,    // the certificate is for another server name
    Expired,      // the certificate's time has passed
    NotYetValid,  // the certificate's time has not begun
    Revoked,
    NotForServer,       // the certificate's key usage does not include server authentication
    NoCommonProtocol,   // no TLS version or cipher both sides accept
    AbsurdHandshake,    // a well-framed handshake message that cannot be right
    HandshakeFailed,    // any other failure of the handshake
    ClosedInHandshake,  // the server closed the connection before the handshake ended
    DamagedData,        // a record that does not decrypt or is not TLS at all
    Unavailable,        // the system's TLS could not be started
};

// The reason in words, to fill "%s: Secure connection failed: %s.": lower
// case, no full stop. Empty for None.
const char* tls_failure_text(TlsFailure failure);

// A Windows status code from the certificate check (CERT_E_*, TRUST_E_*,
// CRYPT_E_*) or from SChannel (SEC_E_*), read as a failure. Codes that mean
// the certificate itself is at fault map to its reason; the rest are a failed
// handshake. 0 is None.
TlsFailure tls_failure_from_status(std::uint32_t status);

// What the server's handshake shows in the clear before its keys change:
// the protocol version it chose, the alert that refuses ours, and whether its
// handshake messages can be right at all. SChannel tells neither the version
// a server offers nor an impossible message (it waits for bytes that never
// come), so the session reads the records beside it.
class ServerHandshakeWatch {
public:
    // The server's bytes as they arrive, in pieces of any size. None while
    // nothing is wrong (and once the server's keys changed: the rest is
    // encrypted); NoCommonProtocol for a ServerHello below TLS 1.2 or a
    // protocol_version or insufficient_security alert; AbsurdHandshake for
    // an unknown handshake message, a ServerHello too short to be one, or a
    // message longer than `largestMessage`.
    TlsFailure feed(std::string_view bytes, std::size_t largestMessage);

private:
    TlsFailure take_record(unsigned char type, std::string_view body, std::size_t largestMessage);
    TlsFailure take_handshake_byte(unsigned char byte, std::size_t largestMessage);

    bool done_ = false;
    std::string record_;  // the record being received (at most one whole record)
    unsigned char header_[4] = {};
    std::size_t headerHave_ = 0;
    std::size_t bodyLeft_ = 0;  // of the current handshake message
    std::size_t bodyRead_ = 0;
    unsigned char helloVersion_[2] = {};
};
