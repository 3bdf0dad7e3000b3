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
#include "frame/host/proxy_client.h"
#include "frame/socket/name_resolver.h"
#include "frame/socket/socket_io.h"
#include "frame/transport/transport.h"

// Where a connection's exchange stands: one value, changed only by
// set_stage.
enum class Stage : std::uint8_t {
    Idle,            // between checks: no socket
    Resolving,       // the server's name is looked up beside the engine (name_resolver.h)
    Connecting,      // the connect runs
    ProxyFirstSent,  // the proxy's first message went out (SOCKS4 request, SOCKS5 greeting, HTTP CONNECT)
    Socks5Auth,      // the SOCKS5 credentials went out
    Socks5Connect,   // the SOCKS5 connect request went out
    Opening,         // the route stands; the transport's own opening (a TLS handshake) runs
    Ready,           // the transport is ready: the protocol speaks
};
// How the route reaches the server.
enum class ProxyKind : std::uint8_t { Direct, Http, Socks4, Socks5 };

struct ConnectionCore {
    int id = 0;
    // The fields either thread may store are atomic, every access of them.
    std::atomic<int> removeRequested{0};
    // 1 = what the running exchange uses was edited: the engine ends it
    // without another byte and starts a check at once (set on any thread).
    std::atomic<int> restartRequested{0};
    Stage stage = Stage::Idle;
    ProxyKind proxyKind = ProxyKind::Direct;
    int proxyRemoteNames = 0;
    int proxyAuth = 0;
    std::atomic<std::int32_t> lastCheck{0};  // seconds since 1970
    // The socket of the current attempt: the route and the proxy handshake
    // work on it; once the route is open the transport owns it.
    SocketHandle sock = kInvalidSocket;
    ServerAddress serverAddress{};  // the proxy's record of the destination
    // Where the current or last attempt went (either family); an attempt
    // that does not resolve again goes here.
    NetAddress target{};
    // While an exchange resolves and connects: the server name's lookup,
    // and the next of its addresses to try when a connect fails.
    std::shared_ptr<const NameLookup> lookup;
    int nextAddress = 0;
    std::unique_ptr<Transport> transport;  // from the open route to the close
    // Bytes the transport handed over that the protocol has not taken yet
    // (what followed a line feed in the same read).
    std::string inbox;
    // The engine's watch of the running exchange (monotonic milliseconds),
    // and the pass whose wait this connection's socket took part in.
    std::uint64_t exchangeStartMs = 0;
    // Counted among the exchanges in flight (worker only). A held exchange at
    // rest (an IMAP IDLE) is not: it costs the wait nothing while it rests.
    bool inFlight = false;
    // The lookup under way is the proxy's own name, not the server's.
    bool waitsForProxyName = false;
    std::uint64_t progressMs = 0;
    // The last report that brought bytes but no progress (a line not yet
    // whole): a stall after it is a server too slow, not a silent one.
    std::uint64_t heardMs = 0;
    std::uint64_t waitedPass = 0;
};

// The one place a connection's stage changes.
void set_stage(ConnectionCore& c, Stage stage);

// The reads and writes of the fields either thread may store, named where
// they happen.
inline int load_shared(const std::atomic<int>& value) { return value.load(); }
inline void store_shared(std::atomic<int>& value, int v) { value.store(v); }

// Makes a new connection due at the engine's next pass: its birth only links
// it, and its first check starts on the worker like every other.
inline void make_due_now(ConnectionCore& c) { store_shared(c.lastCheck, 0); }

// The next id of the never-reused connection counter (0, 1, 2, ...).
int next_connection_id();

// Seconds since 1970 (UTC).
std::int32_t now_seconds();
// Milliseconds since 1970 (UTC), for the due rule's waits.
std::int64_t wall_clock_ms();

// The decimal value of a port text (like atoi; missing text gives 0).
std::uint16_t port_from_text(const char* text);

// The route the host's proxy settings choose: direct (no getProxySettings
// slot, or the proxy off), through the proxy with the name resolved here, or
// through the proxy with the name left to it (enabled, not SOCKS4, remote
// names on).
enum class RouteKind { Direct, ViaProxy, NameToProxy };
RouteKind route_kind(const ProxyClient& client);
// The route these settings choose, as route_kind tells it.
RouteKind route_of_settings(const ProxySettings& settings);

// The host's proxy settings for `clientId`, their texts ended within their
// arrays; false when the host gives none.
bool fetch_proxy_settings(int clientId, ProxySettings& settings);

// True when route_kind is NameToProxy.
bool route_leaves_name_to_proxy(const ProxyClient& client);

// Connects `s` directly or to the proxy. 0 = connected or started; -1 =
// failed (net_last_error tells why; would-block counts as started). An enabled
// proxy of unknown type fails the attempt rather than going direct.
// `proxyName` is the proxy's name as looked up beside the engine; without
// one (an address literal, or no resolver) the name is resolved here.
int proxy_connect(ConnectionCore& c, const ProxyClient& client, SocketHandle s, ServerAddress server,
                  const NameLookup* proxyName = nullptr);

// What a handshake step left behind. Failed, LoginRefused (the SOCKS5 proxy
// refused its user name and password): the exchange ends.
enum class Handshake { Failed, LoginRefused, InProgress, Ready };

// On the writable report: state connected; through a proxy, blocking mode and
// its first message. Ready means direct: the protocol starts now, and the
// socket stays non-blocking.
Handshake start_proxy_handshake(ConnectionCore& c, const ProxyClient& client, const char* serverName);

// On a readable report in a proxy's handshake stage. Ready means the tunnel
// opened (stage Opening).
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
