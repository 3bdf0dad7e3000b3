// The proxy handshakes' bytes and the proxy addresses, natively under the
// sanitizers: what goes out, what a reply means, and what is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "devhost/tables/proxy_messages.h"
#include "devhost/tables/proxy_url.h"

namespace {

// 127.0.0.1:110 laid out as the platform's sockaddr_in.
ServerAddress loopback_pop3() {
    ServerAddress server{};
    server.family = 2;
    const unsigned char address[4] = {127, 0, 0, 1};
    const unsigned char port[2] = {0, 110};
    std::memcpy(&server.address, address, 4);
    std::memcpy(&server.port, port, 2);
    return server;
}

const std::string kLineBreaks[] = {std::string("ann\r\nX-Injected: 1"), std::string("a\rb"), std::string("a\nb"),
                                   std::string("a\0b", 3)};

TEST(ProxyMessages, BuildsEachRequestByteForByte) {
    const ServerAddress server = loopback_pop3();
    std::string out;
    ASSERT_TRUE(socks4_request(server, "ann", out));
    EXPECT_EQ(out, std::string("\x04\x01\x00\x6E\x7F\x00\x00\x01"
                               "ann\0",
                               12));
    EXPECT_EQ(socks5_greeting(false), std::string("\x05\x01\x00", 3));
    EXPECT_EQ(socks5_greeting(true), std::string("\x05\x02\x00\x02", 4));
    ASSERT_TRUE(socks5_auth_request("ann", "s3cret", out));
    EXPECT_EQ(out, std::string("\x01\x03"
                               "ann\x06"
                               "s3cret"));
    ASSERT_TRUE(socks5_connect_request("mail.example", server, out));
    EXPECT_EQ(out, std::string("\x05\x01\x00\x03\x0C"
                               "mail.example\x00\x6E",
                               19));
    ASSERT_TRUE(socks5_connect_request(nullptr, server, out));
    EXPECT_EQ(out, std::string("\x05\x01\x00\x01\x7F\x00\x00\x01\x00\x6E", 10));
    ASSERT_TRUE(http_connect_request("mail.example", server, "ann", "s3cret", out));
    EXPECT_EQ(out,
              "CONNECT mail.example:110 HTTP/1.1\r\nHost: mail.example:110\r\n"
              "Proxy-Authorization: Basic YW5uOnMzY3JldA==\r\n\r\n");
    ASSERT_TRUE(http_connect_request("::1", server, "", "", out));
    EXPECT_EQ(out, "CONNECT [::1]:110 HTTP/1.1\r\nHost: [::1]:110\r\n\r\n");
    EXPECT_EQ(server_text(server), "127.0.0.1:110");
    EXPECT_EQ(base64_encode(""), "");
    EXPECT_EQ(base64_encode("a"), "YQ==");
    EXPECT_EQ(base64_encode("ab"), "YWI=");
    EXPECT_EQ(base64_encode("abc"), "YWJj");
}

TEST(ProxyMessages, RefusesWhatWouldBreakTheirFraming) {
    const ServerAddress server = loopback_pop3();
    std::string out;
    const char* const names[] = {"mail.example\r\nX-Injected: 1", "two words", "tab\there", "a/b", ""};
    for (const char* name : names) EXPECT_FALSE(http_connect_request(name, server, "", "", out)) << name;
    EXPECT_FALSE(socks5_connect_request(std::string(256, 'a').c_str(), server, out));
    EXPECT_FALSE(socks5_auth_request(std::string(256, 'u'), "p", out));
    EXPECT_FALSE(socks5_auth_request("u", std::string(256, 'p'), out));
    EXPECT_FALSE(socks5_auth_request("", "p", out));
}

TEST(ProxyMessages, NoRequestCarriesALineBreakOrNulFromTheSettings) {
    const ServerAddress server = loopback_pop3();
    for (const std::string& bad : kLineBreaks) {
        SCOPED_TRACE(testing::PrintToString(bad));
        std::string out = "untouched";
        EXPECT_FALSE(wire_text_acceptable(bad));
        EXPECT_FALSE(socks4_request(server, bad, out));
        EXPECT_FALSE(socks5_auth_request(bad, "pw", out));
        EXPECT_FALSE(socks5_auth_request("ann", bad, out));
        EXPECT_FALSE(http_connect_request("mail.example", server, bad, "pw", out));
        EXPECT_FALSE(http_connect_request("mail.example", server, "ann", bad, out));
        if (bad.find('\0') != std::string::npos) continue;  // a C text ends at its NUL
        EXPECT_FALSE(socks5_connect_request(bad.c_str(), server, out));
        EXPECT_FALSE(http_host_acceptable(bad.c_str()));
    }
    EXPECT_TRUE(wire_text_acceptable("caf\xE9 p@ss:word\t"));
}

TEST(ProxyMessages, JudgesTheRepliesAsTheProtocolsDefineThem) {
    const unsigned char granted4[8] = {0, 0x5A, 0, 0, 0, 0, 0, 0};
    const unsigned char refused4[8] = {0, 0x5B, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(socks4_reply_result(granted4), 1);
    EXPECT_EQ(socks4_reply_result(refused4), 0);

    struct Method {
        unsigned char reply[2];
        int result;
    } methods[] = {{{5, 0}, 1}, {{5, 2}, 2}, {{5, 0xFF}, 0}, {{4, 0}, 0}, {{5, 1}, 0}};
    for (const Method& m : methods) EXPECT_EQ(socks5_greeting_reply_result(m.reply), m.result) << int(m.reply[1]);
    const unsigned char authOk[2] = {1, 0}, authRefused[2] = {1, 1};
    EXPECT_EQ(socks5_auth_reply_result(authOk), 1);
    EXPECT_EQ(socks5_auth_reply_result(authRefused), 0);

    struct Connect {
        std::string reply;
        int length;
        int result;
    } connects[] = {
        {std::string("\x05\x00\x00\x01\x7F\x00\x00\x01\x00\x6E", 10), 10, 1},
        {std::string("\x05\x05\x00\x01\x7F\x00\x00\x01\x00\x6E", 10), 10, 0},
        {std::string("\x05\x00\x00\x03\x04host\x00\x6E", 11), 11, 1},
        {std::string("\x05\x00\x00\x04", 4) + std::string(16, '\0') + std::string("\x00\x6E", 2), 22, 1},
        {std::string("\x05\x00\x00\x07\x00", 5), 0, 0},
        {std::string("\x04\x00\x00\x01\x7F", 5), 0, 0},
    };
    for (const Connect& c : connects) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(c.reply.data());
        EXPECT_EQ(socks5_reply_length(bytes), c.length) << testing::PrintToString(c.reply);
        EXPECT_EQ(socks5_connect_reply_result(bytes, c.reply.size()), c.result) << testing::PrintToString(c.reply);
    }

    struct Http {
        const char* block;
        int status;
        bool granted;
    } https[] = {
        {"HTTP/1.1 200 Connection established\r\n\r\n", 200, true},
        {"HTTP/1.0 204\r\n\r\n", 204, true},
        {"HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n\r\n", 407, false},
        {"HTTP/1.1 2000 OK\r\n\r\n", -1, false},
        {"HTTP/1.1 20\r\n\r\n", -1, false},
        {"SSH-2.0-OpenSSH\r\n\r\n", -1, false},
        {"", -1, false},
    };
    for (const Http& h : https) {
        HttpConnectReply reply = http_connect_reply(h.block);
        EXPECT_EQ(reply.status, h.status) << h.block;
        EXPECT_EQ(reply.granted, h.granted) << h.block;
    }
    EXPECT_EQ(http_header_block_end("HTTP/1.1 200 OK\r\n\r\ntunnel", 0), 19u);
    EXPECT_EQ(http_header_block_end("HTTP/1.1 200 OK\n\ntunnel", 0), 17u);
    EXPECT_EQ(http_header_block_end("HTTP/1.1 200 OK\r\nX: y\r\n", 0), std::string::npos);
}

TEST(ProxyMessages, ParsesProxyAddresses) {
    struct Case {
        const char* url;
        bool ok;
        int type;
        const char* host;
        const char* port;
        const char* user;
        const char* password;
    } cases[] = {
        {"socks5://ann:s3cret@127.0.0.1:1080", true, kProxySocks5, "127.0.0.1", "1080", "ann", "s3cret"},
        {"SOCKS4://proxy.example:9050", true, kProxySocks4, "proxy.example", "9050", "", ""},
        {"http://ann:p%40ss%3Aword@proxy.example:3128/", true, kProxyHttp, "proxy.example", "3128", "ann", "p@ss:word"},
        {"http://proxy.example", true, kProxyHttp, "proxy.example", "8080", "", ""},
        {"socks5://[::1]:1080", true, kProxySocks5, "::1", "1080", "", ""},
        {"ftp://proxy.example:21", false, 0, "", "", "", ""},
        {"socks5://127.0.0.1:0", false, 0, "", "", "", ""},
        {"socks5://127.0.0.1:70000", false, 0, "", "", "", ""},
        {"socks5://127.0.0.1:80x", false, 0, "", "", "", ""},
        {"http://:secret@proxy.example:3128", false, 0, "", "", "", ""},
        {"http://pro xy:3128", false, 0, "", "", "", ""},
        {"http://ann%4@proxy.example", false, 0, "", "", "", ""},
        {"socks5://[::1:1080", false, 0, "", "", "", ""},
    };
    for (const Case& c : cases) {
        ProxyConfig config;
        config.remoteNames = true;
        std::string error;
        bool ok = parse_proxy_url(c.url, config, error);
        EXPECT_EQ(ok, c.ok) << c.url << ": " << error;
        if (!ok) {
            EXPECT_FALSE(error.empty()) << c.url;
            EXPECT_FALSE(config.enabled) << c.url;
            continue;
        }
        EXPECT_TRUE(config.enabled) << c.url;
        EXPECT_TRUE(config.remoteNames) << c.url;
        EXPECT_EQ(config.type, c.type) << c.url;
        EXPECT_EQ(config.host, c.host) << c.url;
        EXPECT_EQ(config.port, c.port) << c.url;
        EXPECT_EQ(config.user, c.user) << c.url;
        EXPECT_EQ(config.password, c.password) << c.url;
    }
}

}  // namespace
