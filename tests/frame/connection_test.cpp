// The connection layer's own pieces over a real loopback socket pair: lines
// sent and received through the connection's plain transport, and the route
// and proxy decisions that come from the
// host's proxy settings.
#include "frame/engine/connection.h"

#include <winsock2.h>

#include <gtest/gtest.h>

#include <ctime>

#include <cstring>
#include <string>

#include "frame/host/frame_state.h"

namespace {

// A connected pair of loopback sockets, made with the frame's own wrappers.
class SocketPair : public ::testing::Test {
protected:
    // Builds the pair on one thread: once the listener is listening, the connect completes against
    // its backlog, so accept can come afterwards without a second thread. The listener is closed
    // as soon as the one peer is taken.
    void SetUp() override {
        ASSERT_TRUE(net_startup());
        SOCKET listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(listener, 1), 0);
        int size = sizeof address;
        // The zeroed address was bound with port 0, which lets the system pick a free port. The
        // real one has to be read back before anything can connect to it.
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
        ours_ = net_socket();
        ASSERT_NE(ours_, kInvalidSocket);
        // The address is passed on in network byte order, while the port is turned back to host
        // order first.
        ServerAddress to = make_server_address(address.sin_addr.s_addr, ntohs(address.sin_port));
        ASSERT_EQ(net_connect(ours_, to), 0);
        peer_ = accept(listener, nullptr, nullptr);
        closesocket(listener);
        ASSERT_NE(peer_, INVALID_SOCKET);
        // As the engine hands it over once the route is open.
        net_set_blocking(ours_, false);
        conn_.sock = ours_;
        conn_.transport = make_plain_transport(ours_);
        set_stage(conn_, Stage::Ready);
    }

    // Closes our end through the transport, not the raw handle. The peer is skipped when a test
    // has already closed it, and net_cleanup comes last because both sockets need the library
    // until then.
    void TearDown() override {
        conn_.transport->close();
        if (peer_ != INVALID_SOCKET) closesocket(peer_);
        net_cleanup();
    }

    void peer_sends(const std::string& bytes) {
        ASSERT_EQ(send(peer_, bytes.data(), static_cast<int>(bytes.size()), 0), static_cast<int>(bytes.size()));
        // Until the bytes are readable on our side, receive_line would rightly say "not yet".
        while (net_available(ours_) < static_cast<int>(bytes.size()) &&
               net_poll(ours_, false, 1000) == PollResult::TimedOut) {
        }
    }

    // Loops because a stream may deliver the bytes in pieces. It blocks until size bytes are in,
    // so a caller must ask for no more than was sent. A close or an error ends it early with a
    // shorter string, which then fails the caller's comparison.
    std::string peer_receives(std::size_t size) {
        std::string bytes(size, '\0');
        std::size_t got = 0;
        while (got < size) {
            const int n = recv(peer_, bytes.data() + got, static_cast<int>(size - got), 0);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
        return bytes;
    }

    int peer_pending() {
        u_long pending = 0;
        ioctlsocket(peer_, FIONREAD, &pending);
        return static_cast<int>(pending);
    }

    SocketHandle ours_ = kInvalidSocket;
    ConnectionCore conn_;
    SOCKET peer_ = INVALID_SOCKET;
};

TEST_F(SocketPair, SendLineSendsExactlyItsText) {
    send_line(conn_, "STAT\n");
    send_line(conn_, "USER %s\n", "someone");
    // 18 is 5 bytes for the first line plus 13 for the formatted second one.
    EXPECT_EQ(peer_receives(18), "STAT\nUSER someone\n");
}

TEST_F(SocketPair, SendLineSendsALongLineWhole) {
    const std::string name(3000, 'n');
    EXPECT_TRUE(send_line(conn_, "USER %s\r\n", name.c_str()));
    // 3007 is 5 for "USER ", 3000 for the name and 2 for the line ending.
    EXPECT_EQ(peer_receives(3007), "USER " + name + "\r\n");
}

TEST_F(SocketPair, AFailedSendIsTold) {
    conn_.transport->close();
    EXPECT_FALSE(send_line(conn_, "STAT\r\n"));
    ConnectionCore unrouted;
    EXPECT_FALSE(send_text(unrouted, "STAT\r\n"));  // no route open yet
}

TEST_F(SocketPair, ReceiveLineTakesOnlyWhatHasArrived) {
    LineAssembler line;
    EXPECT_EQ(receive_line(conn_, line), kLineNothingYet);  // and no waiting
    peer_sends("HTTP/1.1 200 OK\r\nConte");
    // A finished line returns its length with the line ending counted: 15 characters plus CR and
    // LF.
    EXPECT_EQ(receive_line(conn_, line), 17);
    EXPECT_STREQ(line.line, "HTTP/1.1 200 OK\r\n");
    EXPECT_EQ(receive_line(conn_, line), 0);  // "Conte" taken, the line goes on
    EXPECT_EQ(receive_line(conn_, line), kLineNothingYet);
    peer_sends("nt-Length: 12\r\n");
    // The length covers the whole assembled line, 5 characters kept from the earlier call plus 15
    // from this send. The same LineAssembler must therefore be passed until the line is complete.
    EXPECT_EQ(receive_line(conn_, line), 20);
    EXPECT_STREQ(line.line, "Content-Length: 12\r\n");
}

TEST_F(SocketPair, ReceiveLineCutsALongLineAndStaysInStep) {
    peer_sends("Set-Cookie: " + std::string(3000, 'c') + "\r\nServer: x\r\n");
    LineAssembler line;
    int n;
    // Both 0 and kLineNothingYet mean the line is unfinished, so the loop goes on until a length
    // or another code comes back.
    while ((n = receive_line(conn_, line)) == 0 || n == kLineNothingYet) {
    }
    // The line sent is 3014 bytes long. It is reported as 1023, still ending in a newline, and its
    // remainder is dropped, so the next result is the Server line with cut cleared again.
    EXPECT_EQ(n, 1023);
    EXPECT_TRUE(line.cut);
    EXPECT_EQ(line.line[1022], '\n');
    while ((n = receive_line(conn_, line)) == 0 || n == kLineNothingYet) {
    }
    EXPECT_FALSE(line.cut);
    EXPECT_STREQ(line.line, "Server: x\r\n");
}

TEST_F(SocketPair, ReceiveLineReportsAClosedPeer) {
    peer_sends("half");
    closesocket(peer_);
    // Marks the peer as gone so that TearDown does not close the same handle twice.
    peer_ = INVALID_SOCKET;
    LineAssembler line;
    int n;
    while ((n = receive_line(conn_, line)) == 0 || n == kLineNothingYet) {
        // Waits for the socket between tries instead of spinning.
        net_poll(ours_, false, 1000);
    }
    // The unterminated "half" is never reported as a line; the close is the final result.
    EXPECT_EQ(n, kLineClosed);
}

// The host's proxy settings, as the test sets them for one call.
ProxySettings g_settings;
int g_askedClient = 0;
// Stands in for the host's function. It is installed as a plain function pointer, so its input and
// output go through globals.
int VCALL test_proxy_settings(int clientId, ProxySettings* settings) {
    g_askedClient = clientId;
    *settings = g_settings;
    return 1;
}

class ProxyDecision : public ::testing::Test {
protected:
    // g_frame outlives each test, so the function table is emptied before the hook is set and
    // again in TearDown. Otherwise later tests would still reach this hook.
    void SetUp() override {
        std::memset(&g_settings, 0, sizeof g_settings);
        g_frame.proxy = ProxyFunctions{};
        g_frame.proxy.getProxySettings = test_proxy_settings;
    }
    void TearDown() override { g_frame.proxy = ProxyFunctions{}; }

    void set(int enabled, int type, int remoteNames, int auth = 0) {
        g_settings.enabled = enabled;
        g_settings.type = type;
        g_settings.remoteNames = remoteNames;
        g_settings.auth = auth;
    }

    const ProxyClient client_{1002, "PLUG-IN: SKYVANE", "PLUG-IN: SKYVANE", false};
};

// The name is left to the proxy when it is enabled, its type is SOCKS5 or HTTP, and remoteNames is
// exactly 1; a value of 2 does not count.
TEST_F(ProxyDecision, NameGoesToTheProxyOnlyWhenAllThreeHold) {
    struct Case {
        int enabled, type, remoteNames;
        bool unresolved;
    } cases[] = {
        {1, kProxySocks5, 1, true},  {1, kProxyHttp, 1, true},    {1, kProxySocks4, 1, false},
        {0, kProxySocks5, 1, false}, {1, kProxySocks5, 0, false}, {1, kProxyHttp, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.enabled << " " << c.type << " " << c.remoteNames);
        set(c.enabled, c.type, c.remoteNames);
        EXPECT_EQ(route_leaves_name_to_proxy(client_), c.unresolved);
        EXPECT_EQ(g_askedClient, 1002);
    }
    g_frame.proxy.getProxySettings = nullptr;
    EXPECT_FALSE(route_leaves_name_to_proxy(client_));
}

TEST_F(ProxyDecision, UnknownProxyTypeFailsTheAttempt) {
    // This fixture's SetUp does not start the socket library, so the test does it for the real
    // socket below.
    ASSERT_TRUE(net_startup());
    for (int type : {0, 4, 7, -1}) {
        SCOPED_TRACE(type);
        set(1, type, 1, 1);
        ConnectionCore c;
        // Starts from a value other than Direct, so the check below proves that the failed call
        // reset it.
        c.proxyKind = ProxyKind::Http;
        const SocketHandle s = net_socket();
        EXPECT_EQ(proxy_connect(c, client_, s, make_server_address(htonl(INADDR_LOOPBACK), 9)), -1);
        // The error code tells a refused proxy type from an ordinary failed connect. It is read
        // before net_close, which could replace it.
        EXPECT_EQ(net_last_error(), kNotSupported);
        EXPECT_EQ(c.proxyKind, ProxyKind::Direct);
        // The settings are copied into the connection even though the attempt fails.
        EXPECT_EQ(c.proxyRemoteNames, 1);
        EXPECT_EQ(c.proxyAuth, 1);
        net_close(s);
    }
    net_cleanup();
}

TEST(Connection, IdsAndPorts) {
    const int first = next_connection_id();
    EXPECT_EQ(next_connection_id(), first + 1);
    EXPECT_EQ(port_from_text("110"), 110);
    // Leading blanks are skipped and parsing stops at the first character that is not a digit.
    EXPECT_EQ(port_from_text(" 8080x"), 8080);
    EXPECT_EQ(port_from_text(""), 0);
    EXPECT_EQ(port_from_text(nullptr), 0);
}

TEST(Connection, NowSecondsIsTheCLibrarysClock) {
    const std::time_t before = std::time(nullptr);
    const std::int32_t now = now_seconds();
    const std::time_t after = std::time(nullptr);
    // The bounds are inclusive because all three readings usually fall within the same second.
    EXPECT_GE(now, static_cast<std::int32_t>(before));
    EXPECT_LE(now, static_cast<std::int32_t>(after));
}

}  // namespace
