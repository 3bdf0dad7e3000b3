// The connection layer both plug-ins share: the fields every connection has,
// the route choice between direct and the host's proxy, the proxy handshake
// driven through the host's proxy functions, and line sending and receiving.
// Each plug-in derives its own Connection from ConnectionCore.
#pragma once

#include <cstdint>

#include "host_records.h"
#include "socket_io.h"

enum ConnectionState : int { kIdle = 0, kConnecting = 1, kConnected = 2 };
enum ProxyKind : int { kDirect = 0, kViaHttp = 1, kViaSocks4 = 4, kViaSocks5 = 5 };
enum ProxyStage : int { kStageNone = 0, kStageFirstSent = 1, kStageSocks5Connect = 2,
                        kStageSocks5Auth = 3, kStageTunnelOpen = 10 };

struct ConnectionCore {
    int id = 0;
    int removeRequested = 0;
    int state = kIdle;
    int proxyStage = kStageNone;
    int proxyKind = kDirect;
    int proxyRemoteNames = 0;
    int proxyAuth = 0;
    std::int32_t lastCheck = 0;  // seconds since 1970
    SocketHandle sock = kInvalidSocket;
    ServerAddress serverAddress{};
};

// What differs between the plug-ins' use of the host's proxy functions.
struct ProxyClient {
    int clientId;               // 1000 pop3, 1002 skyvane
    const char* label;          // "PLUG-IN: POP-3" / "PLUG-IN: SKYVANE"
    bool reportSocksHostFailure;  // skyvane stays silent for SOCKS hosts
};

// The next id of the never-reused connection counter (0, 1, 2, ...).
int next_connection_id();

// Seconds since 1970 (UTC).
std::int32_t now_seconds();

// The decimal value of a port text (like atoi; missing text gives 0).
std::uint16_t port_from_text(const char* text);

// The route choice: true when the host's proxy settings say the server name
// goes to the proxy unresolved (enabled, not SOCKS4, remote names on). False
// without a getProxySettings slot.
bool route_leaves_name_to_proxy(const ProxyClient& client);

// Connects `s` directly or to the proxy. 0 = connected or started; -1 =
// failed (net_last_error tells why; would-block counts as started). An enabled
// proxy of unknown type fails the attempt rather than going direct.
int proxy_connect(ConnectionCore& c, const ProxyClient& client, SocketHandle s, ServerAddress server);

// What a handshake step left behind. Failed: the caller closes (pop3) or
// resets (skyvane) the connection.
enum class Handshake { Failed, InProgress, Ready };

// On the writable report: blocking mode, state connected, first proxy message.
// Ready means direct: the protocol starts now.
Handshake start_proxy_handshake(ConnectionCore& c, const ProxyClient& client, const char* serverName);

// On a readable report at proxyStage 1, 2 or 3. Ready means the tunnel opened
// (proxyStage 10).
Handshake continue_proxy_handshake(ConnectionCore& c, const ProxyClient& client, const char* serverName);

// Formats into a 1024-byte buffer (cut, never overrun) and sends its text in
// one send call. No terminator is added.
void send_line(SocketHandle s, const char* format, ...);

// Line assembly that never waits: receive_line takes the bytes that have
// arrived, one at a time, until a line feed is stored. A line longer than the
// buffer is consumed to its line feed, keeping its head, and marked `cut`.
struct LineAssembler {
    char line[1024] = {};
    int length = 0;
    bool cut = false;
    bool complete = false;
    // Feeds one byte; true once a whole line (ending in LF) is held. The
    // first byte fed after a whole line starts the next line.
    bool feed(char c);
    void clear();
};
// >0: a line is complete (bytes stored, LF included); 0: more is needed;
// -1: the peer closed or the read failed.
int receive_line(SocketHandle s, LineAssembler& assembler);
