// The byte transport under every connection: connect, send, receive, close,
// plus the polling and name resolution the worker loops need. One small seam,
// so that another transport (TLS) can slide under the protocols later.
#pragma once

#include <cstdint>
#include <vector>

#include "host_records.h"

bool net_startup();   // the socket library, version 2.0
void net_cleanup();   // releases one start-up made by net_startup, if any
void net_release_all();  // releases every start-up still held (at "unload")

SocketHandle net_socket();                          // IPv4 stream; kInvalidSocket on failure
bool net_set_blocking(SocketHandle s, bool blocking);
int net_connect(SocketHandle s, const ServerAddress& to);  // 0, or -1 (see net_last_error)
int net_send(SocketHandle s, const char* bytes, int length);
int net_recv(SocketHandle s, char* buffer, int size);      // >0 bytes, 0 closed, -1 error
int net_peek(SocketHandle s, char* buffer, int size);      // like net_recv, leaving the bytes queued
int net_available(SocketHandle s);                          // bytes readable now, -1 on error
void net_close(SocketHandle s);                             // shut down both ways, close
int net_last_error();
void net_set_last_error(int code);

constexpr int kWouldBlock = 10035;  // WSAEWOULDBLOCK
constexpr int kInterrupted = 10004; // WSAEINTR
constexpr int kNotSupported = 10045; // WSAEOPNOTSUPP: a proxy type we cannot speak
constexpr int kHostNotFound = 11001; // WSAHOST_NOT_FOUND

enum class PollResult { Failed, TimedOut, Writable, Exception, Readable };
// One select on one socket: write and exception sets while connecting,
// the read set once connected. On Failed, net_last_error tells why.
PollResult net_poll(SocketHandle s, bool connecting, int timeoutMs);

// IPv4 addresses of `name` in network order, in the order returned; empty
// when it does not resolve.
std::vector<std::uint32_t> net_resolve(const char* name);

// An IPv4 socket address; `port` in host order.
ServerAddress make_server_address(std::uint32_t addressNetworkOrder, std::uint16_t port);
