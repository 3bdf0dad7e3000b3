/*
 * Chooses between a direct connection and the host's proxy, drives the proxy handshake and moves
 * bytes and lines over the connection. proxy_connect comes first, since it records the proxy kind
 * and options that the handshake reads. start_proxy_handshake then sends the first message, and
 * each readable report goes to continue_proxy_handshake, which uses the stage to know which reply
 * is due. Afterwards text goes out through the transport, and received bytes come from the inbox
 * before the transport. The proxy functions are slots in g_frame.proxy, and a handshake step whose
 * slot is null fails.
 */
#include "frame/engine/connection.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "frame/host/frame_state.h"
#include "frame/host/message_box.h"
#include "frame/settings/settings_store.h"

namespace {

constexpr int kScratchSize = 1024;

std::atomic<int> g_nextConnectionId{0};

// The IPv4 addresses of a lookup, the only ones a proxy's records carry.
std::vector<std::uint32_t> ipv4_addresses(const NameLookup& lookup) {
    std::vector<std::uint32_t> found;
    for (const NetAddress& address : lookup.addresses) {
        ServerAddress record{};
        // Addresses without an IPv4 record are skipped and the order is kept, so an empty result
        // means that the lookup gave nothing a proxy connection can use.
        if (net_ipv4_record(address, record)) found.push_back(record.address);
    }
    return found;
}

// Turns each nonzero result into -1, the one failure value of proxy_connect.
int connect_directly(SocketHandle s, const ServerAddress& to) { return net_connect(s, to) == 0 ? 0 : -1; }

// The name goes along only when the settings ask for remote names; otherwise the proxy functions
// get null and c.serverAddress is what identifies the server.
const char* name_or_null(const ConnectionCore& c, const char* serverName) {
    return c.proxyRemoteNames == 1 ? serverName : nullptr;
}

// The SOCKS5 connect request, sent after the greeting or the credentials.
Handshake send_socks5_connect(ConnectionCore& c, const char* serverName) {
    if (g_frame.proxy.socks5SendConnect == nullptr) return Handshake::Failed;
    char scratch[kScratchSize] = {};
    if (g_frame.proxy.socks5SendConnect(c.sock, name_or_null(c, serverName), c.serverAddress, scratch, kScratchSize) ==
        0)
        return Handshake::Failed;
    // The stage moves on only after a successful send, so it names the reply that is awaited next.
    set_stage(c, Stage::Socks5Connect);
    return Handshake::InProgress;
}

Handshake after_socks5_greeting(ConnectionCore& c, const ProxyClient& client, const char* serverName) {
    char scratch[kScratchSize] = {};
    if (g_frame.proxy.socks5ReadGreetingReply == nullptr) return Handshake::Failed;
    const int reply = g_frame.proxy.socks5ReadGreetingReply(c.sock, scratch, kScratchSize);
    if (reply == 0) return Handshake::Failed;
    // Credentials go out only when the reply is 2 and the settings turned authentication on. The
    // connect request then waits until continue_proxy_handshake has read the answer to them.
    if (reply == 2 && c.proxyAuth == 1) {
        if (g_frame.proxy.socks5SendAuth == nullptr) return Handshake::Failed;
        if (g_frame.proxy.socks5SendAuth(client.label, c.sock, c.serverAddress, scratch, kScratchSize) == 0)
            return Handshake::Failed;
        set_stage(c, Stage::Socks5Auth);
        return Handshake::InProgress;
    }
    return send_socks5_connect(c, serverName);
}

// One reply read that opens the tunnel when it succeeds.
Handshake read_final_reply(ConnectionCore& c, int(VCALL* read)(SocketHandle, char*, int)) {
    if (read == nullptr) return Handshake::Failed;
    char scratch[kScratchSize] = {};
    if (read(c.sock, scratch, kScratchSize) == 0) return Handshake::Failed;
    // From this stage on, continue_proxy_handshake answers Ready without reading, which leaves the
    // next bytes to the protocol.
    set_stage(c, Stage::Opening);
    return Handshake::Ready;
}

}  // namespace

void set_stage(ConnectionCore& c, Stage stage) { c.stage = stage; }

// fetch_add returns the value before the increment, so the first id is 0, and threads asking at
// the same moment get different ids.
int next_connection_id() { return g_nextConnectionId.fetch_add(1); }

// The system clock read directly: the loops ask for the time once per
// connection and pass, and the C library's time() also looks the time zone
// up each call, which under Wine costs some 25 times as much.
std::int64_t wall_clock_ms() {
    constexpr ULONGLONG kTicksPerMs = 10000;
    constexpr ULONGLONG kUnixEpochTicks = 116444736000000000ULL;  // 1970-01-01 in FILETIME ticks
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    // FILETIME holds its count of 100-nanosecond ticks in two 32-bit halves, joined here before
    // any arithmetic. A count 10,000,000 above the epoch value gives 1000 ms.
    const ULONGLONG ticks = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return static_cast<std::int64_t>((ticks - kUnixEpochTicks) / kTicksPerMs);
}

std::int32_t now_seconds() { return static_cast<std::int32_t>(wall_clock_ms() / 1000); }

// The cast keeps the low 16 bits: a value of 65616 becomes 80.
std::uint16_t port_from_text(const char* text) { return static_cast<std::uint16_t>(settings_atoi(text)); }

bool fetch_proxy_settings(int clientId, ProxySettings& settings) {
    // Cleared first, so the caller holds empty settings even when the slot is null and the result
    // is false.
    std::memset(&settings, 0, sizeof settings);
    if (g_frame.proxy.getProxySettings == nullptr) return false;
    g_frame.proxy.getProxySettings(clientId, &settings);
    // The texts are host-owned arrays; never read past them.
    settings.host[sizeof settings.host - 1] = '\0';
    settings.port[sizeof settings.port - 1] = '\0';
    return true;
}

RouteKind route_of_settings(const ProxySettings& settings) {
    if (settings.enabled == 0) return RouteKind::Direct;
    // Remote names count only for proxies other than SOCKS4, whose request carries an IPv4
    // address. SOCKS4 with remoteNames 1 is therefore ViaProxy, and the server name must be
    // resolved here.
    if (settings.type != kProxySocks4 && settings.remoteNames == 1) return RouteKind::NameToProxy;
    return RouteKind::ViaProxy;
}

RouteKind route_kind(const ProxyClient& client) {
    ProxySettings settings;
    if (!fetch_proxy_settings(client.clientId, settings)) return RouteKind::Direct;
    return route_of_settings(settings);
}

bool route_leaves_name_to_proxy(const ProxyClient& client) { return route_kind(client) == RouteKind::NameToProxy; }

// The server argument is used only on the direct route; a proxy learns the target later from
// c.serverAddress. proxyName is a finished lookup of the proxy's host, and when it is null the
// name is resolved during this call.
int proxy_connect(ConnectionCore& c, const ProxyClient& client, SocketHandle s, ServerAddress server,
                  const NameLookup* proxyName) {
    // Reset before anything can return, so a direct attempt does not keep the proxy kind of an
    // earlier one and start a handshake with the server.
    c.proxyKind = ProxyKind::Direct;
    c.proxyRemoteNames = 0;
    c.proxyAuth = 0;

    ProxySettings settings;
    if (!fetch_proxy_settings(client.clientId, settings)) return connect_directly(s, server);
    c.proxyRemoteNames = settings.remoteNames;
    c.proxyAuth = settings.auth;
    if (settings.enabled == 0) return connect_directly(s, server);

    ProxyKind kind;
    switch (settings.type) {
    case kProxySocks5: kind = ProxyKind::Socks5; break;
    case kProxySocks4: kind = ProxyKind::Socks4; break;
    case kProxyHttp: kind = ProxyKind::Http; break;
    default:
        // A proxy we cannot speak fails the attempt: going direct would
        // bypass the user's proxy, and waiting would never end.
        net_set_last_error(kNotSupported);
        return -1;
    }

    // Known before the proxy's name resolves, so that a failure is told as
    // the proxy's, not the server's.
    c.proxyKind = kind;
    const std::vector<std::uint32_t> proxyAddresses =
        proxyName != nullptr ? ipv4_addresses(*proxyName) : net_resolve(settings.host);
    if (proxyAddresses.empty()) {
        if (kind == ProxyKind::Http)
            show_info("Unable to resolve HTTP proxy host address: %s", settings.host);
        else if (client.reportSocksHostFailure)
            show_info("Unable to resolve SOCKS proxy host address: %s", settings.host);
        // Set after the message box, which may change the thread's last error:
        // the caller must not take this for a connect in progress.
        net_set_last_error(kHostNotFound);
        return -1;
    }

    // Only the first address found is tried.
    const ServerAddress proxyAddress = make_server_address(proxyAddresses.front(), port_from_text(settings.port));
    return connect_directly(s, proxyAddress);
}

Handshake start_proxy_handshake(ConnectionCore& c, const ProxyClient& client, const char* serverName) {
    if (c.proxyKind == ProxyKind::Direct) return Handshake::Ready;
    // The host's proxy functions read and write in blocking mode.
    net_set_blocking(c.sock, true);
    char scratch[kScratchSize] = {};
    int sent;
    switch (c.proxyKind) {
    case ProxyKind::Socks4:
        if (g_frame.proxy.socks4SendRequest == nullptr) return Handshake::Failed;
        sent = g_frame.proxy.socks4SendRequest(c.sock, c.serverAddress, scratch, kScratchSize);
        break;
    case ProxyKind::Socks5:
        if (g_frame.proxy.socks5SendGreeting == nullptr) return Handshake::Failed;
        sent = g_frame.proxy.socks5SendGreeting(client.label, c.sock, scratch, kScratchSize);
        break;
    case ProxyKind::Http:
        if (g_frame.proxy.httpSendConnect == nullptr) return Handshake::Failed;
        sent = g_frame.proxy.httpSendConnect(client.label, c.sock, name_or_null(c, serverName), c.serverAddress,
                                             scratch, kScratchSize);
        break;
    default: return Handshake::Failed;
    }
    if (sent == 0) return Handshake::Failed;
    // The next readable report is now the proxy's first reply and belongs to
    // continue_proxy_handshake.
    set_stage(c, Stage::ProxyFirstSent);
    return Handshake::InProgress;
}

// Handles one reply per call. SOCKS4 and HTTP finish after a single reply; SOCKS5 takes two, for
// greeting and connect, or three when credentials are sent in between.
Handshake continue_proxy_handshake(ConnectionCore& c, const ProxyClient& client, const char* serverName) {
    switch (c.stage) {
    case Stage::Opening:
    case Stage::Ready: return Handshake::Ready;  // the bytes belong to the protocol
    case Stage::ProxyFirstSent:
        if (c.proxyKind == ProxyKind::Socks4) return read_final_reply(c, g_frame.proxy.socks4ReadReply);
        if (c.proxyKind == ProxyKind::Http) return read_final_reply(c, g_frame.proxy.httpReadConnectReply);
        if (c.proxyKind == ProxyKind::Socks5) return after_socks5_greeting(c, client, serverName);
        return Handshake::Failed;
    case Stage::Socks5Connect:
        if (c.proxyKind != ProxyKind::Socks5) return Handshake::Failed;
        return read_final_reply(c, g_frame.proxy.socks5ReadConnectReply);
    case Stage::Socks5Auth: {
        if (c.proxyKind != ProxyKind::Socks5 || g_frame.proxy.socks5ReadAuthReply == nullptr) return Handshake::Failed;
        char scratch[kScratchSize] = {};
        // Kept apart from Failed, so that the caller can tell a failed login at the proxy from
        // other handshake failures.
        if (g_frame.proxy.socks5ReadAuthReply(c.sock, scratch, kScratchSize) == 0) return Handshake::LoginRefused;
        return send_socks5_connect(c, serverName);
    }
    default: return Handshake::Failed;
    }
}

bool send_text(ConnectionCore& c, std::string_view text) {
    // A connection without a transport cannot send, which is reported like a failed send.
    if (!c.transport) return false;
    return c.transport->send(text.data(), static_cast<int>(text.size())) == 0;
}

// Formats twice: the first pass only measures, the second writes into a string of that size, so no
// length limit cuts the line. No line ending is added; the format must bring its own.
bool send_line(ConnectionCore& c, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list measure;
    // The measuring pass uses up its argument list, so it works on a copy and leaves args for the
    // second pass.
    va_copy(measure, args);
    const int n = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    std::string line;
    if (n >= 0) {
        // The extra byte is for the terminator that vsnprintf writes, and it is removed again
        // before sending. "USER %s" with "ann" measures 8, formats into 9 and sends 8.
        line.resize(static_cast<std::size_t>(n) + 1);
        std::vsnprintf(line.data(), line.size(), format, args);
        line.resize(static_cast<std::size_t>(n));
    }
    va_end(args);
    if (n < 0) return false;
    return send_text(c, line);
}

int receive_bytes(ConnectionCore& c, char* buffer, int size) {
    if (size <= 0) return kReceiveNothingYet;
    // The inbox holds bytes received earlier, so they must be handed out before anything newer
    // from the transport. With 10 held and room for 4, the first 4 are taken and 6 stay.
    if (!c.inbox.empty()) {
        const int take = c.inbox.size() < static_cast<std::size_t>(size) ? static_cast<int>(c.inbox.size()) : size;
        std::memcpy(buffer, c.inbox.data(), static_cast<std::size_t>(take));
        c.inbox.erase(0, static_cast<std::size_t>(take));
        return take;
    }
    if (!c.transport) return kReceiveFailed;
    return c.transport->receive(buffer, size);
}

// Counts bytes already taken off the socket, for which no further readable report need come. A
// negative answer from the transport counts as zero.
int pending_bytes(ConnectionCore& c) {
    const int held = c.transport ? c.transport->pending() : 0;
    return static_cast<int>(c.inbox.size()) + (held > 0 ? held : 0);
}

int receive_line(ConnectionCore& c, LineAssembler& assembler) {
    // A finished line stays in the assembler for the caller to use until the next call, which
    // starts afresh.
    if (assembler.complete) assembler.clear();
    // One read of at most one buffer's worth: a peer that sends a line
    // without end costs each call one read, never the whole of what it keeps
    // sending.
    char block[LineAssembler::kCapacity];
    const int got = receive_bytes(c, block, sizeof block);
    if (got == kReceiveClosed) return kLineClosed;
    if (got == kReceiveFailed) return kLineFailed;
    if (got == kReceiveNothingYet) return kLineNothingYet;
    for (int i = 0; i < got; ++i) {
        if (assembler.feed(block[i])) {
            // What follows the line feed goes back to the front of the inbox, ahead of anything
            // still there, so the stream keeps its order. For the 6 bytes "OK", CR, LF, "NE" the
            // line feed is at index 3 and 6 - 3 - 1 = 2 bytes return.
            c.inbox.insert(0, block + i + 1, static_cast<std::size_t>(got - i - 1));
            return assembler.length;
        }
    }
    // Bytes were taken but no line feed came; the assembler keeps the unfinished line for the next
    // call.
    return 0;
}
