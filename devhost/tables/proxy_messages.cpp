/*
 * Builds the requests for SOCKS4, SOCKS5 and HTTP CONNECT and turns the replies into small result
 * codes, keeping no state between calls. In a SOCKS5 exchange the greeting comes first, a result
 * of 2 for its reply calls for the auth request, and the connect request follows. The first five
 * bytes of the connect reply give its full length, which is needed before the reply can be judged.
 * When a builder returns false, its output is not a usable message.
 */
#include "tables/proxy_messages.h"

#include <cstdio>
#include <cstring>

namespace {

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

}  // namespace

void wipe_secret(std::string& secret) {
    // Through a volatile pointer, so the stores are not left out as dead.
    volatile char* bytes = secret.data();
    // Has to run before clear(), which resets the size this loop counts by and need not erase the
    // bytes.
    for (std::size_t i = 0; i < secret.size(); ++i) bytes[i] = 0;
    secret.clear();
}

bool wire_text_acceptable(std::string_view text) {
    // The explicit length 3 keeps the NUL in the searched set; without it the view would end
    // before the NUL.
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string server_text(const ServerAddress& server) {
    const unsigned char* a = reinterpret_cast<const unsigned char*>(&server.address);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&server.port);
    char text[32];
    // The high byte of the port is stored first: bytes 4 and 56 give 4 * 256 + 56 = 1080. The
    // longest text has 21 characters, so it fits.
    std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", a[0], a[1], a[2], a[3], (p[0] << 8) | p[1]);
    return text;
}

bool socks4_request(const ServerAddress& server, const std::string& userId, std::string& out) {
    if (!wire_text_acceptable(userId)) return false;
    // Version 4, command 1 (CONNECT). SOCKS4 puts the port before the address, the reverse of
    // SOCKS5. The NUL ends the user id even when that is empty, so the shortest request is 9
    // bytes.
    out = {4, 1};
    put_port(out, server);
    put_address(out, server);
    out += userId;
    out.push_back('\0');
    return true;
}

std::string socks5_greeting(bool offerUserPassword) {
    // Version, number of methods, then the methods themselves: 0 is no authentication, 2 is
    // username/password.
    if (offerUserPassword) return std::string{5, 2, 0, 2};
    return std::string{5, 1, 0};
}

bool socks5_auth_request(const std::string& user, const std::string& password, std::string& out) {
    // Each length travels in a single byte, hence the limit of 255.
    if (user.empty() || user.size() > 255 || password.empty() || password.size() > 255) return false;
    if (!wire_text_acceptable(user) || !wire_text_acceptable(password)) return false;
    // This is the version of the username/password exchange, not the SOCKS version 5.
    out = {1};
    out.push_back(static_cast<char>(user.size()));
    out += user;
    out.push_back(static_cast<char>(password.size()));
    out += password;
    return true;
}

bool socks5_connect_request(const char* name, const ServerAddress& server, std::string& out) {
    // Version, CONNECT, reserved byte; the address type follows. The name "host" goes out as 3, 4
    // and its four letters, then the port.
    out = {5, 1, 0};
    if (name != nullptr && *name != '\0') {
        std::size_t length = std::strlen(name);
        if (length > 255 || !wire_text_acceptable(std::string_view(name, length))) return false;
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

bool http_host_acceptable(const char* name) {
    if (name == nullptr || *name == '\0') return false;
    // Read as unsigned, so bytes from 0x80 up pass; as negative chars they would fail the
    // comparison with 0x20.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p != 0; ++p) {
        if (*p <= 0x20 || *p == 0x7F) return false;
        if (std::strchr("/?#@\"<>\\", *p) != nullptr) return false;
    }
    return true;
}

bool http_connect_request(const char* name, const ServerAddress& server, const std::string& user,
                          const std::string& password, std::string& out) {
    if (!wire_text_acceptable(user) || !wire_text_acceptable(password)) return false;
    std::string target = server_text(server);
    // Null means connecting by the numeric address, while an empty name is refused, unlike in
    // socks5_connect_request.
    if (name != nullptr) {
        if (!http_host_acceptable(name)) return false;
        std::string host = name;
        // A bare IPv6 literal needs its brackets before the port.
        if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
        // Only the ":port" end of the numeric text is kept: "::1" with port 443 becomes
        // "[::1]:443".
        target = host + target.substr(target.rfind(':'));
    }
    out = "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\n";
    // With an empty user the password is ignored and no credentials are sent.
    if (!user.empty()) {
        std::string credentials = user + ":" + password;
        out += "Proxy-Authorization: Basic " + base64_encode(credentials) + "\r\n";
        wipe_secret(credentials);
    }
    out += "\r\n";
    return true;
}

std::string base64_encode(const std::string& bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Three bytes make one 24-bit number, cut into four 6-bit digits: "Man" gives "TWFu". The top
    // digit needs no mask, as nothing lies above bit 23.
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
        out += {digits[v >> 18], digits[(v >> 12) & 63], digits[(v >> 6) & 63], digits[v & 63]};
    }
    // One byte left gives two digits and two pads ("M" is "TQ=="); two bytes left give three
    // digits and one pad ("Ma" is "TWE="). Empty input gives an empty string.
    if (i + 1 == bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += {digits[v >> 18], digits[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += {digits[v >> 18], digits[(v >> 12) & 63], digits[(v >> 6) & 63], '='};
    }
    return out;
}

// ---- Replies ----

int socks4_reply_result(const unsigned char reply[8]) { return reply[1] == 0x5A ? 1 : 0; }

int socks5_greeting_reply_result(const unsigned char reply[2]) {
    if (reply[0] == 5 && reply[1] == 0x00) return 1;
    if (reply[0] == 5 && reply[1] == 0x02) return 2;
    return 0;
}

int socks5_auth_reply_result(const unsigned char reply[2]) { return reply[1] == 0 ? 1 : 0; }

int socks5_reply_length(const unsigned char head[5]) {
    if (head[0] != 5) return 0;
    switch (head[3]) {
    case 1: return 4 + 4 + 2;
    // A name is preceded by its own length, the fifth byte, which is why five bytes are needed
    // here: a 9-byte name gives 4 + 1 + 9 + 2 = 16. Even an empty name makes 7, so reading five
    // bytes first never runs past the reply.
    case 3: return 4 + 1 + head[4] + 2;
    case 4: return 4 + 16 + 2;
    default: return 0;
    }
}

int socks5_connect_reply_result(const unsigned char* reply, std::size_t length) {
    // The size test must precede the call, which reads up to the fifth byte.
    if (length < 5 || socks5_reply_length(reply) != static_cast<int>(length)) return 0;
    return reply[1] == 0 ? 1 : 0;
}

std::size_t http_header_block_end(std::string_view text, std::size_t from) {
    for (std::size_t i = from; i < text.size(); ++i) {
        // An empty line shows as a line feed followed by another, with or without a CR between. A
        // search resumed after more data arrives must start at least two bytes before the old end,
        // since the text may have stopped after LF CR.
        if (text[i] != '\n') continue;
        if (i + 1 < text.size() && text[i + 1] == '\n') return i + 2;
        if (i + 2 < text.size() && text[i + 1] == '\r' && text[i + 2] == '\n') return i + 3;
    }
    return std::string_view::npos;
}

int http_status_code(std::string_view statusLine) {
    if (statusLine.compare(0, 5, "HTTP/") != 0) return -1;
    std::size_t blank = statusLine.find(' ');
    // All three digits must be present before the loop indexes them.
    if (blank == std::string_view::npos || blank + 4 > statusLine.size()) return -1;
    int code = 0;
    for (std::size_t i = blank + 1; i < blank + 4; ++i) {
        if (statusLine[i] < '0' || statusLine[i] > '9') return -1;
        code = code * 10 + (statusLine[i] - '0');
    }
    // The code must end after three digits, so "2000" is refused rather than read as 200.
    if (blank + 4 < statusLine.size() && statusLine[blank + 4] != ' ' && statusLine[blank + 4] != '\r' &&
        statusLine[blank + 4] != '\n')
        return -1;
    return code;
}

HttpConnectReply http_connect_reply(std::string_view headerBlock) {
    HttpConnectReply reply;
    // Without a line feed, find gives npos and substr takes the whole block. A status of -1 falls
    // outside the 2xx range, so a malformed line is never granted.
    reply.status = http_status_code(headerBlock.substr(0, headerBlock.find('\n')));
    reply.granted = reply.status >= 200 && reply.status <= 299;
    return reply;
}
