// The frame's connection layer with the development host's proxy table,
// reaching a line server on loopback directly and through real proxies:
// Dante (SOCKS4, SOCKS5), microsocks (SOCKS5 with username/password) and
// tinyproxy (HTTP CONNECT, open and with basic authentication).
//
// test_proxy_routes.py starts the proxies and runs this program with their
// addresses in the environment, as proxy addresses:
//   VELMORA_DANTE_SOCKS4, VELMORA_DANTE_SOCKS5, VELMORA_MICROSOCKS (with
//   user and password), VELMORA_TINYPROXY, VELMORA_TINYPROXY_AUTH (with user
//   and password). A case whose proxy is not given is skipped.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "devhost/tables/proxy_messages.h"
#include "devhost/tables/proxy_table.h"
#include "devhost/tables/tables.h"
#include "frame/engine/connection.h"
#include "frame/engine/connection_engine.h"
#include "frame/host/frame_state.h"
#include "frame/host/notice_boxes.h"
#include "frame/socket/socket_io.h"
#include "loopback_servers.h"
#include "transcript_capture.h"

namespace {

// Two callers of the layer that it treats differently: when a SOCKS5 proxy host can't be resolved,
// the tests expect a message box for the first and none for the second.
const ProxyClient kPop3{1000, "PLUG-IN: POP3", "PLUG-IN: POP-3", true};
const ProxyClient kSkyvane{1002, "PLUG-IN: SKYVANE", "PLUG-IN: SKYVANE", false};
// The top-level domain "invalid" is reserved, so no resolver should ever give this name an
// address.
const char* const kUnresolvable = "no-such-proxy.invalid";
// A name that /etc/hosts gives two addresses: 127.0.0.1 and 127.0.0.2.
const char* const kTwoAddressName = "velmora-two.test";

// An empty variable counts as not set. What a missing proxy means is left to the caller: the
// table-driven tests report a failure, the two-address test just leaves its proxy half out.
std::optional<std::string> peer_url(const char* variable) {
    const char* value = std::getenv(variable);
    if (value == nullptr || *value == '\0') return std::nullopt;
    return std::string(value);
}

// A URL that doesn't parse marks the test as failed but still returns a config, because
// EXPECT_TRUE doesn't leave the function. `remoteNames` is set after parsing, so the argument wins
// over anything the parser put there.
ProxyConfig proxy_from(const std::string& url, bool remoteNames) {
    ProxyConfig config;
    std::string error;
    EXPECT_TRUE(parse_proxy_url(url, config, error)) << url << ": " << error;
    config.remoteNames = remoteNames;
    return config;
}

// Configures the host's table first and then copies its slots into the global frame state, where
// the connection layer finds them. The cast needs the table to have the same slot order as
// ProxyFunctions. The setting outlives the call; the fixture's TearDown takes it out again.
void use_proxy_table(const ProxyConfig& config) {
    proxy_table_configure(config);
    g_frame.proxy = *reinterpret_cast<ProxyFunctions*>(proxy_table());
}

// What one connection attempt came to.
struct Attempt {
    // "reply" means only that the route opened and the exchange was tried. If no line came back,
    // the outcome is still "reply" and `reply` is empty, so a test must compare both.
    std::string outcome;             // "reply", "failed at connect", "failed later", "handshake failed"
    int connectError = 0;            // net_last_error after a failed proxy_connect
    std::string reply;               // the line the server sent through the route
    std::vector<std::string> steps;  // proxy slots called, "name=result"
};

// The destination as a caller of the layer chooses it: 0.0.0.0 when the name
// is left to the proxy, else the first address the name resolves to.
ServerAddress destination(const ProxyClient& client, const char* name, std::uint16_t port) {
    if (route_leaves_name_to_proxy(client)) return make_server_address(0, port);
    std::vector<std::uint32_t> addresses = net_resolve(name);
    return make_server_address(addresses.empty() ? 0 : addresses.front(), port);
}

// Lists the slots in the order they were called, such as "socks5SendGreeting=1". The settings
// query is left out because it says nothing to the proxy.
std::vector<std::string> proxy_steps() {
    std::vector<std::string> steps;
    for (const CapturedLine& line : captured_lines())
        if (line.what != "getProxySettings") steps.push_back(line.what + "=" + line.value("result"));
    return steps;
}

// Connects as the worker loops do: non-blocking connect, the writable
// report, the handshake on each readable report, then one line each way.
Attempt attempt(const ProxyClient& client, const char* name, std::uint16_t port) {
    // Without this the steps of an earlier attempt would be counted too. The lines of this attempt
    // stay in memory until the next one, which is what lets the tests call fields_of after attempt
    // has returned.
    clear_captured_lines();
    Attempt result;
    ConnectionCore c;
    c.sock = net_socket();
    c.serverAddress = destination(client, name, port);
    // Must come before the connect, so that the waiting is done by net_poll with its limit of ten
    // seconds and not by the connect call.
    net_set_blocking(c.sock, false);
    // Every way out goes through here, so the exchange is dropped on failures as well. The steps
    // are copied before the drop, which keeps anything recorded during the teardown out of the
    // result.
    auto done = [&](const char* outcome) {
        result.outcome = outcome;
        result.steps = proxy_steps();
        drop_exchange(c);
        return result;
    };
    // A nonzero result is normal here: a non-blocking connect that is under way reports
    // kWouldBlock. The error is read at once, before another socket call can replace it. Any other
    // code means the connect itself was refused.
    if (proxy_connect(c, client, c.sock, c.serverAddress) != 0) {
        result.connectError = net_last_error();
        if (result.connectError != kWouldBlock) return done("failed at connect");
    }
    set_stage(c, Stage::Connecting);
    // The socket becomes writable once the TCP connection stands, to the proxy or, on a direct
    // route, to the server. A timeout or an error report both count as "failed later", before any
    // proxy slot has run.
    if (net_poll(c.sock, true, 10000) != PollResult::Writable) return done("failed later");
    // The first call sends the opening request, if the route has one, and each later call handles
    // one answer. SOCKS5 with credentials goes around the loop three times: greeting reply,
    // credentials reply, connect reply. A direct route has no answer to wait for and must not come
    // back as InProgress, or it would sit in the poll below.
    Handshake step = start_proxy_handshake(c, client, name);
    while (step == Handshake::InProgress) {
        if (net_poll(c.sock, false, 10000) != PollResult::Readable) return done("handshake failed");
        step = continue_proxy_handshake(c, client, name);
    }
    // A refused login and any other failure give the same outcome; the tests tell them apart by
    // the last step and its result.
    if (step == Handshake::Failed || step == Handshake::LoginRefused) return done("handshake failed");
    // The open route, handed to a plain transport as the engine does.
    net_set_blocking(c.sock, false);
    c.transport = make_plain_transport(c.sock);
    set_stage(c, Stage::Ready);
    // Together with its argument this makes "hello there\n", the same text as `hello_` in the
    // fixture, from which the expected answer is worked out.
    send_line(c, "hello %s\n", "there");
    LineAssembler line;
    // A line may arrive in pieces. `line` keeps what has come so far, and a result that is neither
    // a length nor closed nor failed means waiting for more. The length includes the line feed, so
    // replies are compared with their "\n".
    while (net_poll(c.sock, false, 10000) == PollResult::Readable) {
        int n = receive_line(c, line);
        if (n > 0) {
            result.reply.assign(line.line, static_cast<std::size_t>(n));
            break;
        }
        if (n == kLineClosed || n == kLineFailed) break;
    }
    return done("reply");
}

// Gives one value for each recorded call of `what`, so comparing with a one-element vector also
// checks that the call happened exactly once. Values are JSON text: strings keep their quotes,
// numbers and null have none.
std::vector<std::string> fields_of(const char* what, const char* key) {
    std::vector<std::string> values;
    for (const CapturedLine& line : captured_lines())
        if (line.what == what) values.push_back(line.value(key));
    return values;
}

// Looks for the password as it stands and for base64 of "user:password", the form in which HTTP
// basic authentication sends it. An empty password has to be left out, since find("") matches at
// position 0 of any line and would fail every time.
void expect_no_secret_in_transcript(const ProxyConfig& config) {
    if (config.password.empty()) return;
    std::string encoded = base64_encode(config.user + ":" + config.password);
    for (const CapturedLine& line : captured_lines()) {
        EXPECT_EQ(line.json().find(config.password), std::string::npos) << line.json();
        EXPECT_EQ(line.json().find(encoded), std::string::npos) << line.json();
    }
}

class ProxyRoutes : public ::testing::Test {
protected:
    // Runs once before the first test, so Winsock is ready before the first fixture creates its
    // server.
    static void SetUpTestSuite() { ASSERT_TRUE(net_startup()); }
    // The proxy slots live in global state; without the reset the next test would start with this
    // test's proxy.
    void TearDown() override { g_frame.proxy = {}; }
    // Listens on both loopback addresses, so that the two-address test can tell by the answer
    // which of them was reached.
    LineServer server_{{"127.0.0.1", "127.0.0.2"}};
    std::string hello_ = "hello there\n";
    // Initialized from `hello_`, which must therefore stay declared before it.
    std::string reply_ = LineServer::answer("127.0.0.1", hello_);
};

// There are two ways to have no proxy. With empty slots nothing is recorded at all. With a table
// but no proxy configured the layer still asks for the settings, twice in one attempt, gets "0"
// each time and calls no other slot.
TEST_F(ProxyRoutes, WithoutAProxyTableTheRouteIsDirect) {
    g_frame.proxy = {};
    Attempt a = attempt(kPop3, "localhost", server_.port());
    EXPECT_EQ(a.outcome, "reply");
    EXPECT_EQ(a.reply, reply_);
    EXPECT_TRUE(captured_lines().empty());

    use_proxy_table(ProxyConfig{});  // a table, no proxy configured
    a = attempt(kPop3, "localhost", server_.port());
    EXPECT_EQ(a.reply, reply_);
    EXPECT_TRUE(a.steps.empty());
    EXPECT_EQ(fields_of("getProxySettings", "enabled"), (std::vector<std::string>{"0", "0"}));
}

// Runs each proxy with the name resolved here and with the name left to the proxy, and compares
// the exact order of slot calls. A greeting reply of 2 means the proxy chose username and
// password, so the credentials steps follow; a reply of 1 leads straight to the connect request.
TEST_F(ProxyRoutes, ReachesTheServerThroughEachProxy) {
    struct Case {
        const char* proxy;  // environment variable
        bool remoteNames;
        ProxyClient client;
        std::vector<std::string> steps;
        const char* server;  // the address the first proxy request carried
        // An empty string skips the check, "null" is the JSON null of a request without a name,
        // and "\"localhost\"" is a JSON string with its quotes.
        const char* name;    // the name it carried (JSON)
    } cases[] = {
        {"VELMORA_DANTE_SOCKS4", false, kPop3, {"socks4SendRequest=1", "socks4ReadReply=1"}, "127.0.0.1", ""},
        // SOCKS4 cannot carry a name: it is resolved here all the same.
        {"VELMORA_DANTE_SOCKS4", true, kSkyvane, {"socks4SendRequest=1", "socks4ReadReply=1"}, "127.0.0.1", ""},
        {"VELMORA_DANTE_SOCKS5",
         false,
         kPop3,
         {"socks5SendGreeting=1", "socks5ReadGreetingReply=1", "socks5SendConnect=1", "socks5ReadConnectReply=1"},
         "127.0.0.1",
         "null"},
        {"VELMORA_DANTE_SOCKS5",
         true,
         kSkyvane,
         {"socks5SendGreeting=1", "socks5ReadGreetingReply=1", "socks5SendConnect=1", "socks5ReadConnectReply=1"},
         "0.0.0.0",
         "\"localhost\""},
        {"VELMORA_MICROSOCKS",
         false,
         kPop3,
         {"socks5SendGreeting=1", "socks5ReadGreetingReply=2", "socks5SendAuth=1", "socks5ReadAuthReply=1",
          "socks5SendConnect=1", "socks5ReadConnectReply=1"},
         "127.0.0.1",
         "null"},
        {"VELMORA_MICROSOCKS",
         true,
         kPop3,
         {"socks5SendGreeting=1", "socks5ReadGreetingReply=2", "socks5SendAuth=1", "socks5ReadAuthReply=1",
          "socks5SendConnect=1", "socks5ReadConnectReply=1"},
         "0.0.0.0",
         "\"localhost\""},
        {"VELMORA_TINYPROXY", false, kPop3, {"httpSendConnect=1", "httpReadConnectReply=1"}, "127.0.0.1", "null"},
        {"VELMORA_TINYPROXY",
         true,
         kSkyvane,
         {"httpSendConnect=1", "httpReadConnectReply=1"},
         "0.0.0.0",
         "\"localhost\""},
        {"VELMORA_TINYPROXY_AUTH", false, kPop3, {"httpSendConnect=1", "httpReadConnectReply=1"}, "127.0.0.1", "null"},
        {"VELMORA_TINYPROXY_AUTH",
         true,
         kPop3,
         {"httpSendConnect=1", "httpReadConnectReply=1"},
         "0.0.0.0",
         "\"localhost\""},
    };
    for (const Case& c : cases) {
        std::optional<std::string> url = peer_url(c.proxy);
        // A missing proxy fails the test but doesn't end it, so the remaining proxies are still
        // tried.
        if (!url) {
            ADD_FAILURE() << c.proxy << " is not set: run through test_proxy_routes.py";
            continue;
        }
        SCOPED_TRACE(std::string(c.proxy) + (c.remoteNames ? " with remote names" : "") + " for " + c.client.label);
        ProxyConfig config = proxy_from(*url, c.remoteNames);
        use_proxy_table(config);
        Attempt a = attempt(c.client, "localhost", server_.port());
        EXPECT_EQ(a.outcome, "reply");
        EXPECT_EQ(a.reply, reply_);
        EXPECT_EQ(a.steps, c.steps);
        // The request that carries the destination, and the one with the label.
        std::string first = c.steps.front().substr(0, c.steps.front().find('='));
        // In SOCKS5 the greeting carries the label but not the destination, which goes out later
        // in the connect request. For SOCKS4 and HTTP the first request carries the destination
        // itself.
        std::string carrier = first == "socks5SendGreeting" ? "socks5SendConnect" : first;
        std::string port = ":" + std::to_string(server_.port());
        EXPECT_EQ(fields_of(carrier.c_str(), "server"),
                  std::vector<std::string>{"\"" + std::string(c.server) + port + "\""});
        if (*c.name) {
            EXPECT_EQ(fields_of(carrier.c_str(), "name"), std::vector<std::string>{c.name});
        }
        if (first != "socks4SendRequest") {
            EXPECT_EQ(fields_of(first.c_str(), "label"),
                      std::vector<std::string>{"\"" + std::string(c.client.label) + "\""});
        }
        expect_no_secret_in_transcript(config);
    }
}

// The proxy picks the username and password method although the settings hold no credentials. The
// layer is expected to pass over the credentials step and send the connect request, which this
// proxy grants.
TEST_F(ProxyRoutes, AGreetingReplyAskingForCredentialsWithoutAnyLeadsToTheConnectRequest) {
    InsistingSocks5 proxy;
    use_proxy_table(proxy_from("socks5://127.0.0.1:" + std::to_string(proxy.port()), false));
    Attempt a = attempt(kPop3, "localhost", server_.port());
    EXPECT_EQ(a.steps, (std::vector<std::string>{"socks5SendGreeting=1", "socks5ReadGreetingReply=2",
                                                 "socks5SendConnect=1", "socks5ReadConnectReply=1"}));
    // The answer carries the name "scripted" and not an address, which shows that the proxy itself
    // answered the line in place of the line server.
    EXPECT_EQ(a.reply, LineServer::answer("scripted", hello_)) << "the proxy granted the request";
    // Has to be an ASSERT, because the next line reads the first element.
    ASSERT_EQ(proxy.requests().size(), 1u);
    // The four bytes are SOCKS version 5, command 1 for connect, a reserved 0 and address type 1
    // for IPv4. A credentials message would begin with 1 instead of 5.
    EXPECT_EQ(proxy.requests()[0].substr(0, 4), std::string({5, 1, 0, 1})) << "a connect request, not credentials";
}

// Covers both kinds of refusal: a destination the proxy can't reach, and credentials it doesn't
// accept. Each must end at the step that brought the refusal, with result 0 and no further slot
// called.
TEST_F(ProxyRoutes, ARefusingProxyEndsTheHandshake) {
    std::uint16_t closed = closed_port();
    struct Case {
        const char* proxy;
        const char* password;  // replaces the configured one; "" keeps it, "-" removes the credentials
        // 0 stands for the line server's own port. The destination is then reachable, so a refusal
        // can come only from the credentials.
        std::uint16_t port;
        std::vector<std::string> steps;
        // When given, it is compared with the bare number in the transcript: the expected status
        // is 401 for wrong credentials and 407 for none.
        const char* status;  // of the HTTP reply, or null
    } cases[] = {
        // The proxy cannot reach the server.
        {"VELMORA_DANTE_SOCKS4", "", closed, {"socks4SendRequest=1", "socks4ReadReply=0"}, nullptr},
        {"VELMORA_DANTE_SOCKS5",
         "",
         closed,
         {"socks5SendGreeting=1", "socks5ReadGreetingReply=1", "socks5SendConnect=1", "socks5ReadConnectReply=0"},
         nullptr},
        {"VELMORA_TINYPROXY", "", closed, {"httpSendConnect=1", "httpReadConnectReply=0"}, nullptr},
        // Wrong credentials, or none where the proxy wants them.
        {"VELMORA_MICROSOCKS",
         "wrong",
         0,
         {"socks5SendGreeting=1", "socks5ReadGreetingReply=2", "socks5SendAuth=1", "socks5ReadAuthReply=0"},
         nullptr},
        {"VELMORA_MICROSOCKS", "-", 0, {"socks5SendGreeting=1", "socks5ReadGreetingReply=0"}, nullptr},
        {"VELMORA_TINYPROXY_AUTH", "wrong", 0, {"httpSendConnect=1", "httpReadConnectReply=0"}, "401"},
        {"VELMORA_TINYPROXY_AUTH", "-", 0, {"httpSendConnect=1", "httpReadConnectReply=0"}, "407"},
    };
    for (const Case& c : cases) {
        std::optional<std::string> url = peer_url(c.proxy);
        if (!url) {
            ADD_FAILURE() << c.proxy << " is not set: run through test_proxy_routes.py";
            continue;
        }
        SCOPED_TRACE(std::string(c.proxy) + " password " + c.password);
        ProxyConfig config = proxy_from(*url, false);
        // "-" has to be tested first, because it is also a non-empty string and the next branch
        // would take it for a password. Both fields are cleared, so the layer has no credentials
        // to offer.
        if (std::string(c.password) == "-")
            config.user = config.password = "";
        else if (*c.password)
            config.password = c.password;
        use_proxy_table(config);
        Attempt a = attempt(kPop3, "localhost", c.port != 0 ? c.port : server_.port());
        EXPECT_EQ(a.outcome, "handshake failed");
        EXPECT_EQ(a.steps, c.steps);
        if (c.status != nullptr) {
            EXPECT_EQ(fields_of("httpReadConnectReply", "status"), std::vector<std::string>{c.status});
        }
        expect_no_secret_in_transcript(config);
    }
}

// A proxy that sends part of a reply and then falls silent must not hold the caller: the reading
// slot gives up after its own wait and returns 0. The cases stop after 3 of 8 bytes of a SOCKS4
// reply, after 1 of 2 bytes of a SOCKS5 greeting reply, and before the blank line that ends an
// HTTP header.
TEST_F(ProxyRoutes, AProxyThatStopsHalfwayCostsOneAttempt) {
    // Half a second keeps the three timeout cases short; the wait belongs to the table and applies
    // to every case below.
    proxy_table_set_wait(500);
    std::string endless = "HTTP/1.1 200 Connection established\r\n";
    while (endless.size() < 40000) endless += "X-Filler: " + std::string(70, 'f') + "\r\n";
    struct Case {
        const char* scheme;
        std::string answer;
        std::vector<std::string> steps;
        const char* error;
    } cases[] = {
        {"socks4", std::string{0, 0x5A, 0}, {"socks4SendRequest=1", "socks4ReadReply=0"}, "\"timed out\""},
        {"socks5", std::string{5}, {"socks5SendGreeting=1", "socks5ReadGreetingReply=0"}, "\"timed out\""},
        {"http",
         "HTTP/1.1 200 Connection established\r\n",
         {"httpSendConnect=1", "httpReadConnectReply=0"},
         "\"timed out\""},
        {"http", endless, {"httpSendConnect=1", "httpReadConnectReply=0"}, "\"header block too long\""},
    };
    for (const Case& c : cases) {
        // Only the first 40 bytes go into the trace, or the endless answer would fill the failure
        // output.
        SCOPED_TRACE(std::string(c.scheme) + " answering " + c.answer.substr(0, 40));
        ScriptedProxy proxy({c.answer});
        use_proxy_table(proxy_from(std::string(c.scheme) + "://127.0.0.1:" + std::to_string(proxy.port()), false));
        Attempt a = attempt(kPop3, "localhost", server_.port());
        EXPECT_EQ(a.steps, c.steps);
        // The error is recorded by the slot that gave up, which is the last step:
        // "socks4ReadReply=0" is cut at the equals sign to "socks4ReadReply".
        std::string last = c.steps.back().substr(0, c.steps.back().find('='));
        EXPECT_EQ(fields_of(last.c_str(), "error"), std::vector<std::string>{c.error});
    }
    // The wait is global to the table, so without this later tests would run against real proxies
    // with only half a second.
    proxy_table_set_wait(10000);
}

// A line break or NUL in the user name or password could end a field early and turn the rest into
// a line of its own. The slot that would send the value must refuse with 0. The SOCKS5 greeting
// still goes out, since it carries no credentials; there the refusal comes at the credentials
// step.
TEST_F(ProxyRoutes, NoRequestGoesOutWithALineBreakOrNulFromTheSettings) {
    struct Case {
        const char* scheme;
        std::string user;
        // The value with a NUL is built with its length, 9; from the plain literal only "pw" would
        // be left.
        std::string password;
        // The SOCKS5 cases answer 5, 2 to choose username and password, otherwise the credentials
        // step would not be reached. The other two are refused before anything is sent, so they
        // need no answer.
        std::vector<std::string> answers;
        std::vector<std::string> steps;
    } cases[] = {
        {"socks4", "ann\r\nRSET", "", {}, {"socks4SendRequest=0"}},
        {"socks5",
         "ann",
         std::string("pw\0DELE 1", 9),
         {std::string{5, 2}},
         {"socks5SendGreeting=1", "socks5ReadGreetingReply=2", "socks5SendAuth=0"}},
        {"socks5",
         "ann\nX",
         "pw",
         {std::string{5, 2}},
         {"socks5SendGreeting=1", "socks5ReadGreetingReply=2", "socks5SendAuth=0"}},
        {"http", "ann", "pw\r\nX-Injected: 1", {}, {"httpSendConnect=0"}},
    };
    for (const Case& c : cases) {
        // PrintToString shows control characters as escapes, which keeps the trace on one readable
        // line.
        SCOPED_TRACE(std::string(c.scheme) + " " + testing::PrintToString(c.user + ":" + c.password));
        ScriptedProxy proxy(c.answers);
        ProxyConfig config =
            proxy_from(std::string(c.scheme) + "://u@127.0.0.1:" + std::to_string(proxy.port()), false);
        // The URL has only the user "u" in it; the real values are set afterwards, so they reach
        // the slots unchanged by the URL parser.
        config.user = c.user;
        config.password = c.password;
        use_proxy_table(config);
        Attempt a = attempt(kPop3, "localhost", server_.port());
        EXPECT_EQ(a.outcome, "handshake failed");
        EXPECT_EQ(a.steps, c.steps);
        std::string last = c.steps.back().substr(0, c.steps.back().find('='));
        EXPECT_NE(fields_of(last.c_str(), "error").front().find("line break"), std::string::npos);
    }
}

// The slots must read exactly as far as the proxy's reply goes. One byte too many would be missing
// from the greeting, one too few would stand in front of it.
TEST_F(ProxyRoutes, TheTunnelStartsRightAfterTheProxyReply) {
    // Bytes of the server that arrive together with the proxy's reply, after
    // a bound address of each type, stay for the protocol.
    const std::string greeting = "+OK ready\n";
    using Bytes = std::string;
    struct Case {
        const char* scheme;
        // One answer for each request, so SOCKS5 has two. Its bound address takes 4 bytes for type
        // 1, a length byte 13 and 13 characters for type 3, and 16 bytes for type 4; a port of two
        // bytes follows, here 0, 110. The last HTTP case ends its header with bare line feeds.
        std::vector<std::string> answers;
    } cases[] = {
        {"socks4", {Bytes{0, 0x5A, 0, 110, 127, 0, 0, 1} + greeting}},
        {"socks5", {Bytes{5, 0}, Bytes{5, 0, 0, 1, 127, 0, 0, 1, 0, 110} + greeting}},
        {"socks5", {Bytes{5, 0}, Bytes{5, 0, 0, 3, 13} + "proxy.example" + Bytes{0, 110} + greeting}},
        {"socks5", {Bytes{5, 0}, Bytes{5, 0, 0, 4} + Bytes(15, '\0') + Bytes{1, 0, 110} + greeting}},
        {"http", {"HTTP/1.1 200 Connection established\r\nProxy-Agent: scripted\r\n\r\n" + greeting}},
        {"http", {"HTTP/1.0 200 OK\n\n" + greeting}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scheme) + " answering " + c.answers.back().substr(0, 40));
        ScriptedProxy proxy(c.answers);
        use_proxy_table(proxy_from(std::string(c.scheme) + "://127.0.0.1:" + std::to_string(proxy.port()), false));
        Attempt a = attempt(kPop3, "localhost", server_.port());
        EXPECT_EQ(a.outcome, "reply");
        // This is the check that counts: had the handshake swallowed the greeting, the outcome
        // would still be "reply", with an empty line after the poll ran out.
        EXPECT_EQ(a.reply, greeting);
    }
}

TEST_F(ProxyRoutes, AConnectFailsAtOnceOrLater) {
    // A multicast address is refused by the connect call itself; a closed port
    // on loopback shows up later, in the exception report.
    struct Case {
        // For a direct case the table is still installed, with no proxy configured.
        std::string proxy;  // empty: direct
        const char* server;
        std::uint16_t port;
        const char* outcome;
    } cases[] = {
        {"", "224.0.0.1", 110, "failed at connect"},
        {"", "127.0.0.1", closed_port(), "failed later"},
        {"socks5://224.0.0.1:1080", "localhost", server_.port(), "failed at connect"},
        {"http://224.0.0.1:3128", "localhost", server_.port(), "failed at connect"},
        {"socks4://127.0.0.1:" + std::to_string(closed_port()), "localhost", server_.port(), "failed later"},
        {"http://127.0.0.1:" + std::to_string(closed_port()), "localhost", server_.port(), "failed later"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.proxy + " to " + c.server);
        use_proxy_table(c.proxy.empty() ? ProxyConfig{} : proxy_from(c.proxy, false));
        Attempt a = attempt(kPop3, c.server, c.port);
        EXPECT_EQ(a.outcome, c.outcome);
        if (a.outcome == "failed at connect") {
            EXPECT_NE(a.connectError, kWouldBlock);
        }
        // The connection fails before the handshake starts, so no proxy slot may have been called,
        // whichever way it failed.
        EXPECT_TRUE(a.steps.empty());
    }
}

// One message box seen while a thread worked.
struct SeenBox {
    std::string caption;
    std::string text;
    // The thread that owns the box, for comparing with the thread that made the attempt.
    DWORD thread;
};

struct BoxSearch {
    std::vector<HWND> found;
};

// EnumWindows offers the top-level windows of all processes, so the process id is checked.
// "#32770" is the window class of dialogs, which message boxes share. Returning TRUE keeps the
// enumeration going, so several boxes can be found in one pass.
BOOL CALLBACK collect_box(HWND window, LPARAM context) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    char className[32] = {};
    GetClassNameA(window, className, sizeof className);
    if (process == GetCurrentProcessId() && std::string(className) == "#32770" && IsWindowVisible(window))
        reinterpret_cast<BoxSearch*>(context)->found.push_back(window);
    return TRUE;
}

// Runs `work` on a thread of its own and answers each message box it shows
// with OK, recording it.
// Runs `work` on a thread of its own as the worker would, then answers the
// boxes it raised. They come from the notice thread, so `work` has returned
// by then: a box never holds the attempt. Looks for `waitMs`, or until the
// first box when `untilFirst`.
std::vector<SeenBox> run_answering_boxes(const std::function<void()>& work, DWORD& workerThread, DWORD waitMs,
                                         bool untilFirst = true) {
    std::vector<SeenBox> seen;
    std::thread thread([&] {
        workerThread = GetCurrentThreadId();
        work();
    });
    // Joining before looking for boxes is part of the test: if a box held up `work`, nobody would
    // press OK and this would never return. It also makes `workerThread` ready to be read.
    thread.join();
    const DWORD start = GetTickCount();
    // When no box is expected, the full `waitMs` goes by. The unsigned difference stays right even
    // when the tick count wraps around between the two readings.
    while (!(untilFirst && !seen.empty()) && GetTickCount() - start < waitMs) {
        BoxSearch search;
        EnumWindows(collect_box, reinterpret_cast<LPARAM>(&search));
        for (HWND box : search.found) {
            char caption[256] = {}, text[4096] = {};
            GetWindowTextA(box, caption, sizeof caption);
            // 0xFFFF is the id of the control that holds the text of a message box.
            GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
            seen.push_back({caption, text, GetWindowThreadProcessId(box, nullptr)});
            // Posted and not sent, so this thread doesn't wait for the box to handle it.
            PostMessageA(box, WM_COMMAND, IDOK, 0);
            // Waits up to five seconds for the box to close. If it were still there at the next
            // look, it would be recorded a second time.
            for (int i = 0; i < 500 && IsWindow(box); ++i) Sleep(10);  // gone before the next look
        }
        Sleep(10);
    }
    end_notice_boxes();  // every case starts with nothing told
    return seen;
}

// The box comes from a thread that is neither the worker nor the test's own, and the attempt fails
// at connect whether or not a box is shown.
TEST_F(ProxyRoutes, AnUnresolvableProxyHostIsToldBesideTheAttempt) {
    struct Case {
        const char* scheme;
        ProxyClient client;
        const char* message;  // null: no message box
    } cases[] = {
        {"socks4", kPop3, "Unable to resolve SOCKS proxy host address: no-such-proxy.invalid"},
        {"socks5", kPop3, "Unable to resolve SOCKS proxy host address: no-such-proxy.invalid"},
        {"http", kPop3, "Unable to resolve HTTP proxy host address: no-such-proxy.invalid"},
        {"socks5", kSkyvane, nullptr},
        {"http", kSkyvane, "Unable to resolve HTTP proxy host address: no-such-proxy.invalid"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scheme) + " for " + c.client.label);
        use_proxy_table(proxy_from(std::string(c.scheme) + "://" + kUnresolvable + ":1080", false));
        Attempt a;
        DWORD worker = 0;
        // The destination is a plain address, so the proxy host is the only name that can fail to
        // resolve. With a message expected the search ends at the first box, after five seconds at
        // most; without one it watches for the full half second.
        std::vector<SeenBox> boxes = run_answering_boxes([&] { a = attempt(c.client, "127.0.0.1", server_.port()); },
                                                         worker, c.message ? 5000 : 500);
        EXPECT_EQ(a.outcome, "failed at connect");
        EXPECT_TRUE(a.steps.empty());
        if (c.message == nullptr) {
            EXPECT_TRUE(boxes.empty());
            continue;
        }
        // Leaves the test when the count is wrong, because the lines below read the first box.
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Info");
        EXPECT_EQ(boxes[0].text, c.message);
        EXPECT_NE(boxes[0].thread, worker);
        EXPECT_NE(boxes[0].thread, GetCurrentThreadId());
    }
}

// Three failing attempts in a row may raise one box only. `untilFirst` is false, so the search
// goes on for the full 1.5 seconds and would catch a second box.
TEST_F(ProxyRoutes, TheSameFailureIsToldOnce) {
    use_proxy_table(proxy_from(std::string("http://") + kUnresolvable + ":1080", false));
    DWORD worker = 0;
    std::vector<SeenBox> boxes = run_answering_boxes(
        [&] {
            for (int i = 0; i < 3; ++i) attempt(kPop3, "127.0.0.1", server_.port());
        },
        worker, 1500, false);
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(ProxyRoutes, AServerNameWithSeveralAddressesUsesTheFirst) {
    std::vector<std::uint32_t> addresses = net_resolve(kTwoAddressName);
    if (addresses.size() < 2)
        GTEST_SKIP() << kTwoAddressName << " needs two lines in /etc/hosts, for 127.0.0.1 and 127.0.0.2";
    std::string first = server_text(make_server_address(addresses[0], 0));
    first = first.substr(0, first.find(':'));
    std::string expected = LineServer::answer(first, hello_);

    g_frame.proxy = {};
    EXPECT_EQ(attempt(kPop3, kTwoAddressName, server_.port()).reply, expected);
    if (std::optional<std::string> url = peer_url("VELMORA_DANTE_SOCKS4")) {
        // Remote names are switched on, but SOCKS4 still resolves the name here, so the request
        // must carry the same first address as the direct route.
        use_proxy_table(proxy_from(*url, true));
        Attempt a = attempt(kPop3, kTwoAddressName, server_.port());
        EXPECT_EQ(a.reply, expected);
        EXPECT_EQ(fields_of("socks4SendRequest", "server"),
                  std::vector<std::string>{"\"" + first + ":" + std::to_string(server_.port()) + "\""});
    }
}

}  // namespace
