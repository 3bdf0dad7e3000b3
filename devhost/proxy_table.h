// The bytes of the development host's proxy handshakes, built apart from the
// socket work so that each message can be checked on its own. The slots
// themselves are reached through proxy_table() in tables.h.
#pragma once

#include <string>
#include <vector>

#include "../frame/host_records.h"

// "a.b.c.d:port" of an IPv4 socket address.
std::string server_text(const ServerAddress& server);

// SOCKS4 CONNECT to the IPv4 address of `server`, with `userId` (may be empty).
std::string socks4_request(const ServerAddress& server, const std::string& userId);

// SOCKS5 method offer: "no authentication", plus "username/password" when asked.
std::string socks5_greeting(bool offerUserPassword);

// RFC 1929 username/password request. False when a part is empty or too long.
bool socks5_auth_request(const std::string& user, const std::string& password, std::string& out);

// SOCKS5 CONNECT by host name when `name` is given and not empty, else by the
// IPv4 address of `server`. False when the name is longer than 255 bytes.
bool socks5_connect_request(const char* name, const ServerAddress& server, std::string& out);

// Length of the SOCKS5 reply whose first five bytes are `head`, or 0 when its
// address type is unknown.
int socks5_reply_length(const unsigned char head[5]);

// A host name that can go into an HTTP request line: no blanks, no control
// bytes, nothing that would end the line or start another header.
bool http_host_acceptable(const char* name);

// "CONNECT host:port HTTP/1.1" with its Host header and, when `user` is not
// empty, Proxy-Authorization: Basic. False when the name is not acceptable.
bool http_connect_request(const char* name, const ServerAddress& server, const std::string& user,
                          const std::string& password, std::string& out);

// The status code of an HTTP status line ("HTTP/1.1 200 ..."), or -1.
int http_status_code(const std::string& statusLine);

std::string base64_encode(const std::string& bytes);

// How long one slot call may wait for its proxy in all (10 s unless set).
void proxy_table_set_wait(unsigned milliseconds);

// The (tag, client id) pairs registered so far, in order.
std::vector<std::pair<std::string, int>> registered_proxy_clients();
