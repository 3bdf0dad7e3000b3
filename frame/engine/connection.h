// The connection layer both plug-ins share: the fields every connection has,
// the route choice between direct and the host's proxy, the proxy handshake
// driven through the host's proxy functions, and line sending and receiving
// through the connection's transport. Each plug-in derives its own Connection
// from ConnectionCore; the engine (connection_engine.h) drives them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "frame/engine/line_assembler.h"
#include "frame/host/host_records.h"
#include "frame/socket/socket_io.h"
#include "frame/transport/transport.h"

enum ConnectionState : int { kIdle = 0, kConnecting = 1, kConnected = 2 };
enum ProxyKind : int { kDirect = 0, kViaHttp = 1, kViaSocks4 = 4, kViaSocks5 = 5 };
enum ProxyStage : int {
    kStageNone = 0,
    kStageFirstSent = 1,
    kStageSocks5Connect = 2,
    kStageSocks5Auth = 3,
    kStageTunnelOpen = 10
};

struct ConnectionCore {
    int id = 0;
    int removeRequested = 0;
    // 1 = what the running exchange uses was edited: the engine ends it
    // without another byte and starts a check at once (set on any thread).
    int restartRequested = 0;
    int state = kIdle;
    int proxyStage = kStageNone;
    int proxyKind = kDirect;
    int proxyRemoteNames = 0;
    int proxyAuth = 0;
    std::int32_t lastCheck = 0;  // seconds since 1970
    // The socket of the current attempt: the route and the proxy handshake
    // work on it; once the route is open the transport owns it.
    SocketHandle sock = kInvalidSocket;
    ServerAddress serverAddress{};
    std::unique_ptr<Transport> transport;  // from the open route to the close
    bool transportReady = false;           // its begin/advance reached Ready
    // Bytes the transport handed over that the protocol has not taken yet
    // (what followed a line feed in the same read).
    std::string inbox;
    // The engine's watch of the running exchange (monotonic milliseconds),
    // and the pass whose wait this connection's socket took part in.
    std::uint64_t exchangeStartMs = 0;
    std::uint64_t progressMs = 0;
    std::uint64_t waitedPass = 0;
};

// The plain ints that either thread may store (removeRequested,
// restartRequested, lastCheck).
inline int load_shared(const int& value) { return std::atomic_ref<int>(const_cast<int&>(value)).load(); }
inline void store_shared(int& value, int v) { std::atomic_ref<int>(value).store(v); }

// What differs between the plug-ins' use of the host's proxy functions.
struct ProxyClient {
    int clientId;                 // 1000 pop3, 1002 skyvane
    const char* label;            // "PLUG-IN: POP-3" / "PLUG-IN: SKYVANE"
    bool reportSocksHostFailure;  // skyvane stays silent for SOCKS hosts
};

// The next id of the never-reused connection counter (0, 1, 2, ...).
int next_connection_id();

// Seconds since 1970 (UTC).
std::int32_t now_seconds();
// Milliseconds since 1970 (UTC), for the due rule's waits.
std::int64_t wall_clock_ms();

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

// What a handshake step left behind. Failed, LoginRefused (the SOCKS5 proxy
// refused its user name and password): the exchange ends.
enum class Handshake { Failed, LoginRefused, InProgress, Ready };

// On the writable report: blocking mode, state connected, first proxy message.
// Ready means direct: the protocol starts now.
Handshake start_proxy_handshake(ConnectionCore& c, const ProxyClient& client, const char* serverName);

// On a readable report at proxyStage 1, 2 or 3. Ready means the tunnel opened
// (proxyStage 10).
Handshake continue_proxy_handshake(ConnectionCore& c, const ProxyClient& client, const char* serverName);

// Sends `text` whole through the connection's transport. No terminator is
// added. False when nothing could be sent (no transport yet: the route is not
// open) or the transport failed: the caller ends the exchange.
bool send_text(ConnectionCore& c, std::string_view text);

// Formats the whole text (never cut) and sends it as send_text does.
bool send_line(ConnectionCore& c, const char* format, ...);

// Bytes that have arrived, without waiting: first what the inbox holds, else
// one receive from the transport. A count > 0, or kReceiveClosed,
// kReceiveFailed, kReceiveNothingYet (transport.h).
int receive_bytes(ConnectionCore& c, char* buffer, int size);

// Bytes receivable now without waiting for the socket: the inbox and what the
// transport holds of its own.
int pending_bytes(ConnectionCore& c);

// Takes the bytes that have arrived (at most one read of 1024 bytes) into
// `assembler` until a line feed is stored; what follows it stays in the
// inbox. >0: a line is complete (bytes stored, LF included); 0: bytes were
// taken, the line goes on; or one of these:
constexpr int kLineClosed = -1;      // the peer closed
constexpr int kLineFailed = -2;      // the transport failed
constexpr int kLineNothingYet = -3;  // nothing has arrived
int receive_line(ConnectionCore& c, LineAssembler& assembler);
