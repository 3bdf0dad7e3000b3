/*
 * Checks the part of the TLS transport that works on bytes, names and status codes alone, so no
 * socket and no SChannel session is needed. Small builders put together records and handshake
 * messages, which the tests feed in whole, cut into pieces or damaged. The same rule runs through
 * the stream tests: the answer must not depend on how the network cut the bytes. The remaining
 * tests cover how addresses are told from names and how failures become words for the user.
 */
#include "frame/transport/tls_records.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>

namespace {

// A record header and `body` bytes of filler.
std::string record(unsigned char type, std::size_t body, unsigned char minor = 3) {
    // The header has five bytes, with the body length in the last two, high byte first: a body of
    // 300 is 0x012C and gives 01 and 2C.
    std::string bytes{static_cast<char>(type), '\x03', static_cast<char>(minor), static_cast<char>(body >> 8),
                      static_cast<char>(body & 0xFF)};
    bytes.append(body, 'x');
    return bytes;
}

// The length counts the five header bytes and stays 0 unless the record is whole: a body of 3
// needs 8 bytes, so 7 still ask for more. Bytes after the first record are not judged. A wrong
// header is refused as soon as the wrong byte is there, without waiting for a body; types 19 and
// 25 lie just outside the accepted range.
TEST(TlsRecords, FirstRecordIsWholeOnlyWithItsLastByte) {
    const struct {
        std::string bytes;
        RecordScan scan;
        std::size_t length;
    } cases[] = {
        {"", RecordScan::NeedMore, 0},
        {"\x16", RecordScan::NeedMore, 0},
        {std::string("\x16\x03\x03\x00", 4), RecordScan::NeedMore, 0},
        {record(22, 0), RecordScan::Whole, 5},
        {record(23, 3).substr(0, 7), RecordScan::NeedMore, 0},
        {record(23, 3), RecordScan::Whole, 8},
        {record(23, 3) + "\x17\x03", RecordScan::Whole, 8},
        {record(23, kTlsMaxRecordBody), RecordScan::Whole, kTlsMaxRecord},
        // Not TLS at all: a POP3 greeting, SSL 2, a version major of 2, a
        // body longer than any record may have.
        {"+OK Dovecot ready.\r\n", RecordScan::Malformed, 0},
        {"\x80\x2e\x01", RecordScan::Malformed, 0},
        {"\x16\x02", RecordScan::Malformed, 0},
        {record(23, kTlsMaxRecordBody + 1).substr(0, 5), RecordScan::Malformed, 0},
        {record(19, 1), RecordScan::Malformed, 0},
        {record(25, 1), RecordScan::Malformed, 0},
    };
    for (const auto& c : cases) {
        const RecordSpan span = first_record(c.bytes);
        EXPECT_EQ(span.scan, c.scan) << c.bytes.size() << " bytes";
        EXPECT_EQ(span.length, c.length) << c.bytes.size() << " bytes";
    }
}

TEST(TlsRecords, ReaderYieldsWholeRecordsHoweverTheStreamIsCut) {
    const std::string first = record(22, 40);
    const std::string second = record(23, 300);
    // 45 bytes, 305 bytes and then 9 of a 15-byte record, so the stream ends in the middle of its
    // third record.
    const std::string stream = first + second + record(23, 10).substr(0, 9);
    // The sizes cover pieces smaller than a header, exactly one header, and 1000, which takes in
    // the whole stream of 359 bytes at once.
    for (std::size_t piece : {1u, 2u, 5u, 7u, 64u, 1000u}) {
        RecordReader reader;
        std::size_t seenWhole = 0;
        for (std::size_t at = 0; at < stream.size(); at += piece) {
            // The limit is far above the stream's size, so a refusal here would be an error.
            // substr shortens the last piece by itself.
            ASSERT_TRUE(reader.append(std::string_view(stream).substr(at, piece), 1 << 16));
            const std::size_t whole = reader.whole_records().size();
            // Whole records only ever grow while nothing is consumed, and
            // end exactly at record boundaries.
            EXPECT_GE(whole, seenWhole);
            EXPECT_TRUE(whole == 0 || whole == first.size() || whole == first.size() + second.size()) << whole;
            seenWhole = whole;
            EXPECT_FALSE(reader.malformed());
        }
        EXPECT_EQ(seenWhole, first.size() + second.size()) << "pieces of " << piece;
        // Consuming moves the front forward: the second record is then what whole_records() begins
        // with, and after it only the unfinished tail remains, kept for the bytes still to come.
        reader.consume(first.size());
        EXPECT_EQ(reader.whole_records(), second);
        reader.consume(second.size());
        EXPECT_EQ(reader.kept(), record(23, 10).substr(0, 9));
    }
}

TEST(TlsRecords, ReaderMarksGarbageAfterWholeRecordsAndKeepsItsLimit) {
    RecordReader reader;
    // The good record takes 9 bytes and stays available although what follows it is no TLS, so a
    // caller can use it before giving up.
    ASSERT_TRUE(reader.append(record(23, 4) + "+OK", 100));
    EXPECT_EQ(reader.whole_records().size(), 9u);
    EXPECT_TRUE(reader.malformed());

    RecordReader bounded;
    EXPECT_TRUE(bounded.append(std::string(60, 'x'), 100));
    // 60 and 41 would make 101, over the limit of 100. The piece is refused as a whole and the
    // size stays 60, so the next 40 bytes still fit exactly.
    EXPECT_FALSE(bounded.append(std::string(41, 'x'), 100));
    EXPECT_EQ(bounded.size(), 60u);
    EXPECT_TRUE(bounded.append(std::string(40, 'x'), 100));
    EXPECT_FALSE(bounded.append(std::string(1, 'x'), 100));
}

// Two bytes settle it: the first must be a handshake (0x16) or an alert (0x15) and the second the
// major version 3. One fitting byte is not enough for a verdict, but one wrong byte, such as "+",
// is.
TEST(TlsRecords, ServerThatAnswersInPlainTextIsToldApart) {
    const struct {
        std::string bytes;
        ServerFirstBytes verdict;
    } cases[] = {
        {"", ServerFirstBytes::NeedMore},
        {"\x16", ServerFirstBytes::NeedMore},
        {"\x15", ServerFirstBytes::NeedMore},
        {"+", ServerFirstBytes::NotTls},
        {"+OK Dovecot ready.\r\n", ServerFirstBytes::NotTls},
        {"-ERR no\r\n", ServerFirstBytes::NotTls},
        {"HTTP/1.1 400 Bad Request\r\n", ServerFirstBytes::NotTls},
        {record(22, 50), ServerFirstBytes::Tls},
        {std::string("\x15\x03\x03\x00\x02\x02\x28", 7), ServerFirstBytes::Tls},  // a handshake_failure alert
        {"\x16\x01", ServerFirstBytes::NotTls},
        // Application data cannot come before the handshake.
        {record(23, 5), ServerFirstBytes::NotTls},
    };
    for (const auto& c : cases) EXPECT_EQ(classify_server_first_bytes(c.bytes), c.verdict) << c.bytes;
}

// An address has exactly four numbers from 0 to 255 with single dots between them and nothing
// after. A name that merely starts with a digit stays a name.
TEST(TlsRecords, DottedAddressesAreToldFromNames) {
    const struct {
        const char* name;
        bool literal;
        std::uint8_t bytes[4];
    } cases[] = {
        {"127.0.0.1", true, {127, 0, 0, 1}},
        {"192.0.2.255", true, {192, 0, 2, 255}},
        {"0.0.0.0", true, {0, 0, 0, 0}},
        {"pop.example.com", false, {}},
        {"127.0.0.256", false, {}},
        {"127.0.0", false, {}},
        {"127.0.0.1.", false, {}},
        {"127..0.1", false, {}},
        {"1270.0.0.1", false, {}},
        {"127.0.0.1x", false, {}},
        {"", false, {}},
        {"4.example", false, {}},
    };
    for (const auto& c : cases) {
        // Filled with 9, which differs from the expected bytes, so a parser that accepts the name
        // but writes nothing is noticed. After a refusal the content is not checked, and callers
        // should not rely on it.
        std::uint8_t address[4] = {9, 9, 9, 9};
        EXPECT_EQ(ipv4_literal(c.name, address), c.literal) << c.name;
        if (c.literal) {
            for (int i = 0; i < 4; ++i) EXPECT_EQ(address[i], c.bytes[i]) << c.name;
        }
    }
}

// The certificate check reports codes that begin with 0x800B and SChannel those with 0x8009. Both
// can describe the same trouble, so several codes lead to one reason.
TEST(TlsRecords, StatusCodesMapToTheReasonsAUserCanActOn) {
    const struct {
        std::uint32_t status;
        TlsFailure failure;
    } cases[] = {
        {0, TlsFailure::None},
        {0x800B0109u, TlsFailure::Untrusted},  // CERT_E_UNTRUSTEDROOT: self-signed, unknown CA
        {0x800B010Au, TlsFailure::Untrusted},  // CERT_E_CHAINING
        {0x800B0112u, TlsFailure::Untrusted},  // CERT_E_UNTRUSTEDCA: any other trust verdict
        {0x80090325u, TlsFailure::Untrusted},  // SEC_E_UNTRUSTED_ROOT
        {0x800B010Fu, TlsFailure::WrongName},  // CERT_E_CN_NO_MATCH
        {0x80090322u, TlsFailure::WrongName},  // SEC_E_WRONG_PRINCIPAL
        {0x800B0101u, TlsFailure::Expired},    // CERT_E_EXPIRED
        {0x80090328u, TlsFailure::Expired},    // SEC_E_CERT_EXPIRED
        {0x800B010Cu, TlsFailure::Revoked},    // CERT_E_REVOKED
        {0x80090331u, TlsFailure::NoCommonProtocol},
        {0x800B0110u, TlsFailure::NotForServer},  // CERT_E_WRONG_USAGE
        {0x80090330u, TlsFailure::DamagedData},
        {0x80090326u, TlsFailure::HandshakeFailed},  // SEC_E_ILLEGAL_MESSAGE: the server's alert
        {0x80090304u, TlsFailure::HandshakeFailed},
        {0x8009030Eu, TlsFailure::Unavailable},
    };
    // std::hex prints a failing code in the form in which the Windows headers list it.
    for (const auto& c : cases) EXPECT_EQ(tls_failure_from_status(c.status), c.failure) << std::hex << c.status;
}

// A record of `type` holding exactly `body`.
std::string record_of(unsigned char type, const std::string& body, unsigned char minor = 3) {
    // The same header as in record(), but around a body the caller chooses, so that real handshake
    // messages can be put inside.
    std::string bytes{static_cast<char>(type), '\x03', static_cast<char>(minor), static_cast<char>(body.size() >> 8),
                      static_cast<char>(body.size() & 0xFF)};
    return bytes + body;
}

// A handshake message header and `length` bytes of body, beginning with `start`.
std::string message(unsigned char type, std::size_t length, const std::string& start = "") {
    // A handshake message has its own header of four bytes: the type and a length of three bytes,
    // high byte first. A length of 3000 gives 00, 0B and B8.
    std::string bytes{static_cast<char>(type), static_cast<char>(length >> 16), static_cast<char>((length >> 8) & 0xFF),
                      static_cast<char>(length & 0xFF)};
    std::string body = start;
    // Fills up with "h" to the stated length, or cuts `start` if it is longer, so header and body
    // agree. Cases that need a broken message cut it afterwards.
    body.resize(length, 'h');
    return bytes + body;
}

// The body begins with the version, 3 and then the minor number: 1 is TLS 1.0, 2 is TLS 1.1 and 3
// is TLS 1.2. 70 bytes are long enough to pass as a ServerHello.
std::string server_hello(unsigned char minor) { return message(2, 70, std::string{'\x03', static_cast<char>(minor)}); }

// None means only that there is nothing to add, not that the handshake succeeded: a plain-text
// answer and a handshake_failure alert give it too, as other code reports those.
TEST(TlsRecords, TheServersHandshakeIsReadForWhatSChannelDoesNotTell) {
    // 131072 bytes, the limit for one message. The case with length 0xFFFFFF announces 16777215,
    // so it is refused from its header although only 100 bytes arrive.
    constexpr std::size_t kLargest = 128 * 1024;
    const std::string certificate = message(11, 3000);
    const struct {
        const char* name;
        std::string bytes;
        TlsFailure verdict;
    } cases[] = {
        {"TLS 1.2", record_of(22, server_hello(3) + certificate + message(14, 0)), TlsFailure::None},
        {"TLS 1.0 only", record_of(22, server_hello(1)), TlsFailure::NoCommonProtocol},
        {"TLS 1.1 only", record_of(22, server_hello(2)), TlsFailure::NoCommonProtocol},
        {"TLS 1.3 only: protocol_version alert", record_of(21, "\x02\x46"), TlsFailure::NoCommonProtocol},
        {"insufficient_security alert", record_of(21, "\x02\x47"), TlsFailure::NoCommonProtocol},
        {"handshake_failure alert: SChannel's to tell", record_of(21, "\x02\x28"), TlsFailure::None},
        {"a message longer than any can be", record_of(22, message(11, 0xFFFFFF).substr(0, 100)),
         TlsFailure::AbsurdHandshake},
        {"an unknown message", record_of(22, message(99, 10)), TlsFailure::AbsurdHandshake},
        {"a ServerHello too short to be one", record_of(22, message(2, 5)), TlsFailure::AbsurdHandshake},
        // A message split over records is read across them.
        {"split", record_of(22, server_hello(3).substr(0, 3)) + record_of(22, server_hello(3).substr(3)),
         TlsFailure::None},
        {"split old version", record_of(22, server_hello(1).substr(0, 5)) + record_of(22, server_hello(1).substr(5)),
         TlsFailure::NoCommonProtocol},
        // After the change of keys everything is encrypted: not read.
        {"encrypted", record_of(22, server_hello(3)) + record_of(20, "\x01") + record_of(22, message(99, 10)),
         TlsFailure::None},
        {"not TLS", "+OK POP3 ready\r\n", TlsFailure::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServerHandshakeWatch whole;
        EXPECT_EQ(whole.feed(c.bytes, kLargest), c.verdict);
        // However the network cut it, byte by byte.
        ServerHandshakeWatch pieces;
        TlsFailure seen = TlsFailure::None;
        // Feeding stops at the first verdict, which must be the one the whole input gave. Byte by
        // byte, the watch has to carry unfinished records and messages from one call to the next.
        for (char b : c.bytes)
            if (seen == TlsFailure::None) seen = pieces.feed(std::string_view(&b, 1), kLargest);
        EXPECT_EQ(seen, c.verdict);
    }
}

// The server name extension of TLS carries host names and not addresses, so both IPv4 and IPv6
// forms must be recognised. "127.0.0.1.example.com" begins like an address but is a name.
TEST(TlsRecords, AddressesGetNoServerNameIndication) {
    EXPECT_TRUE(address_literal("127.0.0.1"));
    EXPECT_TRUE(address_literal("::1"));
    EXPECT_TRUE(address_literal("fe80::1"));
    EXPECT_FALSE(address_literal("mail.example.com"));
    EXPECT_FALSE(address_literal("127.0.0.1.example.com"));
    EXPECT_FALSE(address_literal("localhost"));
}

TEST(TlsRecords, ReasonsFitTheAlertSentence) {
    EXPECT_STREQ(tls_failure_text(TlsFailure::None), "");
    EXPECT_STREQ(tls_failure_text(TlsFailure::Untrusted), "the certificate is not trusted");
    EXPECT_STREQ(tls_failure_text(TlsFailure::WrongName), "the certificate names another server");
    EXPECT_STREQ(tls_failure_text(TlsFailure::Expired), "the certificate has expired");
    EXPECT_STREQ(tls_failure_text(TlsFailure::NotTls), "the server did not answer in TLS");
    EXPECT_STREQ(tls_failure_text(TlsFailure::NotForServer), "the certificate is not meant for a server");
    EXPECT_STREQ(tls_failure_text(TlsFailure::NoCommonProtocol),
                 "the server offers no TLS version this computer accepts");
    // Walks the enumeration by number, so NotTls must stay the first of the reasons to show and
    // Unavailable the last. A reason added outside that range would escape these checks.
    for (int i = static_cast<int>(TlsFailure::NotTls); i <= static_cast<int>(TlsFailure::Unavailable); ++i) {
        const std::string text = tls_failure_text(static_cast<TlsFailure>(i));
        // Must be an assertion that stops the test, because text[0] and back() below need at least
        // one character.
        ASSERT_FALSE(text.empty()) << i;
        // It follows "Secure connection failed: " and is followed by ".".
        EXPECT_FALSE(std::isupper(static_cast<unsigned char>(text[0])) && text.rfind("TLS", 0) != 0) << text;
        // A capital is accepted at the start only when the text begins with "TLS"; the closing
        // full stop belongs to the sentence around it.
        EXPECT_NE(text.back(), '.') << text;
        EXPECT_LT(text.size(), 80u) << text;
    }
}

}  // namespace
