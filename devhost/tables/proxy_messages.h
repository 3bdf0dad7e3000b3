// The bytes of the development host's proxy handshakes, apart from the
// socket work: the requests it sends and the judgement of the replies it
// reads. Pure: no <windows.h>, so each message is tested natively under the
// sanitizers and the reply parsing is fuzzed.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "frame/host/host_records.h"

// Overwrites a buffer that held a credential before it is released.
void wipe_secret(std::string& secret);

// A text that may go into a proxy request: no CR, LF or NUL, which would
// end a line, add a header or cut a field short on the proxy's side.
bool wire_text_acceptable(std::string_view text);

// "a.b.c.d:port" of an IPv4 socket address.
std::string server_text(const ServerAddress& server);

// SOCKS4 CONNECT to the IPv4 address of `server`, with `userId` (may be
// empty). False when the user id is not a wire text.
bool socks4_request(const ServerAddress& server, const std::string& userId, std::string& out);

// SOCKS5 method offer: "no authentication", plus "username/password" when asked.
std::string socks5_greeting(bool offerUserPassword);

// RFC 1929 username/password request. False when a part is empty, too long
// or not a wire text.
bool socks5_auth_request(const std::string& user, const std::string& password, std::string& out);

// SOCKS5 CONNECT by host name when `name` is given and not empty, else by the
// IPv4 address of `server`. False when the name is longer than 255 bytes or
// not a wire text.
bool socks5_connect_request(const char* name, const ServerAddress& server, std::string& out);

// A host name that can go into an HTTP request line: no blanks, no control
// bytes, nothing that would end the line or start another header.
bool http_host_acceptable(const char* name);

// "CONNECT host:port HTTP/1.1" with its Host header and, when `user` is not
// empty, Proxy-Authorization: Basic. False when the name is not acceptable
// or the user name or password is not a wire text.
bool http_connect_request(const char* name, const ServerAddress& server, const std::string& user,
                          const std::string& password, std::string& out);

std::string base64_encode(const std::string& bytes);

// ---- Replies ----

// The SOCKS4 reply's 8 bytes: 1 when the proxy granted the request, else 0.
int socks4_reply_result(const unsigned char reply[8]);

// The SOCKS5 method choice's 2 bytes: 1 "no authentication", 2
// "username/password", 0 anything else.
int socks5_greeting_reply_result(const unsigned char reply[2]);

// The RFC 1929 status reply's 2 bytes: 1 when the credentials were taken.
int socks5_auth_reply_result(const unsigned char reply[2]);

// Length of the SOCKS5 reply whose first five bytes are `head`, or 0 when it
// is no SOCKS5 reply or its address type is unknown.
int socks5_reply_length(const unsigned char head[5]);

// The whole SOCKS5 connect reply (socks5_reply_length bytes): 1 when granted.
int socks5_connect_reply_result(const unsigned char* reply, std::size_t length);

// Where the HTTP reply's header block in `text` ends (just past its empty
// line, CR LF or bare LF), looking from `from` on, or npos.
std::size_t http_header_block_end(std::string_view text, std::size_t from);

// The status code of an HTTP status line ("HTTP/1.1 200 ..."), or -1.
int http_status_code(std::string_view statusLine);

// The status of a whole HTTP reply header block (-1 when it has no status
// line) and whether it opens the tunnel (a 2xx status).
struct HttpConnectReply {
    int status = -1;
    bool granted = false;
};
HttpConnectReply http_connect_reply(std::string_view headerBlock);
