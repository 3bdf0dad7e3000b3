/*
 * Passes the program's socket handles and address records to Winsock and turns the results into
 * the plain values its callers test. A caller runs net_startup first, then makes a socket,
 * connects, sends and receives. The reason for a failed call has to be read with net_last_error on
 * the same thread, before another Winsock call replaces it. The calls share one piece of state,
 * g_startups, an atomic counter that pairs start-ups with releases.
 */
#include "socket_io.h"

#include <winsock2.h>

#include <atomic>
#include <cstring>

namespace {

// How many start-ups this library made and has not released: the library is
// released exactly as often as it was started, never more.
std::atomic<int> g_startups{0};

SOCKET as_socket(SocketHandle s) { return static_cast<SOCKET>(s); }

// The assertion checks the size only; the cast also needs the record's fields in the order of
// sockaddr_in.
const sockaddr* as_sockaddr(const ServerAddress& address) {
    static_assert(sizeof(ServerAddress) == sizeof(sockaddr_in));
    return reinterpret_cast<const sockaddr*>(&address);
}

}  // namespace

bool net_startup() {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 0), &data) != 0) return false;
    ++g_startups;
    return true;
}

void net_cleanup() {
    int held = g_startups.load();
    // A failed exchange reloads `held`: with one start-up left and two threads here, one takes it
    // from 1 to 0 and releases, the other sees 0 and leaves.
    while (held > 0) {
        if (g_startups.compare_exchange_weak(held, held - 1)) {
            WSACleanup();
            return;
        }
    }
}

void net_release_all() {
    while (g_startups.load() > 0) net_cleanup();
}

SocketHandle net_socket() {
    const SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    return s == INVALID_SOCKET ? kInvalidSocket : static_cast<SocketHandle>(s);
}

bool net_set_blocking(SocketHandle s, bool blocking) {
    u_long nonBlocking = blocking ? 0 : 1;
    return ioctlsocket(as_socket(s), FIONBIO, &nonBlocking) == 0;
}

int net_connect(SocketHandle s, const ServerAddress& to) {
    return connect(as_socket(s), as_sockaddr(to), sizeof(sockaddr_in)) == 0 ? 0 : -1;
}

int net_send(SocketHandle s, const char* bytes, int length) {
    return send(as_socket(s), bytes, length, 0);
}

int net_recv(SocketHandle s, char* buffer, int size) {
    const int n = recv(as_socket(s), buffer, size, 0);
    return n < 0 ? -1 : n;
}

int net_peek(SocketHandle s, char* buffer, int size) {
    const int n = recv(as_socket(s), buffer, size, MSG_PEEK);
    return n < 0 ? -1 : n;
}

int net_available(SocketHandle s) {
    u_long pending = 0;
    if (ioctlsocket(as_socket(s), FIONREAD, &pending) != 0) return -1;
    return static_cast<int>(pending);
}

void net_close(SocketHandle s) {
    if (s == kInvalidSocket) return;
    // Fails on a socket that never connected; the result is ignored so that the handle is closed
    // anyway.
    shutdown(as_socket(s), SD_BOTH);
    closesocket(as_socket(s));
}

int net_last_error() { return WSAGetLastError(); }

void net_set_last_error(int code) { WSASetLastError(code); }

PollResult net_poll(SocketHandle s, bool connecting, int timeoutMs) {
    fd_set readSet, writeSet, exceptSet;
    FD_ZERO(&readSet);
    FD_ZERO(&writeSet);
    FD_ZERO(&exceptSet);
    if (connecting) {
        FD_SET(as_socket(s), &writeSet);
        FD_SET(as_socket(s), &exceptSet);
    } else {
        FD_SET(as_socket(s), &readSet);
    }
    // A negative limit becomes 0, a look without waiting; 1500 ms becomes 1 s and 500000
    // microseconds.
    if (timeoutMs < 0) timeoutMs = 0;
    timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    const int n = select(64, &readSet, &writeSet, &exceptSet, &timeout);
    if (n < 0) return PollResult::Failed;
    if (n == 0) return PollResult::TimedOut;
    // Winsock reports a failed connect in this set, so it is tested before the sets that mean
    // success.
    if (FD_ISSET(as_socket(s), &exceptSet)) return PollResult::Exception;
    if (FD_ISSET(as_socket(s), &writeSet)) return PollResult::Writable;
    if (FD_ISSET(as_socket(s), &readSet)) return PollResult::Readable;
    return PollResult::TimedOut;
}

std::vector<std::uint32_t> net_resolve(const char* name) {
    std::vector<std::uint32_t> addresses;
    if (name == nullptr || *name == '\0') return addresses;
    // The result lives in Winsock's per-thread storage, which the next lookup may overwrite, so
    // the addresses are copied out and nothing is freed.
    const hostent* host = gethostbyname(name);
    if (host == nullptr || host->h_addrtype != AF_INET || host->h_length != 4) return addresses;
    for (char** entry = host->h_addr_list; *entry != nullptr; ++entry) {
        std::uint32_t address;
        std::memcpy(&address, *entry, sizeof address);
        addresses.push_back(address);
    }
    return addresses;
}

ServerAddress make_server_address(std::uint32_t addressNetworkOrder, std::uint16_t port) {
    ServerAddress address{};
    address.family = AF_INET;
    address.port = htons(port);
    address.address = addressNetworkOrder;
    return address;
}
