// The development host's "proxy" table: real SOCKS4, SOCKS5 (RFC 1928 with
// the RFC 1929 username/password method) and HTTP CONNECT handshakes on the
// plug-in's socket; the bytes themselves are built and judged in
// proxy_messages. Every wait is bounded, so a silent proxy costs a plug-in
// one failed attempt and never its worker thread.
#include <winsock2.h>
#include <windows.h>

#include "tables/proxy_table.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>

#include "tables/proxy_messages.h"
#include "tables/tables.h"
#include "transcript/transcript_sink.h"

namespace {

// Atomic because proxy_table_set_wait may store it while slot calls on other threads read it. It
// is read once when a Deadline is made, so a call already waiting keeps the limit it started with.
std::atomic<DWORD> g_waitMs{10000};  // per slot call
// Bounds what a proxy can make receive_header_block collect: a header block that has not ended
// within 16384 bytes gives Io::TooLong.
constexpr std::size_t kHttpHeaderLimit = 16384;

// Guards g_config. It is held only while fields are copied in or out, never during a socket wait,
// so a slow proxy cannot hold up proxy_table_configure.
std::mutex g_configLock;
ProxyConfig g_config;

// Guards g_clients, which slot calls append to and registered_proxy_clients copies.
std::mutex g_clientsLock;
std::vector<std::pair<std::string, int>> g_clients;

// The configuration without its password, for the slots that send none.
ProxyConfig current_config() {
    // Copied field by field, because a plain copy of the struct would also bring the password into
    // a string that nobody wipes. A field added to ProxyConfig has to be added here too, or the
    // slots see its default.
    std::lock_guard<std::mutex> lock(g_configLock);
    ProxyConfig config;
    config.enabled = g_config.enabled;
    config.type = g_config.type;
    config.host = g_config.host;
    config.port = g_config.port;
    config.user = g_config.user;
    config.remoteNames = g_config.remoteNames;
    return config;
}

// The credentials, for the two slots that send them; wiped when done.
struct Credentials {
    // Both strings are read under one lock, so the name and the password come from the same
    // configuration even if proxy_table_configure runs at that moment.
    std::string user;
    std::string password;
    Credentials() {
        std::lock_guard<std::mutex> lock(g_configLock);
        user = g_config.user;
        password = g_config.password;
    }
    // The destructor runs on every way out of a slot, the refusals included, so an early return
    // needs no wiping of its own for this copy.
    ~Credentials() { wipe_secret(password); }
    // Not copyable, since a second object would mean one more password in memory.
    Credentials(const Credentials&) = delete;
    Credentials& operator=(const Credentials&) = delete;
};

// ---- Bounded socket I/O ----

// The socket's own time-out for one direction (SO_RCVTIMEO or SO_SNDTIMEO,
// as the plug-in set it), 0 when none is set.
DWORD socket_timeout(SocketHandle s, int option) {
    // Winsock keeps both time-outs as a DWORD of milliseconds, with 0 for none. A failing
    // getsockopt also gives 0, so the host's limit applies then.
    DWORD ms = 0;
    int size = sizeof ms;
    if (getsockopt(static_cast<SOCKET>(s), SOL_SOCKET, option, reinterpret_cast<char*>(&ms), &size) != 0) return 0;
    return ms;
}

// A fixed end time that all the waits of one slot call share. Each wait asks only for what is
// left, so a proxy that sends one byte at a time cannot stretch the call beyond its limit.
class Deadline {
public:
    // The 64-bit tick count is used because the 32-bit one wraps after about 49.7 days, which
    // would break the comparison in left().
    explicit Deadline(DWORD ms) : end_(GetTickCount64() + ms) {}
    // A slot call waits no longer than a blocking call on the plug-in's
    // socket would: the socket's own time-out where it has one, and the
    // host's limit where it has none.
    static Deadline for_reading(SocketHandle s) { return Deadline(capped(socket_timeout(s, SO_RCVTIMEO))); }
    static Deadline for_sending(SocketHandle s) { return Deadline(capped(socket_timeout(s, SO_SNDTIMEO))); }
    // Milliseconds left, 0 once passed.
    DWORD left() const {
        // The clock is read once, so the comparison and the subtraction use the same time and the
        // unsigned difference cannot wrap. It is at most the DWORD given to the constructor, so
        // the cast loses nothing.
        ULONGLONG now = GetTickCount64();
        return now >= end_ ? 0 : static_cast<DWORD>(end_ - now);
    }

private:
    // Takes the shorter of the two limits, with 0 meaning no socket time-out. With a limit of
    // 10000, a socket time-out of 3000 gives 3000, while 30000 and 0 both give 10000.
    static DWORD capped(DWORD socketMs) {
        DWORD limit = g_waitMs;
        return socketMs > 0 && socketMs < limit ? socketMs : limit;
    }
    ULONGLONG end_;
};

// How a socket step ended. Closed is an orderly end by the peer (recv returned 0), Failed is any
// other socket error, and TooLong comes only from receive_header_block.
enum class Io { Ok, TimedOut, Closed, Failed, TooLong };

const char* io_text(Io io) {
    switch (io) {
    case Io::Ok: return "ok";
    case Io::TimedOut: return "timed out";
    case Io::Closed: return "closed by the proxy";
    case Io::Failed: return "socket error";
    case Io::TooLong: return "header block too long";
    }
    return "";
}

// Waits until `s` is readable (or writable) or the deadline passes.
Io wait_for(SocketHandle s, bool forWriting, const Deadline& deadline) {
    for (;;) {
        // The set is rebuilt on every turn because select overwrites it with its result.
        fd_set set;
        FD_ZERO(&set);
        FD_SET(static_cast<SOCKET>(s), &set);
        // The time left is split into seconds and microseconds, so 2500 ms becomes 2 s and 500000
        // µs. Once the deadline has passed, select gets zero and only polls, so a socket that is
        // ready at that moment still counts as Ok.
        DWORD ms = deadline.left();
        timeval tv{static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
        int n = select(0, forWriting ? nullptr : &set, forWriting ? &set : nullptr, nullptr, &tv);
        if (n > 0) return Io::Ok;
        if (n == 0) return Io::TimedOut;
        if (WSAGetLastError() != WSAEINTR) return Io::Failed;
    }
}

// Sends all of `bytes`, waiting for room before each send, because send may take only part of
// them. An empty string gives Ok without touching the socket.
Io send_all(SocketHandle s, const std::string& bytes, const Deadline& deadline) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        Io ready = wait_for(s, true, deadline);
        if (ready != Io::Ok) return ready;
        int n = send(static_cast<SOCKET>(s), bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
        if (n == SOCKET_ERROR) {
            // On a non-blocking socket the room may be gone again after select reported it. Going
            // back to wait_for keeps the retry under the deadline.
            if (WSAGetLastError() == WSAEWOULDBLOCK) continue;
            return Io::Failed;
        }
        sent += static_cast<std::size_t>(n);
    }
    return Io::Ok;
}

// Reads exactly `size` bytes. Never more: what follows belongs to the tunnel.
Io receive_exact(SocketHandle s, char* buffer, int size, const Deadline& deadline) {
    // Counts the bytes already stored. A reply may arrive in pieces, so each recv asks only for
    // the rest: with 3 of 8 bytes in, it asks for 5 and writes them from buffer + 3.
    int got = 0;
    while (got < size) {
        Io ready = wait_for(s, false, deadline);
        if (ready != Io::Ok) return ready;
        int n = recv(static_cast<SOCKET>(s), buffer + got, size - got, 0);
        // The peer closed before `size` bytes had come, so a partly filled buffer is reported as
        // Closed and callers must not read it as a reply.
        if (n == 0) return Io::Closed;
        if (n == SOCKET_ERROR) {
            if (WSAGetLastError() == WSAEWOULDBLOCK) continue;
            return Io::Failed;
        }
        got += n;
    }
    return Io::Ok;
}

// Reads the HTTP reply's header block up to its empty line and not one byte
// further (what follows belongs to the tunnel): each arrival is looked at
// first and only the header part of it is taken.
Io receive_header_block(SocketHandle s, std::string& block, const Deadline& deadline) {
    char buffer[4096];
    while (block.size() < kHttpHeaderLimit) {
        Io ready = wait_for(s, false, deadline);
        if (ready != Io::Ok) return ready;
        // Never asks for more than still fits under the limit, so the block can reach
        // kHttpHeaderLimit but not pass it.
        int want = static_cast<int>(std::min(sizeof buffer, kHttpHeaderLimit - block.size()));
        // MSG_PEEK leaves the bytes in the socket. The receive_exact below then removes the part
        // that belongs to the header, so the next wait reports only new data and the loop does not
        // spin on bytes it has already seen.
        int n = recv(static_cast<SOCKET>(s), buffer, want, MSG_PEEK);
        if (n == 0) return Io::Closed;
        if (n == SOCKET_ERROR) {
            if (WSAGetLastError() == WSAEWOULDBLOCK) continue;
            return Io::Failed;
        }
        std::size_t before = block.size();
        std::string seen = block + std::string(buffer, static_cast<std::size_t>(n));
        // The search steps back up to two bytes into what was taken earlier, so that an ending
        // split over two arrivals can be found without scanning the whole block again.
        std::size_t end = http_header_block_end(seen, before >= 2 ? before - 2 : 0);
        // `end` counts from the start of the block, `take` from the start of this arrival. With
        // 100 bytes taken before, 60 peeked and an end at 130, 30 bytes are taken and the other 30
        // stay in the socket for the tunnel.
        int take = end == std::string::npos ? n : static_cast<int>(end - before);
        Io io = receive_exact(s, buffer, take, deadline);
        if (io != Io::Ok) return io;
        block.append(buffer, static_cast<std::size_t>(take));
        if (end != std::string::npos) return Io::Ok;
    }
    return Io::TooLong;
}

// ---- Transcript ----

JsonFields with_server(JsonFields fields, const ServerAddress& server) {
    fields.text("server", server_text(server).c_str());
    return fields;
}

// The common last step of the slots: writes the transcript entry and hands `result` back for the
// return statement. An error text is added here only for a failed `io`, so a slot that refuses a
// call before any sending passes Io::Ok and sets its own text.
int finish(const char* what, JsonFields fields, int result, Io io) {
    if (io != Io::Ok) fields.text("error", io_text(io));
    fields.number("result", result);
    transcript_record(what, fields);
    return result;
}

// ---- The twelve slots ----

int VCALL get_proxy_settings(int clientId, ProxySettings* settings) {
    // Works on a snapshot, so the fields handed out belong to one configuration.
    ProxyConfig config = current_config();
    JsonFields fields;
    fields.number("clientId", clientId);
    if (settings == nullptr) return finish("getProxySettings", fields, 0, Io::Ok);
    // snprintf cuts a host or port that does not fit the plug-in's array and still ends it with a
    // NUL. The transcript below reads the filled arrays, so it shows what the plug-in really got.
    std::snprintf(settings->host, sizeof settings->host, "%s", config.host.c_str());
    std::snprintf(settings->port, sizeof settings->port, "%s", config.port.c_str());
    settings->type = config.type;
    settings->enabled = config.enabled ? 1 : 0;
    settings->auth = config.user.empty() ? 0 : 1;
    settings->remoteNames = config.remoteNames ? 1 : 0;
    fields.text("host", settings->host).text("port", settings->port);
    fields.number("type", settings->type).number("enabled", settings->enabled);
    fields.number("auth", settings->auth).number("remoteNames", settings->remoteNames);
    return finish("getProxySettings", fields, 1, Io::Ok);
}

int VCALL socks4_send_request(SocketHandle s, ServerAddress server, char*, int) {
    JsonFields fields = with_server({}, server);
    // A SOCKS4 request has room for a four-byte IPv4 address only, so any other family is refused
    // before a byte is sent.
    if (server.family != AF_INET) {
        fields.text("error", "not an IPv4 address");
        return finish("socks4SendRequest", fields, 0, Io::Ok);
    }
    std::string request;
    if (!socks4_request(server, current_config().user, request)) {
        fields.text("error", "the user name holds a line break or NUL");
        return finish("socks4SendRequest", fields, 0, Io::Ok);
    }
    // The clock starts here, after the request has been built.
    Io io = send_all(s, request, Deadline::for_sending(s));
    return finish("socks4SendRequest", fields, io == Io::Ok ? 1 : 0, io);
}

int VCALL socks4_read_reply(SocketHandle s, char*, int) {
    // A SOCKS4 reply has a fixed length of eight bytes, so one exact read takes all of it. Its
    // second byte is the reply code.
    unsigned char reply[8];
    Io io = receive_exact(s, reinterpret_cast<char*>(reply), 8, Deadline::for_reading(s));
    JsonFields fields;
    if (io != Io::Ok) return finish("socks4ReadReply", fields, 0, io);
    fields.number("reply", reply[1]);
    return finish("socks4ReadReply", fields, socks4_reply_result(reply), io);
}

int VCALL socks5_send_greeting(const char* label, SocketHandle s, char*, int) {
    // The user name decides whether the username/password method is offered. Without one it is
    // not, so a proxy has no ground to choose it and ask for credentials the host does not have.
    bool offerUserPassword = !current_config().user.empty();
    JsonFields fields;
    fields.text("label", label).boolean("offersUserPassword", offerUserPassword);
    Io io = send_all(s, socks5_greeting(offerUserPassword), Deadline::for_sending(s));
    return finish("socks5SendGreeting", fields, io == Io::Ok ? 1 : 0, io);
}

int VCALL socks5_read_greeting_reply(SocketHandle s, char*, int) {
    // Two bytes, the version and the method the proxy chose. The value returned tells the plug-in
    // how to go on, so it comes from socks5_greeting_reply_result and not from `io` alone.
    unsigned char reply[2];
    Io io = receive_exact(s, reinterpret_cast<char*>(reply), 2, Deadline::for_reading(s));
    JsonFields fields;
    if (io != Io::Ok) return finish("socks5ReadGreetingReply", fields, 0, io);
    fields.number("method", reply[1]);
    return finish("socks5ReadGreetingReply", fields, socks5_greeting_reply_result(reply), io);
}

int VCALL socks5_send_connect(SocketHandle s, const char* nameOrNull, ServerAddress server, char*, int) {
    JsonFields fields = with_server({}, server);
    // A null name is recorded as null, which keeps a connect by address apart in the transcript
    // from one by name.
    if (nameOrNull != nullptr)
        fields.text("name", nameOrNull);
    else
        fields.null("name");
    std::string request;
    if (!socks5_connect_request(nameOrNull, server, request)) {
        fields.text("error", "the name is longer than 255 bytes or holds a line break");
        return finish("socks5SendConnect", fields, 0, Io::Ok);
    }
    Io io = send_all(s, request, Deadline::for_sending(s));
    return finish("socks5SendConnect", fields, io == Io::Ok ? 1 : 0, io);
}

int VCALL socks5_read_connect_reply(SocketHandle s, char*, int) {
    // Made once and used for both reads below, so the two parts of the reply together stay within
    // one limit.
    Deadline deadline = Deadline::for_reading(s);
    // The longest reply: four fixed bytes, one length byte, a name of up to 255 bytes and two port
    // bytes, 262 in all.
    unsigned char reply[4 + 1 + 255 + 2];
    JsonFields fields;
    // Five bytes are the least that tell the length of the whole reply, since for a host name the
    // fifth byte is the name's length. For IPv4 the whole is 4 + 4 + 2 = 10 bytes, so 5 remain;
    // for a name of 9 bytes it is 4 + 1 + 9 + 2 = 16, so 11 remain.
    Io io = receive_exact(s, reinterpret_cast<char*>(reply), 5, deadline);
    if (io != Io::Ok) return finish("socks5ReadConnectReply", fields, 0, io);
    fields.number("reply", reply[1]);
    int length = socks5_reply_length(reply);
    // With no usable length it is unknown how much to read, so the call ends with 0 and the rest
    // of the reply stays unread.
    if (length == 0) return finish("socks5ReadConnectReply", fields, 0, io);
    // The bound address is read whole, so that the tunnel starts clean.
    io = receive_exact(s, reinterpret_cast<char*>(reply) + 5, length - 5, deadline);
    int result = io == Io::Ok ? socks5_connect_reply_result(reply, static_cast<std::size_t>(length)) : 0;
    return finish("socks5ReadConnectReply", fields, result, io);
}

int VCALL socks5_send_auth(const char* label, SocketHandle s, ServerAddress server, char*, int) {
    Credentials credentials;
    JsonFields fields = with_server({}, server);
    // The user name goes into the transcript, the password does not.
    fields.text("label", label).text("user", credentials.user.c_str());
    std::string request;
    if (!socks5_auth_request(credentials.user, credentials.password, request)) {
        fields.text("error", "no user name and password of 1 to 255 bytes without line breaks configured");
        return finish("socks5SendAuth", fields, 0, Io::Ok);
    }
    Io io = send_all(s, request, Deadline::for_sending(s));
    // The request holds the password in plain form, so it is wiped whether or not the sending
    // worked.
    wipe_secret(request);
    return finish("socks5SendAuth", fields, io == Io::Ok ? 1 : 0, io);
}

int VCALL socks5_read_auth_reply(SocketHandle s, char*, int) {
    unsigned char reply[2];
    Io io = receive_exact(s, reinterpret_cast<char*>(reply), 2, Deadline::for_reading(s));
    JsonFields fields;
    if (io != Io::Ok) return finish("socks5ReadAuthReply", fields, 0, io);
    fields.number("status", reply[1]);
    return finish("socks5ReadAuthReply", fields, socks5_auth_reply_result(reply), io);
}

int VCALL http_send_connect(const char* label, SocketHandle s, const char* nameOrNull, ServerAddress server, char*,
                            int) {
    Credentials credentials;
    JsonFields fields = with_server({}, server);
    fields.text("label", label);
    if (nameOrNull != nullptr)
        fields.text("name", nameOrNull);
    else
        fields.null("name");
    // Only the fact that credentials are configured is recorded here, not the credentials
    // themselves.
    fields.boolean("authorization", !credentials.user.empty());
    std::string request;
    if (!http_connect_request(nameOrNull, server, credentials.user, credentials.password, request)) {
        // A name or credentials that would end the request line or add a
        // header are refused.
        fields.text("error", "the name or the credentials cannot go into a request (a blank, a line break or NUL)");
        return finish("httpSendConnect", fields, 0, Io::Ok);
    }
    Io io = send_all(s, request, Deadline::for_sending(s));
    // Wiped after a failed send as well, because the request was built from the password.
    wipe_secret(request);
    return finish("httpSendConnect", fields, io == Io::Ok ? 1 : 0, io);
}

int VCALL http_read_connect_reply(SocketHandle s, char*, int) {
    std::string block;
    Io io = receive_header_block(s, block, Deadline::for_reading(s));
    JsonFields fields;
    // The block is parsed even when reading failed, so a status line that did arrive still reaches
    // the transcript. The result below needs both a complete block and a granting status.
    HttpConnectReply reply = http_connect_reply(block);
    // A negative status means that none could be read from the block, and is recorded as null.
    if (reply.status >= 0)
        fields.number("status", reply.status);
    else
        fields.null("status");
    int result = io == Io::Ok && reply.granted ? 1 : 0;
    return finish("httpReadConnectReply", fields, result, io);
}

int VCALL register_proxy_client(const char* tag, int clientId) {
    {
        // The lock covers the append only and is released before the transcript is written. A null
        // tag is stored as an empty string, and a pair registered twice is kept twice.
        std::lock_guard<std::mutex> lock(g_clientsLock);
        g_clients.emplace_back(tag != nullptr ? tag : "", clientId);
    }
    JsonFields fields;
    fields.text("tag", tag).number("clientId", clientId);
    return finish("registerProxyClient", fields, 1, Io::Ok);
}

// Plug-ins reach the slots by position through the pointer from proxy_table(), so the order here
// must follow ProxyFunctions exactly.
ProxyFunctions g_functions = {
    get_proxy_settings,         socks4_send_request, socks4_read_reply,         socks5_send_greeting,
    socks5_read_greeting_reply, socks5_send_connect, socks5_read_connect_reply, socks5_send_auth,
    socks5_read_auth_reply,     http_send_connect,   http_read_connect_reply,   register_proxy_client,
};

}  // namespace

// Takes effect with the next Deadline. With 0 the waits only poll, so a call succeeds only if the
// socket is ready at once.
void proxy_table_set_wait(unsigned milliseconds) { g_waitMs = milliseconds; }

// Returns a copy made under the lock, so the caller can walk it while plug-ins go on registering.
std::vector<std::pair<std::string, int>> registered_proxy_clients() {
    std::lock_guard<std::mutex> lock(g_clientsLock);
    return g_clients;
}

void proxy_table_configure(const ProxyConfig& config) {
    std::lock_guard<std::mutex> lock(g_configLock);
    // The old password is wiped before the assignment, which may otherwise release or only partly
    // overwrite its memory.
    wipe_secret(g_config.password);
    g_config = config;
}

void** proxy_table() { return reinterpret_cast<void**>(&g_functions); }
