// The connection engine with real sockets inside Wine: a plug-in of the
// test's own (its hooks below) against small loopback servers run on
// threads of this program. Several connections served by one wait, a silent
// server beside busy ones, a wake that ends the wait at once, and a stop
// while exchanges are in flight.
#include "frame/engine/connection_engine.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "frame/engine/worker_thread.h"
#include "frame/host/frame_state.h"

namespace {

constexpr const char* kEnd = "\n.\n";  // the test protocol's end of an answer

// A loopback server that runs `behaviour` for each accepted connection on a
// thread of its own, and counts the connections the client closed.
class TestServer {
public:
    using Behaviour = std::function<void(SOCKET)>;

    // On 127.0.0.1, or on ::1 alone with `ipv6`.
    explicit TestServer(Behaviour behaviour, bool ipv6 = false) : behaviour_(std::move(behaviour)) {
        if (ipv6) {
            listener_ = socket(AF_INET6, SOCK_STREAM, 0);
            sockaddr_in6 address{};
            address.sin6_family = AF_INET6;
            address.sin6_addr = in6addr_loopback;
            bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
            int size = sizeof address;
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
            port_ = ntohs(address.sin6_port);
        } else {
            listener_ = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
            int size = sizeof address;
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
            port_ = ntohs(address.sin_port);
        }
        listen(listener_, 64);
        acceptor_ = std::thread([this] { accept_loop(); });
    }

    ~TestServer() {
        stopping_ = true;
        closesocket(listener_);
        acceptor_.join();
        {
            // Sessions still waiting for the client end now.
            std::lock_guard<std::mutex> lock(lock_);
            for (SOCKET s : open_) shutdown(s, SD_BOTH);
        }
        for (std::thread& t : sessions_) t.join();
    }

    std::uint16_t port() const { return port_; }
    int accepted() const { return accepted_; }
    int closed_by_client() const { return closedByClient_; }

    // Reads until the client closes; counts that close.
    void wait_for_close(SOCKET s) {
        char buffer[256];
        while (recv(s, buffer, sizeof buffer, 0) > 0) {
        }
        if (!stopping_) ++closedByClient_;
    }

private:
    void accept_loop() {
        for (;;) {
            SOCKET s = accept(listener_, nullptr, nullptr);
            if (s == INVALID_SOCKET) return;
            ++accepted_;
            std::lock_guard<std::mutex> lock(lock_);
            open_.push_back(s);
            sessions_.emplace_back([this, s] {
                behaviour_(s);
                std::lock_guard<std::mutex> closing(lock_);
                std::erase(open_, s);
                closesocket(s);
            });
        }
    }

    Behaviour behaviour_;
    SOCKET listener_ = INVALID_SOCKET;
    std::uint16_t port_ = 0;
    std::thread acceptor_;
    std::mutex lock_;
    std::vector<std::thread> sessions_;
    std::vector<SOCKET> open_;
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    std::atomic<int> closedByClient_{0};
};

// Reads the client's line (up to its line feed).
void read_line(SOCKET s) {
    char c;
    while (recv(s, &c, 1, 0) == 1 && c != '\n') {
    }
}

void send_all(SOCKET s, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const int n = send(s, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

struct TestConnection : ConnectionCore {
    std::uint16_t port = 0;
    std::string name = "127.0.0.1";
    int interval = 3600;
    std::string answer;
    std::atomic<int> finishedAtPass{0};  // the pass in which the answer was whole
    std::atomic<int> closings{0};
    bool holds = false;  // once answered, the exchange is held at rest (as an IDLE is)
    std::atomic<int> failures{0};
    std::atomic<int> lastFailure{-1};
    TestConnection* next = nullptr;
};

// The hooks of the test's plug-in: it says "hello", reads an answer to its
// end mark, and lets the engine do everything else.
class TestHooks final : public ConnectionHooks {
public:
    ProxyClient client{1003, "PLUG-IN: TEST", "PLUG-IN: TEST", false};
    std::uint64_t stallMs = 1500;
    std::vector<std::unique_ptr<TestConnection>> connections;
    std::atomic<int> passes{0};
    std::function<void()> onPass;  // runs at the start of each pass
    std::atomic<int> hellosSent{0};
    // The test's names: each looked up through this when set (on the
    // resolver's threads), else by the system.
    std::function<std::vector<NetAddress>(const std::string&, std::uint16_t)> names;
    std::atomic<bool> transportFails{false};  // readable reports the transport failed
    std::atomic<bool> helloFails{false};      // ready reports that its hello could not be sent
    // An answer line "tls\n" is the server's yes to STARTTLS: the engine
    // starts TLS on the connection.
    std::atomic<bool> startsTls{false};
    std::atomic<bool> readsByteWise{false};  // each receive takes one byte
    // Only a line feed is progress, as in the mail dialogues; else every byte.
    bool progressAtLineEnd = false;

    TestConnection& add(std::uint16_t port, int interval = 3600) {
        auto c = std::make_unique<TestConnection>();
        c->port = port;
        c->interval = interval;
        c->lastCheck = now_seconds() - 2 * interval;  // due at the first pass
        if (!connections.empty()) connections.back()->next = c.get();
        connections.push_back(std::move(c));
        return *connections.back();
    }

    const ProxyClient& proxy_client() const override { return client; }
    std::uint64_t stall_limit_ms() const override { return stallMs; }
    void pass_begins() override {
        ++passes;
        if (onPass) onPass();
    }
    ConnectionCore* first() override { return connections.empty() ? nullptr : connections.front().get(); }
    ConnectionCore* next(const ConnectionCore& c) override { return test(c).next; }
    int interval_seconds(const ConnectionCore& c) override { return test(c).interval; }
    std::string server_name(const ConnectionCore& c) override { return test(c).name; }
    std::vector<NetAddress> look_up(const std::string& name, std::uint16_t port) override {
        return names ? names(name, port) : ConnectionHooks::look_up(name, port);
    }
    std::uint16_t server_port(const ConnectionCore& c) override { return test(c).port; }
    bool resolves_each_check() const override { return true; }
    bool ready(ConnectionCore& c) override {
        if (helloFails) return false;
        send_line(c, "hello\n");
        ++hellosSent;
        return true;
    }
    ReadOutcome readable(ConnectionCore& c) override {
        if (transportFails) return ReadOutcome::failed(ExchangeFailure::TransportFailed);
        TestConnection& t = test(c);
        bool progressed = false;
        for (;;) {
            char block[4096];
            const int n = receive_bytes(c, block, readsByteWise ? 1 : static_cast<int>(sizeof block));
            if (n == kReceiveNothingYet) break;
            if (n <= 0) return ReadOutcome::failed(ExchangeFailure::ClosedByPeer);
            t.answer.append(block, static_cast<std::size_t>(n));
            progressed = progressed || !progressAtLineEnd ||
                         std::string_view(block, static_cast<std::size_t>(n)).find('\n') != std::string_view::npos;
            if (startsTls && t.answer.starts_with("tls\n")) {
                // What followed the yes in the same read goes back to the inbox,
                // as a protocol's reader leaves it.
                c.inbox.insert(0, t.answer.substr(4));
                t.answer.clear();
                return ReadOutcome::start_tls();
            }
            if (t.answer.size() >= 3 && t.answer.compare(t.answer.size() - 3, 3, kEnd) == 0) {
                t.finishedAtPass = passes.load();
                return t.holds ? ReadOutcome::progressed() : ReadOutcome::finished();
            }
        }
        return progressed ? ReadOutcome::progressed() : ReadOutcome::waiting();
    }
    void failed(ConnectionCore& c, ExchangeFailure why) override {
        test(c).lastFailure = static_cast<int>(why);
        ++test(c).failures;
    }
    void closing(ConnectionCore& c) override { ++test(c).closings; }
    std::optional<std::uint64_t> rest_ms(ConnectionCore& c) override {
        const TestConnection& t = test(c);
        if (t.holds && t.finishedAtPass != 0) return 600000;
        return std::nullopt;
    }

private:
    static TestConnection& test(ConnectionCore& c) { return static_cast<TestConnection&>(c); }
    static const TestConnection& test(const ConnectionCore& c) { return static_cast<const TestConnection&>(c); }
};

TestHooks* g_hooks = nullptr;
std::atomic<bool> g_engineReturned{false};

DWORD WINAPI engine_body(void*) {
    run_connection_engine(*g_hooks);
    g_engineReturned = true;
    return 0;
}

bool wait_until(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        Sleep(10);
    }
    return true;
}

class Engine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(net_startup());
        g_hooks = &hooks_;
        g_engineReturned = false;
    }
    void TearDown() override {
        worker_end(10000);
        net_cleanup();
    }
    void start() { ASSERT_TRUE(worker_start(engine_body)); }

    TestHooks hooks_;
};

// Every server holds its answer until all clients have said hello, then all
// answer at once while the worker is busy elsewhere: the one wait of its next
// pass reports every answer, and that pass takes them all.
TEST_F(Engine, SeveralConnectionsAreServedByOneWait) {
    constexpr int kClients = 20;
    std::atomic<int> hellos{0};
    std::atomic<int> answered{0};
    TestServer server([&](SOCKET s) {
        read_line(s);
        ++hellos;
        for (int i = 0; i < 2000 && hellos < kClients; ++i) Sleep(5);
        send_all(s, "answer" + std::string(kEnd));
        ++answered;
        Sleep(300);
    });
    for (int i = 0; i < kClients; ++i) hooks_.add(server.port());
    bool held = false;
    hooks_.onPass = [&] {
        // The pass after the last hello went out: no answer can have been read.
        if (held || hooks_.hellosSent < kClients) return;
        held = true;
        for (int i = 0; i < 1000 && answered < kClients; ++i) Sleep(5);
        Sleep(100);
    };
    start();
    ASSERT_TRUE(wait_until(
        [&] {
            for (auto& c : hooks_.connections)
                if (c->finishedAtPass == 0) return false;
            return true;
        },
        20000));
    int earliest = hooks_.connections.front()->finishedAtPass;
    int latest = earliest;
    for (auto& c : hooks_.connections) {
        earliest = std::min<int>(earliest, c->finishedAtPass);
        latest = std::max<int>(latest, c->finishedAtPass);
        EXPECT_EQ(c->failures, 0);
    }
    EXPECT_EQ(latest, earliest);
}

// A server that never answers beside one that answers slowly in pieces
// (longer in all than the stall limit) and one that sends 60 KiB at once.
TEST_F(Engine, ASilentServerHoldsNoOneUpAndIsGivenUp) {
    TestServer silent([&silent](SOCKET s) {
        read_line(s);
        silent.wait_for_close(s);
    });
    TestServer trickling([](SOCKET s) {
        read_line(s);
        for (int i = 0; i < 10; ++i) {
            send_all(s, "piece ");
            Sleep(300);
        }
        send_all(s, kEnd);
        Sleep(300);
    });
    const std::string big(60 * 1024, 'w');
    TestServer bulk([&](SOCKET s) {
        read_line(s);
        send_all(s, big + kEnd);
        Sleep(300);
    });
    TestConnection& quiet = hooks_.add(silent.port());
    TestConnection& slow = hooks_.add(trickling.port());
    TestConnection& large = hooks_.add(bulk.port());
    start();
    ASSERT_TRUE(wait_until([&] { return large.finishedAtPass != 0 && slow.finishedAtPass != 0; }, 20000));
    EXPECT_EQ(large.answer, big + kEnd);
    EXPECT_EQ(slow.failures, 0);  // progress kept it going past the stall limit
    EXPECT_EQ(large.failures, 0);
    ASSERT_TRUE(wait_until([&] { return quiet.failures != 0; }, 20000));
    EXPECT_EQ(quiet.lastFailure, static_cast<int>(ExchangeFailure::Stalled));
    EXPECT_TRUE(wait_until([&] { return silent.closed_by_client() == 1; }, 5000));
}

// Bytes that come but never make a line, for longer than the stall limit: a
// server too slow, told apart from a silent one.
TEST_F(Engine, BytesWithoutALineAreASlowServerNotASilentOne) {
    hooks_.progressAtLineEnd = true;
    std::atomic<bool> trickle{true};
    TestServer trickling([&trickle](SOCKET s) {
        read_line(s);
        for (int i = 0; i < 20 && trickle; ++i) {
            send_all(s, "x");
            Sleep(250);
        }
    });
    TestServer silent([&silent](SOCKET s) {
        read_line(s);
        silent.wait_for_close(s);
    });
    TestConnection& slow = hooks_.add(trickling.port());
    TestConnection& quiet = hooks_.add(silent.port());
    start();
    ASSERT_TRUE(wait_until([&] { return slow.failures != 0 && quiet.failures != 0; }, 20000));
    trickle = false;
    EXPECT_EQ(slow.lastFailure, static_cast<int>(ExchangeFailure::AnsweredSlowly));
    EXPECT_EQ(quiet.lastFailure, static_cast<int>(ExchangeFailure::Stalled));
}

// A name whose lookup is held until released, on the resolver's thread;
// every name answers 127.0.0.1 at the port asked.
class HeldName {
public:
    explicit HeldName(std::string name) : name_(std::move(name)) {}
    ~HeldName() { CloseHandle(release_); }
    void install(TestHooks& hooks) {
        hooks.names = [this](const std::string& name, std::uint16_t port) {
            NetAddress loopback;
            net_parse_numeric("127.0.0.1", port, loopback);
            if (name == name_) {
                ++lookups;
                WaitForSingleObject(release_, 20000);
                answered = true;
            }
            return std::vector<NetAddress>{loopback};
        };
    }
    void release() { SetEvent(release_); }

    std::atomic<int> lookups{0};
    std::atomic<bool> answered{false};

private:
    std::string name_;
    HANDLE release_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
};

// A name whose lookup hangs beside one that resolves at once: the other
// account's exchange runs to its end while the slow name is still being
// looked up, and the slow one is checked too once its answer comes.
TEST_F(Engine, ASlowNameHoldsNoOtherConnection) {
    TestServer server([&server](SOCKET s) {
        read_line(s);
        send_all(s, "answer" + std::string(kEnd));
        server.wait_for_close(s);
    });
    HeldName slowName("slow.test");
    slowName.install(hooks_);
    TestConnection& slow = hooks_.add(server.port());
    slow.name = "slow.test";
    TestConnection& good = hooks_.add(server.port());
    good.name = "good.test";
    start();
    ASSERT_TRUE(wait_until([&] { return good.finishedAtPass != 0; }, 10000));
    EXPECT_EQ(slowName.lookups, 1);
    EXPECT_FALSE(slowName.answered);
    EXPECT_EQ(slow.finishedAtPass, 0);
    EXPECT_EQ(slow.stage, Stage::Resolving);
    slowName.release();
    EXPECT_TRUE(wait_until([&] { return slow.finishedAtPass != 0; }, 10000));
    EXPECT_EQ(slow.failures, 0);
    EXPECT_EQ(good.failures, 0);
}

// The host's proxy settings for the proxy test: SOCKS5 at a name.
std::uint16_t g_proxyPort = 0;
int VCALL proxy_by_name(int, ProxySettings* settings) {
    std::strcpy(settings->host, "slowproxy.test");
    std::snprintf(settings->port, sizeof settings->port, "%u", static_cast<unsigned>(g_proxyPort));
    settings->type = kProxySocks5;
    settings->enabled = 1;
    return 1;
}

// The proxy's own name is looked up beside the engine too: while it is slow,
// an exchange already in flight is served to its end, and the connection
// that needs the proxy waits for the name, then connects to its address.
TEST_F(Engine, ASlowProxyNameHoldsNoExchangeInFlight) {
    HANDLE answerA = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    TestServer server([&server, answerA](SOCKET s) {
        read_line(s);
        WaitForSingleObject(answerA, 20000);
        send_all(s, "answer" + std::string(kEnd));
        server.wait_for_close(s);
    });
    TestServer proxy([&proxy](SOCKET s) { proxy.wait_for_close(s); });
    HeldName proxyName("slowproxy.test");
    proxyName.install(hooks_);
    g_proxyPort = proxy.port();
    hooks_.stallMs = 20000;
    TestConnection& inFlight = hooks_.add(server.port());
    TestConnection& viaProxy = hooks_.add(server.port(), 2);
    viaProxy.lastCheck = now_seconds();  // due in 2 s, once the proxy is on
    start();
    ASSERT_TRUE(wait_until([&] { return hooks_.hellosSent == 1; }, 10000));
    g_frame.proxy.getProxySettings = proxy_by_name;
    ASSERT_TRUE(wait_until([&] { return viaProxy.stage == Stage::Resolving; }, 10000));
    SetEvent(answerA);
    EXPECT_TRUE(wait_until([&] { return inFlight.finishedAtPass != 0; }, 10000));
    EXPECT_EQ(proxyName.lookups, 1);
    EXPECT_FALSE(proxyName.answered);
    EXPECT_EQ(viaProxy.stage, Stage::Resolving);
    proxyName.release();
    // No SOCKS functions in this program: the handshake fails once the
    // connect to the looked-up address has been made.
    EXPECT_TRUE(wait_until([&] { return viaProxy.failures != 0; }, 10000));
    EXPECT_EQ(viaProxy.lastFailure, static_cast<int>(ExchangeFailure::ProxyRefused));
    EXPECT_GE(proxy.accepted(), 1);
    EXPECT_EQ(inFlight.failures, 0);
    worker_end(10000);
    g_frame.proxy.getProxySettings = nullptr;
    CloseHandle(answerA);
}

// A name that never resolves within the stall limit is given up as not
// found; the engine does not wait for the lookup to return.
TEST_F(Engine, ANameThatDoesNotResolveInTimeIsNotFound) {
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    hooks_.stallMs = 500;
    hooks_.names = [&](const std::string&, std::uint16_t) {
        WaitForSingleObject(release, 20000);
        return std::vector<NetAddress>{};
    };
    TestConnection& c = hooks_.add(9);
    c.name = "never.test";
    start();
    ASSERT_TRUE(wait_until([&] { return c.failures != 0; }, 10000));
    EXPECT_EQ(c.lastFailure, static_cast<int>(ExchangeFailure::NameNotFound));
    EXPECT_EQ(c.stage, Stage::Idle);
    SetEvent(release);
    worker_end(10000);
    Sleep(100);  // the lookup's thread returns before the hooks go
    CloseHandle(release);
}

// A server on ::1 alone is reached by its numeric address and by a name that
// resolves to ::1 only; a name whose first address refuses moves on to the
// next one.
TEST_F(Engine, IPv6AddressesAreTriedOnDirectRoutes) {
    TestServer server(
        [&server](SOCKET s) {
            read_line(s);
            send_all(s, "answer" + std::string(kEnd));
            server.wait_for_close(s);
        },
        true);
    hooks_.names = [&](const std::string& name, std::uint16_t port) {
        NetAddress v4, v6;
        net_parse_numeric("127.0.0.1", port, v4);  // nothing listens there
        net_parse_numeric("::1", port, v6);
        if (name == "both.test") return std::vector<NetAddress>{v4, v6};
        return std::vector<NetAddress>{v6};
    };
    TestConnection& numeric = hooks_.add(server.port());
    numeric.name = "::1";
    TestConnection& named = hooks_.add(server.port());
    named.name = "six.test";
    TestConnection& both = hooks_.add(server.port());
    both.name = "both.test";
    start();
    ASSERT_TRUE(wait_until(
        [&] { return numeric.finishedAtPass != 0 && named.finishedAtPass != 0 && both.finishedAtPass != 0; }, 10000));
    EXPECT_EQ(numeric.answer, "answer" + std::string(kEnd));
    EXPECT_EQ(numeric.failures + named.failures + both.failures, 0);
    EXPECT_EQ(server.accepted(), 3);
}

// 150 connections due at once: at most 100 exchanges run at the same time,
// the others stay due and start as places free, and every one is served.
TEST_F(Engine, AtMostAHundredExchangesRunAtOnce) {
    constexpr int kClients = 150;
    std::atomic<int> open{0};
    std::atomic<int> mostOpen{0};
    TestServer server([&](SOCKET s) {
        const int now = ++open;
        for (int seen = mostOpen; now > seen && !mostOpen.compare_exchange_weak(seen, now);) {
        }
        read_line(s);
        Sleep(200);
        --open;  // before the answer: the client may connect again at once
        send_all(s, "answer" + std::string(kEnd));
        server.wait_for_close(s);
    });
    for (int i = 0; i < kClients; ++i) hooks_.add(server.port());
    start();
    ASSERT_TRUE(wait_until(
        [&] {
            for (auto& c : hooks_.connections)
                if (c->finishedAtPass == 0) return false;
            return true;
        },
        30000));
    EXPECT_LE(mostOpen, 100);
    EXPECT_GE(mostOpen, 50);  // they do run side by side
    for (auto& c : hooks_.connections) EXPECT_EQ(c->failures, 0);
    EXPECT_EQ(server.accepted(), kClients);
}

// Between checks nothing wakes the worker; a wake ends its wait at once.
TEST_F(Engine, AWakeEndsTheWaitAtOnce) {
    TestServer server([&server](SOCKET s) {
        read_line(s);
        send_all(s, "answer" + std::string(kEnd));
        server.wait_for_close(s);
    });
    TestConnection& c = hooks_.add(server.port(), 3600);
    start();
    ASSERT_TRUE(wait_until([&] { return c.finishedAtPass != 0; }, 10000));
    // Checked; due again in an hour. The worker waits without passes.
    Sleep(300);
    const int passesBefore = hooks_.passes;
    Sleep(1500);
    EXPECT_EQ(hooks_.passes, passesBefore);
    // "Check now": due, and woken.
    store_shared(c.lastCheck, now_seconds() - 7200);
    c.finishedAtPass = 0;
    worker_wake();
    EXPECT_TRUE(wait_until([&] { return server.accepted() == 2 && c.finishedAtPass != 0; }, 10000));
}

// Stop while every exchange waits for its server: the engine ends them all
// itself (the servers see the close) and returns; it is not terminated.
// 120 exchanges held at rest take no place among the 100 in flight: the
// checks added after them still start and are answered.
TEST_F(Engine, ExchangesAtRestLeaveTheirPlaceInFlight) {
    constexpr int kHeld = 120;
    TestServer server([&](SOCKET s) {
        read_line(s);
        send_all(s, "answer" + std::string(kEnd));
        server.wait_for_close(s);
    });
    for (int i = 0; i < kHeld; ++i) hooks_.add(server.port()).holds = true;
    for (int i = 0; i < 5; ++i) hooks_.add(server.port());
    start();
    EXPECT_TRUE(wait_until(
        [&] {
            for (auto& c : hooks_.connections)
                if (c->finishedAtPass == 0) return false;
            return true;
        },
        30000));
    for (auto& c : hooks_.connections) EXPECT_EQ(c->failures, 0);
}

TEST_F(Engine, StopEndsExchangesInFlight) {
    std::atomic<int> waiting{0};
    TestServer server([&](SOCKET s) {
        read_line(s);
        ++waiting;
        server.wait_for_close(s);
    });
    hooks_.stallMs = 60000;
    for (int i = 0; i < 5; ++i) hooks_.add(server.port());
    start();
    ASSERT_TRUE(wait_until([&] { return waiting == 5; }, 10000));
    worker_end(10000);
    EXPECT_TRUE(g_engineReturned);
    for (auto& c : hooks_.connections) {
        EXPECT_EQ(c->closings, 1);
        EXPECT_EQ(c->stage, Stage::Idle);
        EXPECT_EQ(c->sock, kInvalidSocket);
    }
    EXPECT_TRUE(wait_until([&] { return server.closed_by_client() == 5; }, 5000));
}

// An edit of what the running exchange uses: it ends without a failure and
// without the protocol's goodbye, and the next check starts at once (the
// interval is an hour).
TEST_F(Engine, ARestartEndsTheExchangeAndChecksAgainAtOnce) {
    std::atomic<int> hellos{0};
    TestServer server([&](SOCKET s) {
        read_line(s);
        ++hellos;
        server.wait_for_close(s);
    });
    hooks_.stallMs = 60000;
    TestConnection& c = hooks_.add(server.port(), 3600);
    start();
    ASSERT_TRUE(wait_until([&] { return hellos == 1; }, 10000));
    store_shared(c.restartRequested, 1);
    worker_wake();
    EXPECT_TRUE(wait_until([&] { return server.closed_by_client() == 1; }, 5000));
    EXPECT_TRUE(wait_until([&] { return server.accepted() == 2 && hellos == 2; }, 5000));
    EXPECT_EQ(load_shared(c.restartRequested), 0);
    EXPECT_EQ(c.failures, 0);
    EXPECT_EQ(c.closings, 1);
}

// A plain transport's failure is a broken connection, never a secure one's.
// A plain transport that fails while reading, or a first request that could
// not be sent, is a broken connection, told at once rather than at the
// stall limit.
TEST_F(Engine, APlainTransportFailureIsABrokenConnection) {
    for (const bool atSend : {false, true}) {
        TestServer server([&server](SOCKET s) {
            read_line(s);
            send_all(s, "answer");
            server.wait_for_close(s);
        });
        TestHooks hooks;
        g_hooks = &hooks;
        hooks.stallMs = 60000;
        hooks.transportFails = !atSend;
        hooks.helloFails = atSend;
        TestConnection& c = hooks.add(server.port());
        start();
        ASSERT_TRUE(wait_until([&] { return c.failures != 0; }, 10000)) << (atSend ? "at send" : "at read");
        EXPECT_EQ(c.lastFailure, static_cast<int>(ExchangeFailure::ConnectionBroke));
        worker_end(10000);
    }
}

// After the server's yes to STARTTLS the same connection goes on under TLS:
// the server's next bytes from us are a TLS ClientHello. Bytes that came
// with the yes or right after it, before the handshake, end the exchange
// with nothing more sent (response injection), whether the protocol's read
// had taken them or the socket still held them.
TEST_F(Engine, StartTlsBeginsTheHandshakeOnlyOnAQuietConnection) {
    struct Case {
        const char* name;
        std::string yes;  // what the server sends after the hello
        bool byteWise;    // the protocol reads no further than the yes
        bool injected;
    };
    const Case cases[] = {
        {"the yes alone", "tls\n", false, false},
        {"more in the same read", "tls\n* OK injected\n", false, true},
        {"more waiting in the socket", "tls\n* OK injected\n", true, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::atomic<int> firstByte{-1};
        TestServer server([&](SOCKET s) {
            read_line(s);
            send_all(s, k.yes);
            unsigned char byte = 0;
            if (recv(s, reinterpret_cast<char*>(&byte), 1, 0) == 1) firstByte = byte;
            Sleep(300);
        });
        TestHooks hooks;
        g_hooks = &hooks;
        hooks.stallMs = 3000;
        hooks.startsTls = true;
        hooks.readsByteWise = k.byteWise;
        TestConnection& c = hooks.add(server.port());
        start();
        ASSERT_TRUE(wait_until([&] { return c.failures != 0; }, 10000));
        if (k.injected) {
            EXPECT_EQ(c.lastFailure, static_cast<int>(ExchangeFailure::BytesBeforeTls));
            EXPECT_EQ(firstByte, -1) << "nothing is sent after the injected bytes";
        } else {
            // Our ClientHello went out on the same connection; the server, no
            // TLS server, never answers it and the handshake stalls.
            ASSERT_TRUE(wait_until([&] { return firstByte != -1; }, 5000));
            EXPECT_EQ(firstByte, 0x16) << "a TLS handshake record";
            EXPECT_EQ(hooks.hellosSent, 1);
        }
        worker_end(10000);
    }
}

}  // namespace
