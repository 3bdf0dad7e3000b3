// TlsSession over real sockets to Dovecot's pop3s listeners, run inside Wine
// by test_tls_sessions.py, which passes the servers in the environment:
//   VELMORA_TLS_NAME           the name the good certificate carries (SNI, check)
//   VELMORA_TLS_ADDRESS        where the servers listen (127.0.0.1 unless given)
//   VELMORA_TLS_GOOD           port of Dovecot with a certificate from the trusted test CA
//   VELMORA_TLS_SELF_SIGNED, VELMORA_TLS_OTHER_NAME, VELMORA_TLS_EXPIRED,
//   VELMORA_TLS_UNKNOWN_CA     ports of Dovecot with the bad certificates
//   VELMORA_TLS_BY_ADDRESS     port of Dovecot whose certificate names 127.0.0.1 (an IP entry)
//   VELMORA_TLS_PLAIN          port of Dovecot without TLS
//   VELMORA_TLS_ASKS_CERTIFICATE  port of Dovecot that asks for a client certificate
//   VELMORA_TLS_RENEGOTIATE    a TLS 1.2 server that says "hello", renegotiates, says "after"
//   VELMORA_TLS_STALL          a server that stops half-way through its hello
//   VELMORA_TLS_HANG_UP        a server that closes once the client hello arrived
//   VELMORA_TLS_USER, VELMORA_TLS_PASSWORD, VELMORA_TLS_COUNT   the mailbox
//   VELMORA_TLS_ROOT_ABSENT    set when the test CA is not trusted in this run
// A case whose server is not given is skipped.
#include <winsock2.h>
#include <windows.h>
#include <schannel.h>
#include <wincrypt.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "frame/transport/tls_session.h"

namespace {

std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

std::string server_name() { return env("VELMORA_TLS_NAME").value_or("localhost"); }

class Winsock : public ::testing::Environment {
public:
    void SetUp() override {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    }
    void TearDown() override { WSACleanup(); }
};
const auto* const kWinsock = ::testing::AddGlobalTestEnvironment(new Winsock);

// One connection to 127.0.0.1 (or VELMORA_TLS_ADDRESS) that moves bytes between a non-blocking
// socket and a session, the way the connection engine will: send what waits,
// read what arrived, never block beyond the given time.
class Wire {
public:
    explicit Wire(int port, std::string name = server_name()) : session(std::move(name)) {
        sock = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<u_short>(port));
        to.sin_addr.s_addr = inet_addr(env("VELMORA_TLS_ADDRESS").value_or("127.0.0.1").c_str());
        connected = connect(sock, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
        u_long nonBlocking = 1;
        ioctlsocket(sock, FIONBIO, &nonBlocking);
    }
    ~Wire() { closesocket(sock); }

    // Drives the session until `done` holds or `ms` have passed; true when
    // `done` held. `piece` limits each hand-over of received bytes, to show
    // that any split of the records is handled.
    bool pump_until(const std::function<bool()>& done, int ms = 10000, std::size_t piece = 0) {
        const DWORD start = GetTickCount();
        for (;;) {
            flush();
            if (done()) return true;
            const DWORD spent = GetTickCount() - start;
            if (spent >= static_cast<DWORD>(ms) || serverClosed) return done();
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(sock, &readable);
            const DWORD left = static_cast<DWORD>(ms) - spent;
            timeval wait{static_cast<long>(left / 1000), static_cast<long>((left % 1000) * 1000)};
            if (select(0, &readable, nullptr, nullptr, &wait) <= 0) continue;
            char bytes[16384];
            const int room = static_cast<int>(std::min<std::size_t>(sizeof bytes, session.input_room()));
            const int got = recv(sock, bytes, room, 0);
            if (got <= 0) {
                if (got < 0 && WSAGetLastError() == WSAEWOULDBLOCK) continue;
                serverClosed = true;
                session.peer_closed();
                continue;
            }
            received += got;
            const std::size_t step = piece == 0 ? static_cast<std::size_t>(got) : piece;
            for (std::size_t at = 0; at < static_cast<std::size_t>(got); at += step) {
                session.receive_ciphertext(std::string_view(bytes + at, std::min(step, got - at)));
            }
        }
    }

    bool handshake(int ms = 10000, std::size_t piece = 0) {
        session.begin();
        pump_until([&] { return session.state() != TlsState::Handshaking; }, ms, piece);
        return session.state() == TlsState::Ready;
    }

    // The next whole line of plaintext (up to its LF), or "" when none came.
    std::string read_line(int ms = 10000) {
        if (!pump_until([&] { return take_line_into(pendingLine); }, ms)) return {};
        complete = false;
        std::string line;
        line.swap(pendingLine);
        return line;
    }

    std::string command(const std::string& text) {
        EXPECT_TRUE(session.send_plaintext(text)) << text;
        return read_line();
    }

    TlsSession session;
    SOCKET sock = INVALID_SOCKET;
    bool connected = false;
    bool serverClosed = false;
    std::size_t received = 0;
    std::size_t sentCiphertext = 0;

private:
    void flush() {
        while (session.wants_write()) {
            const std::string_view out = session.outgoing();
            const int n = send(sock, out.data(), static_cast<int>(out.size()), 0);
            if (n <= 0) return;  // full or gone: the next pass tries again
            sentCiphertext += static_cast<std::size_t>(n);
            session.sent(static_cast<std::size_t>(n));
        }
    }

    bool take_line_into(std::string& line) {
        char c;
        while (!complete && session.take_plaintext(&c, 1) == 1) {
            line += c;
            complete = c == '\n';
        }
        return complete;
    }

    std::string pendingLine;
    bool complete = false;
};

int port_of(const char* variable) {
    const auto text = env(variable);
    return text ? std::atoi(text->c_str()) : 0;
}

#define REQUIRE_PORT(variable)                               \
    const int port = port_of(variable);                      \
    if (port == 0) GTEST_SKIP() << variable << " not given"; \
    if (env("VELMORA_TLS_ROOT_ABSENT")) GTEST_SKIP() << "the test CA is not trusted in this run"

bool is_tls12_or_newer(std::uint32_t protocol) {
    return (protocol & (SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT)) != 0;
}

TEST(TlsSession, TrustedServerGivesTheWholeDialogueEncrypted) {
    REQUIRE_PORT("VELMORA_TLS_GOOD");
    Wire wire(port);
    ASSERT_TRUE(wire.connected);
    // Nothing is sent in the clear before the session is Ready.
    EXPECT_FALSE(wire.session.send_plaintext("USER nobody\r\n"));
    ASSERT_TRUE(wire.handshake()) << wire.session.failure_text() << " 0x" << std::hex << wire.session.failure_status();
    EXPECT_TRUE(is_tls12_or_newer(wire.session.protocol())) << std::hex << wire.session.protocol();

    EXPECT_EQ(wire.read_line().rfind("+OK", 0), 0u);
    EXPECT_EQ(wire.command("USER " + env("VELMORA_TLS_USER").value_or("") + "\r\n").rfind("+OK", 0), 0u);
    EXPECT_EQ(wire.command("PASS " + env("VELMORA_TLS_PASSWORD").value_or("") + "\r\n").rfind("+OK", 0), 0u);
    const std::string stat = wire.command("STAT\r\n");
    EXPECT_EQ(stat.rfind("+OK " + env("VELMORA_TLS_COUNT").value_or("?") + " ", 0), 0u) << stat;
    EXPECT_EQ(wire.command("QUIT\r\n").rfind("+OK", 0), 0u);
    // The server ends the session after QUIT (close_notify, then the close).
    wire.pump_until([&] { return wire.session.state() == TlsState::Closed; }, 5000);
    EXPECT_EQ(wire.session.state(), TlsState::Closed);
    EXPECT_EQ(wire.session.failure(), TlsFailure::None);
    EXPECT_FALSE(wire.session.send_plaintext("NOOP\r\n"));
}

TEST(TlsSession, RecordsHandedOverByteByByteAndLargerThanOneRecord) {
    REQUIRE_PORT("VELMORA_TLS_GOOD");
    Wire wire(port);
    ASSERT_TRUE(wire.handshake(10000, 1)) << wire.session.failure_text();
    EXPECT_EQ(wire.read_line().rfind("+OK", 0), 0u);
    EXPECT_EQ(wire.command("USER " + env("VELMORA_TLS_USER").value_or("") + "\r\n").rfind("+OK", 0), 0u);
    EXPECT_EQ(wire.command("PASS " + env("VELMORA_TLS_PASSWORD").value_or("") + "\r\n").rfind("+OK", 0), 0u);

    // Pipelined commands well beyond one record's 16 KiB each way.
    constexpr int kCommands = 5000;
    std::string many;
    for (int i = 0; i < kCommands; ++i) many += "NOOP\r\n";
    const std::size_t before = wire.sentCiphertext;
    ASSERT_TRUE(wire.session.send_plaintext(many));
    int answered = 0;
    while (answered < kCommands) {
        const std::string line = wire.read_line();
        if (line.empty()) break;
        if (line == "+OK\r\n") ++answered;
    }
    EXPECT_EQ(answered, kCommands);
    EXPECT_GT(wire.sentCiphertext - before, many.size());
    EXPECT_EQ(wire.command("QUIT\r\n").rfind("+OK", 0), 0u);
}

// The client has no certificate to give; the handshake goes on without one.
TEST(TlsSession, ServerAskingForAClientCertificateIsAnsweredWithout) {
    REQUIRE_PORT("VELMORA_TLS_ASKS_CERTIFICATE");
    Wire wire(port);
    ASSERT_TRUE(wire.handshake()) << wire.session.failure_text() << " 0x" << std::hex << wire.session.failure_status();
    EXPECT_EQ(wire.read_line().rfind("+OK", 0), 0u);
    EXPECT_EQ(wire.command("USER " + env("VELMORA_TLS_USER").value_or("") + "\r\n").rfind("+OK", 0), 0u);
    EXPECT_EQ(wire.command("PASS " + env("VELMORA_TLS_PASSWORD").value_or("") + "\r\n").rfind("+OK", 0), 0u);
    EXPECT_EQ(wire.command("QUIT\r\n").rfind("+OK", 0), 0u);
}

// A server named by its address: the certificate's IP address entry must be
// that address; a DNS name of the same digits or another address will not do.
TEST(TlsSession, ServerNamedByItsAddressMatchesOnlyThatAddress) {
    REQUIRE_PORT("VELMORA_TLS_BY_ADDRESS");
    Wire right(port, "127.0.0.1");
    EXPECT_TRUE(right.handshake()) << right.session.failure_text() << " 0x" << std::hex
                                   << right.session.failure_status();
    EXPECT_EQ(right.read_line().rfind("+OK", 0), 0u);

    Wire other(port, "127.0.0.9");
    EXPECT_FALSE(other.handshake());
    EXPECT_EQ(other.session.failure(), TlsFailure::WrongName) << std::hex << other.session.failure_status();

    Wire byName(port, "localhost");
    EXPECT_FALSE(byName.handshake());
    EXPECT_EQ(byName.session.failure(), TlsFailure::WrongName) << std::hex << byName.session.failure_status();
}

// A TLS 1.2 server asks for a new handshake in the middle of the data. Where
// SChannel takes it up the session follows it and checks the certificate
// again; Wine's declines it. Either way the data goes on.
TEST(TlsSession, ServerAskingForANewHandshakeDoesNotStopTheData) {
    REQUIRE_PORT("VELMORA_TLS_RENEGOTIATE");
    Wire wire(port);
    ASSERT_TRUE(wire.handshake()) << wire.session.failure_text() << " 0x" << std::hex << wire.session.failure_status();
    EXPECT_EQ(wire.read_line(), "hello\n");
    EXPECT_EQ(wire.read_line(), "after\n")
        << wire.session.failure_text() << " 0x" << std::hex << wire.session.failure_status();
    EXPECT_EQ(wire.session.state(), TlsState::Ready);
    // And the other way: the server prints what it decrypted.
    EXPECT_TRUE(wire.session.send_plaintext("bye\r\n"));
    EXPECT_TRUE(wire.pump_until([&] { return !wire.session.wants_write(); }, 2000));
}

TEST(TlsSession, BadCertificatesAreRefusedWithTheirReason) {
    if (env("VELMORA_TLS_ROOT_ABSENT")) GTEST_SKIP() << "the test CA is not trusted in this run";
    const struct {
        const char* variable;
        TlsFailure failure;
        const char* text;
    } cases[] = {
        {"VELMORA_TLS_SELF_SIGNED", TlsFailure::Untrusted, "the certificate is not trusted"},
        {"VELMORA_TLS_OTHER_NAME", TlsFailure::WrongName, "the certificate names another server"},
        {"VELMORA_TLS_EXPIRED", TlsFailure::Expired, "the certificate has expired"},
        // Wine's SSL policy passes a chain that ends short of any root; the
        // chain's own status catches it.
        {"VELMORA_TLS_UNKNOWN_CA", TlsFailure::Untrusted, "the certificate is not trusted"},
    };
    int ran = 0;
    for (const auto& c : cases) {
        const int port = port_of(c.variable);
        if (port == 0) continue;
        ++ran;
        Wire wire(port);
        EXPECT_FALSE(wire.handshake()) << c.variable;
        EXPECT_EQ(wire.session.state(), TlsState::Failed) << c.variable;
        EXPECT_EQ(wire.session.failure(), c.failure)
            << c.variable << " 0x" << std::hex << wire.session.failure_status();
        EXPECT_STREQ(wire.session.failure_text(), c.text) << c.variable;
        // A refused session takes no plaintext: no USER or PASS can leave.
        EXPECT_FALSE(wire.session.send_plaintext("USER ann\r\n")) << c.variable;
        EXPECT_EQ(wire.session.plaintext_pending(), 0u) << c.variable;
    }
    if (ran == 0) GTEST_SKIP() << "no bad-certificate server given";
}

// With the test CA out of the trusted roots, the good server's certificate
// chains to nothing: the trust comes from the store and nowhere else.
TEST(TlsSession, GoodCertificateIsRefusedWhileItsRootIsNotTrusted) {
    const int port = port_of("VELMORA_TLS_GOOD");
    if (port == 0 || !env("VELMORA_TLS_ROOT_ABSENT")) GTEST_SKIP() << "runs only with the test CA removed";
    Wire wire(port);
    EXPECT_FALSE(wire.handshake());
    EXPECT_EQ(wire.session.failure(), TlsFailure::Untrusted) << std::hex << wire.session.failure_status();
}

TEST(TlsSession, PlainServerIsToldItDidNotAnswerInTls) {
    const int port = port_of("VELMORA_TLS_PLAIN");
    if (port == 0) GTEST_SKIP();
    Wire wire(port);
    EXPECT_FALSE(wire.handshake());
    EXPECT_EQ(wire.session.failure(), TlsFailure::NotTls);
    EXPECT_STREQ(wire.session.failure_text(), "the server did not answer in TLS");
    // The greeting is not handed out as if it were decrypted data.
    EXPECT_EQ(wire.session.plaintext_pending(), 0u);
}

TEST(TlsSession, StalledHandshakeStaysInProgress) {
    const int port = port_of("VELMORA_TLS_STALL");
    if (port == 0) GTEST_SKIP();
    Wire wire(port);
    wire.session.begin();
    EXPECT_FALSE(wire.pump_until([&] { return wire.session.state() != TlsState::Handshaking; }, 1500));
    EXPECT_GT(wire.received, 0u);  // the first half of the server's hello came
    EXPECT_EQ(wire.session.state(), TlsState::Handshaking);
    EXPECT_FALSE(wire.session.wants_write());
    EXPECT_FALSE(wire.session.send_plaintext("USER ann\r\n"));
}

TEST(TlsSession, ServerClosingInTheHandshakeIsAFailure) {
    const int port = port_of("VELMORA_TLS_HANG_UP");
    if (port == 0) GTEST_SKIP();
    Wire wire(port);
    EXPECT_FALSE(wire.handshake());
    EXPECT_EQ(wire.session.failure(), TlsFailure::ClosedInHandshake);
}

}  // namespace
