// The socket calls under the connection engine and the plain transport:
// create, connect, send, receive, close, the one wait over many sockets and
// the worker's doorbell, and name resolution. The protocols never call these:
// their bytes go through the connection's transport (transport.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "frame/host/host_records.h"

bool net_startup();      // the socket library, version 2.0
void net_cleanup();      // releases one start-up made by net_startup, if any
void net_release_all();  // releases every start-up still held (at "unload")

// A socket address of either family (IPv4 or IPv6), as the system's connect
// takes it. The host's proxy records (ServerAddress) carry IPv4 only; this
// one is for direct routes.
struct NetAddress {
    int length = 0;  // 0: no address
    alignas(4) std::uint8_t bytes[28] = {};
    bool empty() const { return length == 0; }
};
constexpr int kFamilyIPv4 = 2;   // AF_INET
constexpr int kFamilyIPv6 = 23;  // AF_INET6 on Windows

SocketHandle net_socket();                                 // IPv4 stream; kInvalidSocket on failure
SocketHandle net_socket_for(const NetAddress& to);         // a stream of `to`'s family
int net_connect_to(SocketHandle s, const NetAddress& to);  // 0, or -1 (see net_last_error)
bool net_set_blocking(SocketHandle s, bool blocking);
int net_connect(SocketHandle s, const ServerAddress& to);  // 0, or -1 (see net_last_error)
int net_send(SocketHandle s, const char* bytes, int length);
int net_recv(SocketHandle s, char* buffer, int size);  // >0 bytes, 0 closed, -1 error
int net_peek(SocketHandle s, char* buffer, int size);  // like net_recv, leaving the bytes queued
int net_available(SocketHandle s);                     // bytes readable now, -1 on error
void net_close(SocketHandle s);                        // shut down both ways, close
int net_last_error();
void net_set_last_error(int code);

constexpr int kWouldBlock = 10035;        // WSAEWOULDBLOCK
constexpr int kInterrupted = 10004;       // WSAEINTR
constexpr int kNotSupported = 10045;      // WSAEOPNOTSUPP: a proxy type we cannot speak
constexpr int kHostNotFound = 11001;      // WSAHOST_NOT_FOUND
constexpr int kNotEnoughSockets = 10055;  // WSAENOBUFS: no socket could be made

enum class PollResult { Failed, TimedOut, Writable, Exception, Readable };
// One select on one socket: write and exception sets while connecting,
// the read set once connected. On Failed, net_last_error tells why.
PollResult net_poll(SocketHandle s, bool connecting, int timeoutMs);

// The error a socket holds (SO_ERROR): why a non-blocking connect failed.
int net_socket_error(SocketHandle s);

// Bounds every blocking receive and send on `s`: the host's proxy functions
// read and write the socket in blocking mode.
void net_bound_blocking_waits(SocketHandle s, int limitMs);

// A socket set of any size for one select: the system's fd_set is fixed at 64
// entries, but its layout (a count, then the sockets) allows a longer array.
class SocketSet {
public:
    SocketSet() { clear(); }
    void clear();
    void add(SocketHandle s);
    bool empty() const { return count() == 0; }
    // After net_select: whether `s` was reported.
    bool contains(SocketHandle s) const;
    void* native() { return storage_.data(); }
    void sort_reported();

private:
    std::size_t count() const { return static_cast<std::size_t>(storage_[0] & 0xFFFFFFFFu); }
    std::vector<std::uintptr_t> storage_;  // [0] holds the count
};

// One select over the three sets; `timeoutMs` < 0 waits without a bound.
// The number of reported sockets, 0 on time-out, -1 on failure (see
// net_last_error). Afterwards each set holds what it reported.
int net_select(SocketSet& read, SocketSet& write, SocketSet& except, long long timeoutMs);

// A wait on a few sockets' readability through their own network events,
// which costs less than select under Wine: the wait is one call into the Wine
// server and tells which socket it ended on, where select's poll is two
// calls when a socket is ready at once and five when it has to wait.
//
// net_watch_reads gives `s` its event, associated for reading and closing
// (WSAEventSelect) before anything can arrive, which also makes the socket
// non-blocking for good (so only a direct route's socket is watched); the
// event is kept until net_close, which keeps it for the next socket. False
// when no event could be had. The event tells only what arrives after it
// was last waited on: a socket whose last report was not followed by a
// receive from it (bytes still held in an inbox) must wait in select.
bool net_watch_reads(SocketHandle s);
// Afterwards `read` holds the one socket the wait ended on (data or a close
// to receive; another one ready ends the next wait at once); the order is
// turned by `rotation` (the pass's number), so that no socket hides
// another. 1, 0 on time-out, -1 when a socket has no event (nothing waited:
// select instead). At most kMostReadEvents sockets.
constexpr std::size_t kMostReadEvents = 8;
int net_wait_readable(const std::vector<SocketHandle>& sockets, std::size_t rotation, SocketSet& read,
                      long long timeoutMs);
// After a report of `s` from net_wait_readable has been served. Windows
// signals a peer's close once, and with the bytes before it when they came
// together, so a receive that took the bytes and not the close would leave
// the close untold until a time limit: a wait that has gone 50 ms asks each
// socket served since its last ask whether a close came (a server that
// answers sooner costs no ask), and a close seen makes every later wait
// report the socket at once.
void net_note_served(SocketHandle s);
// Closes the events kept for later sockets (the engine's end).
void net_release_read_events();

// The worker's doorbell: a loopback datagram socket that any thread rings by
// sending it a byte, so that a wait in select ends at once. A ring while one
// is still unanswered sends nothing (each send, and each receive of the
// drain, is a call into the Wine server): `rung` says one is on its way.
struct Doorbell {
    SocketHandle sock = kInvalidSocket;
    ServerAddress address{};
    std::atomic<bool> rung{false};
};
bool net_doorbell_open(Doorbell& bell);
void net_doorbell_ring(Doorbell& bell);
// Takes the ring that came, after clearing `rung`: a ring from then on
// sends again, so none made after the drain is lost. Call it before looking
// at what the ring was for.
void net_doorbell_drain(Doorbell& bell);
void net_doorbell_close(Doorbell& bell);

// IPv4 addresses of `name` in network order, in the order returned; empty
// when it does not resolve.
std::vector<std::uint32_t> net_resolve(const char* name);

// The addresses of `name` of both families, in the order the system gives
// them, each with `port` (host order); empty when it does not resolve. May
// wait on the network: the engine calls it on the resolver's threads only.
std::vector<NetAddress> net_resolve_any(const char* name, std::uint16_t port);

// `text` as a numeric address of either family ("192.0.2.1", "::1"), with
// `port`; false when it is not one. Never waits.
bool net_parse_numeric(const char* text, std::uint16_t port, NetAddress& address);

// The family of `address` (kFamilyIPv4, kFamilyIPv6, 0 for none).
int net_family(const NetAddress& address);
// An IPv4 address as the host's proxy record; false for any other family.
bool net_ipv4_record(const NetAddress& address, ServerAddress& record);
// The host's record as an address.
NetAddress net_address_of(const ServerAddress& record);

// A dotted IPv4 address in network order; false when `text` is not one.
bool net_parse_ipv4(const char* text, std::uint32_t& address);

// An IPv4 socket address; `port` in host order.
ServerAddress make_server_address(std::uint32_t addressNetworkOrder, std::uint16_t port);
