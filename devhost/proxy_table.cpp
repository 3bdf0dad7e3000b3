// The development host's "proxy" table: real SOCKS4, SOCKS5 (RFC 1928 with
// the RFC 1929 username/password method) and HTTP CONNECT handshakes on the
// plug-in's socket. Every wait is bounded, so a silent proxy costs a plug-in
// one failed attempt and never its worker thread.
#include <winsock2.h>
#include <windows.h>

#include "proxy_table.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "tables.h"
#include "transcript_sink.h"

namespace {

// Read once at the start of a slot call to build its Deadline. A change therefore applies to later
// calls and not to one already waiting.
std::atomic<DWORD> g_waitMs{10000};  // per slot call
constexpr std::size_t kHttpHeaderLimit = 16384;

// Guards g_config. The slots copy what they need under it and release it before any socket work,
// so a slow proxy does not hold up a new configuration.
std::mutex g_configLock;
ProxyConfig g_config;

std::mutex g_clientsLock;
std::vector<std::pair<std::string, int>> g_clients;

// Overwrites a buffer that held a credential before it is released.
void wipe(std::string& secret) {
    // SecureZeroMemory is used because the compiler may drop an ordinary memset on a buffer that
    // is about to die. clear() alone would only reset the length and leave the bytes in memory.
    if (!secret.empty()) SecureZeroMemory(secret.data(), secret.size());
    secret.clear();
}

// The configuration without its password, for the slots that send none.
ProxyConfig current_config() {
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
    std::string user;
    std::string password;
    Credentials() {
        std::lock_guard<std::mutex> lock(g_configLock);
        user = g_config.user;
        password = g_config.password;
    }
    ~Credentials() { wipe(password); }
    Credentials(const Credentials&) = delete;
    Credentials& operator=(const Credentials&) = delete;
};

// ---- Bounded socket I/O ----

class Deadline {
public:
    explicit Deadline(DWORD ms) : end_(GetTickCount64() + ms) {}
    // Milliseconds left, 0 once passed.
    DWORD left() const {
        ULONGLONG now = GetTickCount64();
        return now >= end_ ? 0 : static_cast<DWORD>(end_ - now);
    }
private:
    ULONGLONG end_;
};

// TimedOut, Closed and Failed come from the socket helpers, while TooLong comes only from the HTTP
// header reader. Anything but Ok ends the slot with result 0.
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
        // select changes the set it is given, so the set is built anew on each round.
        fd_set set;
        FD_ZERO(&set);
        FD_SET(static_cast<SOCKET>(s), &set);
        DWORD ms = deadline.left();
        // 2500 ms becomes 2 seconds and 500000 microseconds. Once the deadline has passed this is
        // zero, and select then only polls, so a socket that is already ready still counts as Ok.
        timeval tv{static_cast<long>(ms / 1000), static_cast<long>((ms % 1000) * 1000)};
        int n = select(0, forWriting ? nullptr : &set, forWriting ? &set : nullptr, nullptr, &tv);
        if (n > 0) return Io::Ok;
        if (n == 0) return Io::TimedOut;
        // An interrupted wait is tried again with the time that is left; other errors end it.
        if (WSAGetLastError() != WSAEINTR) return Io::Failed;
    }
}

// send may accept only part of the data, so the loop goes on from `sent` until everything is out.
// An empty string returns Ok without touching the socket.
Io send_all(SocketHandle s, const std::string& bytes, const Deadline& deadline) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        Io ready = wait_for(s, true, deadline);
        if (ready != Io::Ok) return ready;
        int n = send(static_cast<SOCKET>(s), bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
        if (n == SOCKET_ERROR) {
            // The socket can be non-blocking and fill up again between select and send. That is no
            // failure; the next round waits once more under the same deadline.
            if (WSAGetLastError() == WSAEWOULDBLOCK) continue;
            return Io::Failed;
        }
        sent += static_cast<std::size_t>(n);
    }
    return Io::Ok;
}

// Reads exactly `size` bytes. Never more: what follows belongs to the tunnel.
Io receive_exact(SocketHandle s, char* buffer, int size, const Deadline& deadline) {
    int got = 0;
    while (got < size) {
        Io ready = wait_for(s, false, deadline);
        if (ready != Io::Ok) return ready;
        int n = recv(static_cast<SOCKET>(s), buffer + got, size - got, 0);
        // Zero bytes mean that the proxy closed its side. Bytes read before that are already off
        // the socket, so the caller cannot repeat the read from the start.
        if (n == 0) return Io::Closed;
        if (n == SOCKET_ERROR) {
            if (WSAGetLastError() == WSAEWOULDBLOCK) continue;
            return Io::Failed;
        }
        got += n;
    }
    return Io::Ok;
}

// Where the header block of `text` ends (just past its empty line), looking
// from `from` on, or npos.
std::size_t header_block_end(const std::string& text, std::size_t from) {
    for (std::size_t i = from; i < text.size(); ++i) {
        if (text[i] != '\n') continue;
        if (i + 1 < text.size() && text[i + 1] == '\n') return i + 2;
        if (i + 2 < text.size() && text[i + 1] == '\r' && text[i + 2] == '\n') return i + 3;
    }
    return std::string::npos;
}

// Reads the HTTP reply's header block up to its empty line and not one byte
// further (what follows belongs to the tunnel): each arrival is looked at
// first and only the header part of it is taken.
Io receive_header_block(SocketHandle s, std::string& block, const Deadline& deadline) {
    char buffer[4096];
    while (block.size() < kHttpHeaderLimit) {
        Io ready = wait_for(s, false, deadline);
        if (ready != Io::Ok) return ready;
        // Never asks for more than the space left below the limit, so `block` cannot grow past
        // 16384 bytes.
        int want = static_cast<int>(std::min(sizeof buffer, kHttpHeaderLimit - block.size()));
        // MSG_PEEK copies the bytes but leaves them in the socket, so tunnel data that arrived
        // with the header is still there for the plug-in.
        int n = recv(static_cast<SOCKET>(s), buffer, want, MSG_PEEK);
        if (n == 0) return Io::Closed;
        if (n == SOCKET_ERROR) {
            if (WSAGetLastError() == WSAEWOULDBLOCK) continue;
            return Io::Failed;
        }
        std::size_t before = block.size();
        std::string seen = block + std::string(buffer, static_cast<std::size_t>(n));
        // The empty line can be split over two arrivals, so the search starts two bytes before the
        // new data. If 18 bytes end in "\r\n\r" and "\nXY" follows, the search starts at 16 and
        // finds the end at 19. Only one byte is then taken, and XY stays in the socket.
        std::size_t end = header_block_end(seen, before >= 2 ? before - 2 : 0);
        int take = end == std::string::npos ? n : static_cast<int>(end - before);
        // This second read removes exactly the peeked bytes that belong to the header. If no end
        // was found that is all of them, and the loop waits for more.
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

// The common way out of the slots: it writes the transcript line and passes `result` through. A
// slot that has put its own "error" into the fields passes Io::Ok, so the key is not written
// twice.
int finish(const char* what, JsonFields fields, int result, Io io) {
    if (io != Io::Ok) fields.text("error", io_text(io));
    fields.number("result", result);
    transcript_record(what, fields);
    return result;
}

// ---- The twelve slots ----

int VCALL get_proxy_settings(int clientId, ProxySettings* settings) {
    ProxyConfig config = current_config();
    JsonFields fields;
    fields.number("clientId", clientId);
    // A null pointer is recorded and answered with 0, and nothing is filled in.
    if (settings == nullptr) return finish("getProxySettings", fields, 0, Io::Ok);
    // snprintf cuts a text that is too long and still terminates it. The fields below are read
    // back from the structure, so the transcript shows what the plug-in really received.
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
    // The SOCKS4 request has room for a four-byte address only, so other families are refused
    // before anything is sent.
    if (server.family != AF_INET) {
        fields.text("error", "not an IPv4 address");
        return finish("socks4SendRequest", fields, 0, Io::Ok);
    }
    // The configured user name goes along as the SOCKS4 user id; without one the id is empty.
    Io io = send_all(s, socks4_request(server, current_config().user), Deadline(g_waitMs));
    return finish("socks4SendRequest", fields, io == Io::Ok ? 1 : 0, io);
}

int VCALL socks4_read_reply(SocketHandle s, char*, int) {
    // A SOCKS4 reply has a fixed length of eight bytes. All are read, even on a refusal, and only
    // code 0x5A, request granted, gives result 1.
    unsigned char reply[8];
    Io io = receive_exact(s, reinterpret_cast<char*>(reply), 8, Deadline(g_waitMs));
    JsonFields fields;
    if (io != Io::Ok) return finish("socks4ReadReply", fields, 0, io);
    fields.number("reply", reply[1]);
    return finish("socks4ReadReply", fields, reply[1] == 0x5A ? 1 : 0, io);
}

int VCALL socks5_send_greeting(const char* label, SocketHandle s, char*, int) {
    // The user name alone decides whether the second method is offered. With no user, the proxy is
    // offered only the method without authentication.
    bool offerUserPassword = !current_config().user.empty();
    JsonFields fields;
    fields.text("label", label).boolean("offersUserPassword", offerUserPassword);
    Io io = send_all(s, socks5_greeting(offerUserPassword), Deadline(g_waitMs));
    return finish("socks5SendGreeting", fields, io == Io::Ok ? 1 : 0, io);
}

int VCALL socks5_read_greeting_reply(SocketHandle s, char*, int) {
    unsigned char reply[2];
    Io io = receive_exact(s, reinterpret_cast<char*>(reply), 2, Deadline(g_waitMs));
    JsonFields fields;
    if (io != Io::Ok) return finish("socks5ReadGreetingReply", fields, 0, io);
    fields.number("method", reply[1]);
    // 1 means that the connect request can follow at once, 2 that the username/password exchange
    // comes first. Anything else gives 0, such as 0xFF, by which the proxy accepts none of the
    // offered methods.
    int result = 0;
    if (reply[0] == 5 && reply[1] == 0x00) result = 1;
    if (reply[0] == 5 && reply[1] == 0x02) result = 2;
    return finish("socks5ReadGreetingReply", fields, result, io);
}

int VCALL socks5_send_connect(SocketHandle s, const char* nameOrNull, ServerAddress server, char*, int) {
    JsonFields fields = with_server({}, server);
    if (nameOrNull != nullptr) fields.text("name", nameOrNull);
    else fields.null("name");
    std::string request;
    // Nothing has been sent when the request cannot be built, so the socket is still at the same
    // point of the handshake.
    if (!socks5_connect_request(nameOrNull, server, request)) {
        fields.text("error", "the name is longer than 255 bytes");
        return finish("socks5SendConnect", fields, 0, Io::Ok);
    }
    Io io = send_all(s, request, Deadline(g_waitMs));
    return finish("socks5SendConnect", fields, io == Io::Ok ? 1 : 0, io);
}

int VCALL socks5_read_connect_reply(SocketHandle s, char*, int) {
    // One deadline for both reads, so that the two parts together stay within the limit of a
    // single slot call.
    Deadline deadline(g_waitMs);
    // Sized for the longest reply: four fixed bytes, a length byte, a name of 255 bytes and two
    // bytes of port, 262 in all.
    unsigned char reply[4 + 1 + 255 + 2];
    JsonFields fields;
    // Five bytes are the least that tells the full length, since the fifth holds the name length
    // when the address is a name. Even the shortest reply has seven bytes, so this never reads
    // into the tunnel.
    Io io = receive_exact(s, reinterpret_cast<char*>(reply), 5, deadline);
    if (io != Io::Ok) return finish("socks5ReadConnectReply", fields, 0, io);
    fields.number("reply", reply[1]);
    int length = socks5_reply_length(reply);
    if (reply[0] != 5 || length == 0) return finish("socks5ReadConnectReply", fields, 0, io);
    // The bound address is read whole, so that the tunnel starts clean.
    io = receive_exact(s, reinterpret_cast<char*>(reply) + 5, length - 5, deadline);
    return finish("socks5ReadConnectReply", fields, io == Io::Ok && reply[1] == 0 ? 1 : 0, io);
}

int VCALL socks5_send_auth(const char* label, SocketHandle s, ServerAddress server, char*, int) {
    // The destructor wipes this copy of the password on every return path. Only the user name goes
    // into the transcript.
    Credentials credentials;
    JsonFields fields = with_server({}, server);
    fields.text("label", label).text("user", credentials.user.c_str());
    std::string request;
    if (!socks5_auth_request(credentials.user, credentials.password, request)) {
        fields.text("error", "no user name and password of 1 to 255 bytes configured");
        return finish("socks5SendAuth", fields, 0, Io::Ok);
    }
    Io io = send_all(s, request, Deadline(g_waitMs));
    // The request contains the password in plain form, so it is wiped whether or not the sending
    // worked.
    wipe(request);
    return finish("socks5SendAuth", fields, io == Io::Ok ? 1 : 0, io);
}

int VCALL socks5_read_auth_reply(SocketHandle s, char*, int) {
    unsigned char reply[2];
    Io io = receive_exact(s, reinterpret_cast<char*>(reply), 2, Deadline(g_waitMs));
    JsonFields fields;
    if (io != Io::Ok) return finish("socks5ReadAuthReply", fields, 0, io);
    fields.number("status", reply[1]);
    return finish("socks5ReadAuthReply", fields, reply[1] == 0 ? 1 : 0, io);
}

int VCALL http_send_connect(const char* label, SocketHandle s, const char* nameOrNull, ServerAddress server, char*, int) {
    Credentials credentials;
    JsonFields fields = with_server({}, server);
    fields.text("label", label);
    if (nameOrNull != nullptr) fields.text("name", nameOrNull);
    else fields.null("name");
    // Records only whether credentials are sent, not what they are.
    fields.boolean("authorization", !credentials.user.empty());
    std::string request;
    if (!http_connect_request(nameOrNull, server, credentials.user, credentials.password, request)) {
        // A name that would end the request line or add a header is refused.
        fields.text("error", "the name cannot go into a request line");
        return finish("httpSendConnect", fields, 0, Io::Ok);
    }
    Io io = send_all(s, request, Deadline(g_waitMs));
    wipe(request);
    return finish("httpSendConnect", fields, io == Io::Ok ? 1 : 0, io);
}

int VCALL http_read_connect_reply(SocketHandle s, char*, int) {
    std::string block;
    Io io = receive_header_block(s, block, Deadline(g_waitMs));
    JsonFields fields;
    // After a failed read the block may be empty or incomplete. An unreadable status line gives -1
    // and is recorded as null, and a readable status such as 200 still gives result 0 unless the
    // header arrived whole.
    int status = http_status_code(block.substr(0, block.find('\n')));
    if (status >= 0) fields.number("status", status);
    else fields.null("status");
    int result = io == Io::Ok && status >= 200 && status <= 299 ? 1 : 0;
    return finish("httpReadConnectReply", fields, result, io);
}

// A null tag is stored as an empty string but appears as null in the transcript. The inner block
// releases the lock before the transcript is written. Registering the same client twice adds two
// entries.
int VCALL register_proxy_client(const char* tag, int clientId) {
    {
        std::lock_guard<std::mutex> lock(g_clientsLock);
        g_clients.emplace_back(tag != nullptr ? tag : "", clientId);
    }
    JsonFields fields;
    fields.text("tag", tag).number("clientId", clientId);
    return finish("registerProxyClient", fields, 1, Io::Ok);
}

// The order is part of the interface: proxy_table hands this out as a plain array of pointers, so
// the entries must stay in the order of the ProxyFunctions members.
ProxyFunctions g_functions = {
    get_proxy_settings,   socks4_send_request,     socks4_read_reply,
    socks5_send_greeting, socks5_read_greeting_reply, socks5_send_connect,
    socks5_read_connect_reply, socks5_send_auth,  socks5_read_auth_reply,
    http_send_connect,    http_read_connect_reply, register_proxy_client,
};

void put_port(std::string& out, const ServerAddress& server) {
    // Already in network order: the two bytes go out as they are stored.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&server.port);
    out.push_back(static_cast<char>(p[0]));
    out.push_back(static_cast<char>(p[1]));
}

void put_address(std::string& out, const ServerAddress& server) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&server.address);
    out.append(reinterpret_cast<const char*>(p), 4);
}

// Percent-decodes the user and password parts of a proxy address.
bool url_unescape(const std::string& in, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out.push_back(in[i]);
            continue;
        }
        if (i + 2 >= in.size() || !std::isxdigit(static_cast<unsigned char>(in[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(in[i + 2])))
            return false;
        // Both characters were checked to be hex digits, so stoi cannot throw. The index moves on
        // by two here and by one more in the loop header.
        out.push_back(static_cast<char>(std::stoi(in.substr(i + 1, 2), nullptr, 16)));
        i += 2;
    }
    return true;
}

}  // namespace

// ---- Messages ----

std::string server_text(const ServerAddress& server) {
    const unsigned char* a = reinterpret_cast<const unsigned char*>(&server.address);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&server.port);
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", a[0], a[1], a[2], a[3], (p[0] << 8) | p[1]);
    return text;
}

std::string socks4_request(const ServerAddress& server, const std::string& userId) {
    std::string out = {4, 1};
    put_port(out, server);
    put_address(out, server);
    out += userId;
    out.push_back('\0');
    return out;
}

// Version, number of methods, then the methods: 0 is no authentication and 2 is username/password.
// The braces build the string from single bytes; a C string would end at the zero.
std::string socks5_greeting(bool offerUserPassword) {
    if (offerUserPassword) return std::string{5, 2, 0, 2};
    return std::string{5, 1, 0};
}

bool socks5_auth_request(const std::string& user, const std::string& password, std::string& out) {
    // Each length has to fit into one byte, and empty values are refused. `out` is left unchanged
    // in that case. "me" with "pw" gives 01 02 6D 65 02 70 77.
    if (user.empty() || user.size() > 255 || password.empty() || password.size() > 255) return false;
    out = {1};
    out.push_back(static_cast<char>(user.size()));
    out += user;
    out.push_back(static_cast<char>(password.size()));
    out += password;
    return true;
}

// A given name is sent for the proxy to resolve, and only the port of `server` is used then. A
// null or empty name sends the IPv4 address instead. A nine-byte name makes 4 + 1 + 9 + 2 = 16
// bytes, the address form 10.
bool socks5_connect_request(const char* name, const ServerAddress& server, std::string& out) {
    out = {5, 1, 0};
    if (name != nullptr && *name != '\0') {
        std::size_t length = std::strlen(name);
        if (length > 255) return false;
        out.push_back(3);
        out.push_back(static_cast<char>(length));
        out.append(name, length);
    } else {
        out.push_back(1);
        put_address(out, server);
    }
    put_port(out, server);
    return true;
}

// Returns the length of the whole reply, the five bytes already read included: 10 for IPv4, 22 for
// IPv6, and 16 for a nine-byte name. An unknown address type gives 0, since its end cannot be
// found.
int socks5_reply_length(const unsigned char head[5]) {
    switch (head[3]) {
    case 1: return 4 + 4 + 2;
    case 3: return 4 + 1 + head[4] + 2;
    case 4: return 4 + 16 + 2;
    default: return 0;
    }
}

// Blanks, control characters and the listed delimiters could end the host part or start a new
// header line. Colons are let through because IPv6 literals need them.
bool http_host_acceptable(const char* name) {
    if (name == nullptr || *name == '\0') return false;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p) {
        if (*p <= 0x20 || *p == 0x7F) return false;
        if (std::strchr("/?#@\"<>\\", *p) != nullptr) return false;
    }
    return true;
}

bool http_connect_request(const char* name, const ServerAddress& server, const std::string& user,
                          const std::string& password, std::string& out) {
    std::string target = server_text(server);
    // Unlike in the SOCKS5 request, an empty name is refused here; only a null pointer selects the
    // address.
    if (name != nullptr) {
        if (!http_host_acceptable(name)) return false;
        std::string host = name;
        // A bare IPv6 literal needs its brackets before the port.
        if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
        target = host + target.substr(target.rfind(':'));
    }
    out = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
    if (!user.empty()) {
        std::string credentials = user + ":" + password;
        out += "Proxy-Authorization: Basic " + base64_encode(credentials) + "\r\n";
        wipe(credentials);
    }
    // The empty line ends the header block; without it the proxy would go on waiting for more
    // headers.
    out += "\r\n";
    return true;
}

int http_status_code(const std::string& statusLine) {
    if (statusLine.compare(0, 5, "HTTP/") != 0) return -1;
    std::size_t blank = statusLine.find(' ');
    // There must be room for three digits after the first blank. In "HTTP/1.1 200 OK" the blank is
    // at index 8, and the digits are at 9 to 11.
    if (blank == std::string::npos || blank + 4 > statusLine.size()) return -1;
    int code = 0;
    for (std::size_t i = blank + 1; i < blank + 4; ++i) {
        if (statusLine[i] < '0' || statusLine[i] > '9') return -1;
        code = code * 10 + (statusLine[i] - '0');
    }
    // The character after the digits must end the number, so "2000" is refused and not read as
    // 200. A line that stops right after the digits is accepted.
    if (blank + 4 < statusLine.size() && statusLine[blank + 4] != ' ' && statusLine[blank + 4] != '\r' &&
        statusLine[blank + 4] != '\n')
        return -1;
    return code;
}

// Three bytes form a 24-bit number that is cut into four groups of six bits. "Man" gives "TWFu";
// the remainders "Ma" and "M" give "TWE=" and "TQ==", filled up to four characters.
std::string base64_encode(const std::string& bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
        out += {digits[v >> 18], digits[(v >> 12) & 63], digits[(v >> 6) & 63], digits[v & 63]};
    }
    if (i + 1 == bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += {digits[v >> 18], digits[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += {digits[v >> 18], digits[(v >> 12) & 63], digits[(v >> 6) & 63], '='};
    }
    return out;
}

void proxy_table_set_wait(unsigned milliseconds) {
    g_waitMs = milliseconds;
}

// Returns a copy, so the caller can go through it without the lock while plug-ins go on
// registering.
std::vector<std::pair<std::string, int>> registered_proxy_clients() {
    std::lock_guard<std::mutex> lock(g_clientsLock);
    return g_clients;
}

// ---- Configuration ----

bool parse_proxy_url(const std::string& url, ProxyConfig& config, std::string& error) {
    static const struct { const char* scheme; int type; const char* defaultPort; } kSchemes[] = {
        {"socks4://", kProxySocks4, "1080"},
        {"socks5://", kProxySocks5, "1080"},
        {"http://", kProxyHttp, "8080"},
    };
    // Everything is collected in `parsed` first, so a bad address leaves the caller's
    // configuration as it was.
    ProxyConfig parsed;
    std::string rest;
    const char* defaultPort = nullptr;
    for (const auto& s : kSchemes) {
        std::size_t n = std::strlen(s.scheme);
        // The scheme is compared without regard to case, and its default port is remembered for an
        // address that names none.
        if (url.size() >= n && _strnicmp(url.c_str(), s.scheme, n) == 0) {
            parsed.type = s.type;
            defaultPort = s.defaultPort;
            rest = url.substr(n);
        }
    }
    if (parsed.type == 0) {
        error = "the proxy address must start with socks4://, socks5:// or http://";
        return false;
    }
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    // The last "@" separates the credentials from the host, so an unescaped one in the password
    // does no harm. Within the credentials the first colon counts, so the password may contain
    // more of them.
    std::size_t at = rest.rfind('@');
    if (at != std::string::npos) {
        std::string credentials = rest.substr(0, at);
        rest = rest.substr(at + 1);
        std::size_t colon = credentials.find(':');
        std::string user = credentials.substr(0, colon);
        std::string password = colon == std::string::npos ? "" : credentials.substr(colon + 1);
        // Decoding comes after the splitting, so an escaped colon or "@" in a name cannot be
        // mistaken for a separator.
        bool decoded = url_unescape(user, parsed.user) && url_unescape(password, parsed.password);
        wipe(credentials);
        wipe(password);
        if (!decoded || parsed.user.empty()) {
            error = "the proxy user name is missing or badly escaped";
            return false;
        }
    }
    // The last colon starts the port, unless the host is in brackets. For "[::1]:1081" the host is
    // "::1", and the colon is looked for only right after the bracket.
    std::size_t colon = rest.rfind(':');
    if (!rest.empty() && rest.front() == '[') {
        std::size_t close = rest.find(']');
        if (close == std::string::npos) {
            error = "unclosed bracket in the proxy host";
            return false;
        }
        parsed.host = rest.substr(1, close - 1);
        colon = rest.size() > close + 1 && rest[close + 1] == ':' ? close + 1 : std::string::npos;
    } else {
        parsed.host = rest.substr(0, colon);
    }
    parsed.port = colon == std::string::npos ? defaultPort : rest.substr(colon + 1);
    if (parsed.host.empty() || !http_host_acceptable(parsed.host.c_str())) {
        error = "the proxy host is missing or not a host name";
        return false;
    }
    // Checking for one to five digits first means that stoi below can neither throw nor overflow;
    // the largest value it can meet is 99999.
    bool digits = !parsed.port.empty() && parsed.port.size() <= 5 &&
                  parsed.port.find_first_not_of("0123456789") == std::string::npos;
    if (!digits || std::stoi(parsed.port) < 1 || std::stoi(parsed.port) > 65535) {
        error = "the proxy port must be a number from 1 to 65535";
        return false;
    }
    parsed.enabled = true;
    // The address says nothing about this setting, so the caller's value is carried over before
    // `config` is replaced.
    parsed.remoteNames = config.remoteNames;
    wipe(config.password);
    config = parsed;
    return true;
}

void proxy_table_configure(const ProxyConfig& config) {
    std::lock_guard<std::mutex> lock(g_configLock);
    // The old password is wiped before the assignment, which could otherwise release its buffer or
    // overwrite only part of it.
    wipe(g_config.password);
    g_config = config;
}

void** proxy_table() {
    return reinterpret_cast<void**>(&g_functions);
}
