#include "frame/socket/socket_io.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

namespace {

// How many start-ups this library made and has not released: the library is
// released exactly as often as it was started, never more.
std::atomic<int> g_startups{0};

SOCKET as_socket(SocketHandle s) { return static_cast<SOCKET>(s); }

const sockaddr* as_sockaddr(const ServerAddress& address) {
    // The cast reads the record in place, so ServerAddress must keep the size and field order of
    // sockaddr_in.
    static_assert(sizeof(ServerAddress) == sizeof(sockaddr_in));
    return reinterpret_cast<const sockaddr*>(&address);
}

}  // namespace

bool net_startup() {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 0), &data) != 0) return false;
    // Counted only on success, since a failed WSAStartup must not be matched by a WSACleanup.
    ++g_startups;
    return true;
}

void net_cleanup() {
    int held = g_startups.load();
    while (held > 0) {
        // The exchange claims one start-up before releasing it. When two threads meet at a count
        // of 1, one brings it to 0 and cleans up; the other reloads 0 into `held` and leaves.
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

SocketHandle net_socket_for(const NetAddress& to) {
    const SOCKET s = socket(net_family(to), SOCK_STREAM, 0);
    return s == INVALID_SOCKET ? kInvalidSocket : static_cast<SocketHandle>(s);
}

// On a non-blocking socket -1 also covers a connect that has only begun; net_last_error then gives
// WSAEWOULDBLOCK, and net_poll with `connecting` waits for the outcome.
int net_connect_to(SocketHandle s, const NetAddress& to) {
    return connect(as_socket(s), reinterpret_cast<const sockaddr*>(to.bytes), to.length) == 0 ? 0 : -1;
}

bool net_set_blocking(SocketHandle s, bool blocking) {
    u_long nonBlocking = blocking ? 0 : 1;
    return ioctlsocket(as_socket(s), FIONBIO, &nonBlocking) == 0;
}

int net_connect(SocketHandle s, const ServerAddress& to) {
    return connect(as_socket(s), as_sockaddr(to), sizeof(sockaddr_in)) == 0 ? 0 : -1;
}

int net_send(SocketHandle s, const char* bytes, int length) { return send(as_socket(s), bytes, length, 0); }

// 0 means that the peer closed its sending side (or that `size` was 0); -1 includes a non-blocking
// socket with nothing to read yet.
int net_recv(SocketHandle s, char* buffer, int size) {
    const int n = recv(as_socket(s), buffer, size, 0);
    return n < 0 ? -1 : n;
}

int net_peek(SocketHandle s, char* buffer, int size) {
    // The bytes stay queued, so the next net_recv returns them again.
    const int n = recv(as_socket(s), buffer, size, MSG_PEEK);
    return n < 0 ? -1 : n;
}

int net_available(SocketHandle s) {
    u_long pending = 0;
    if (ioctlsocket(as_socket(s), FIONREAD, &pending) != 0) return -1;
    return static_cast<int>(pending);
}

namespace {

// The sockets that have an event (a handful at most: only a wait on a few
// sockets uses them) and the events given back, kept for the next socket
// so that a check makes no event of its own. Worker only.
struct ReadEvent {
    SocketHandle sock;
    HANDLE event;
    bool closed;   // the peer's close (or reset) was seen: the socket stays readable
    bool unasked;  // served since the close was last asked for
};
// A wait that has gone this long asks the sockets served since their last
// ask whether a close came with what they read: a server answering sooner
// costs no ask at all, one that reset the connection is told this late.
constexpr DWORD kCloseAskMs = 50;
std::vector<ReadEvent> g_readEvents;
std::vector<HANDLE> g_spareEvents;

ReadEvent* read_event_of(SocketHandle s) {
    for (ReadEvent& e : g_readEvents)
        if (e.sock == s) return &e;
    return nullptr;
}

// Taken off the socket before it closes; cleared once it has closed.
HANDLE take_read_event(SocketHandle s) {
    for (std::size_t i = 0; i < g_readEvents.size(); ++i) {
        if (g_readEvents[i].sock != s) continue;
        HANDLE event = g_readEvents[i].event;
        g_readEvents.erase(g_readEvents.begin() + static_cast<std::ptrdiff_t>(i));
        return event;
    }
    return nullptr;
}

// The old socket mostly set its event once more after its last read (the
// server's goodbye and its close, never read): cleared, or the next
// socket's first wait would end at once on nothing and cost a receive that
// finds nothing and a second wait. The closed socket sets it no more.
void give_back_read_event(HANDLE event) {
    if (event == nullptr) return;
    ResetEvent(event);
    g_spareEvents.push_back(event);
}

}  // namespace

namespace {

// The socket's event, made or taken from the spares. Auto-reset: the wait
// that ends on it clears it, so no call is needed to learn or clear what
// happened; the receive tells. Windows sets it again when more comes after
// a receive (which re-enables FD_READ) and when the peer closes once the
// data before the close has been read.
bool associate_read_event(SocketHandle s) {
    if (read_event_of(s) != nullptr) return true;
    HANDLE event = nullptr;
    if (!g_spareEvents.empty()) {
        event = g_spareEvents.back();
        g_spareEvents.pop_back();
    } else {
        event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        if (event == nullptr) return false;
    }
    if (WSAEventSelect(as_socket(s), event, FD_READ | FD_CLOSE) != 0) {
        g_spareEvents.push_back(event);
        return false;
    }
    g_readEvents.push_back({s, event, false, false});
    return true;
}

}  // namespace

bool net_watch_reads(SocketHandle s) { return s != kInvalidSocket && associate_read_event(s); }

int net_wait_readable(const std::vector<SocketHandle>& sockets, std::size_t rotation, SocketSet& read,
                      long long timeoutMs) {
    if (sockets.empty() || sockets.size() > kMostReadEvents) return -1;
    // Rotated from wait to wait: the wait tells the first event set in its
    // order, and a socket that is always readable must not hide the others.
    const std::size_t n = sockets.size();
    HANDLE events[kMostReadEvents];
    SocketHandle order[kMostReadEvents];
    for (std::size_t i = 0; i < n; ++i) {
        order[i] = sockets[(i + rotation) % n];
        const ReadEvent* e = read_event_of(order[i]);
        if (e == nullptr) return -1;
        events[i] = e->event;
    }
    read.clear();
    // A close seen before: reported at once, for the receive that tells it.
    for (std::size_t i = 0; i < n; ++i) {
        if (read_event_of(order[i])->closed) {
            read.add(order[i]);
            return 1;
        }
    }
    DWORD ms = timeoutMs < 0                                   ? INFINITE
               : timeoutMs >= static_cast<long long>(INFINITE) ? INFINITE - 1
                                                               : static_cast<DWORD>(timeoutMs);
    bool unasked = false;
    for (std::size_t i = 0; i < n; ++i) unasked = unasked || read_event_of(order[i])->unasked;
    DWORD woke = WAIT_TIMEOUT;
    if (unasked && ms > kCloseAskMs) {
        woke = WaitForMultipleObjects(static_cast<DWORD>(n), events, FALSE, kCloseAskMs);
        if (woke == WAIT_TIMEOUT) {
            for (std::size_t i = 0; i < n; ++i) {
                ReadEvent& e = *read_event_of(order[i]);
                if (!e.unasked) continue;
                e.unasked = false;
                WSANETWORKEVENTS happened{};
                if (WSAEnumNetworkEvents(as_socket(e.sock), nullptr, &happened) != 0 ||
                    (happened.lNetworkEvents & FD_CLOSE) != 0) {
                    e.closed = true;
                    read.add(e.sock);
                    return 1;
                }
            }
            if (ms != INFINITE) ms -= kCloseAskMs;
            woke = WaitForMultipleObjects(static_cast<DWORD>(n), events, FALSE, ms);
        }
    } else {
        woke = WaitForMultipleObjects(static_cast<DWORD>(n), events, FALSE, ms);
    }
    if (woke < WAIT_OBJECT_0 || woke >= WAIT_OBJECT_0 + n) return 0;
    // Only that one is told; another one set stays set and ends the next wait.
    read.add(order[woke - WAIT_OBJECT_0]);
    return 1;
}

void net_note_served(SocketHandle s) {
    if (ReadEvent* e = read_event_of(s)) e->unasked = true;
}

void net_release_read_events() {
    for (HANDLE event : g_spareEvents) CloseHandle(event);
    g_spareEvents.clear();
}

namespace {

// The socket's event, if it has one, kept for the next socket.
void close_socket_and_event(SocketHandle s) {
    HANDLE event = take_read_event(s);
    closesocket(as_socket(s));
    give_back_read_event(event);
}

}  // namespace

// Shut down in both directions first: the connection ends even where a
// started program holds the socket too.
void net_close(SocketHandle s) {
    if (s == kInvalidSocket) return;
    shutdown(as_socket(s), SD_BOTH);
    close_socket_and_event(s);
}

int net_last_error() { return WSAGetLastError(); }

void net_set_last_error(int code) { WSASetLastError(code); }

PollResult net_poll(SocketHandle s, bool connecting, int timeoutMs) {
    fd_set readSet, writeSet, exceptSet;
    FD_ZERO(&readSet);
    FD_ZERO(&writeSet);
    FD_ZERO(&exceptSet);
    // Windows reports a finished connect in the write set and a failed one in the except set, so
    // both are watched.
    if (connecting) {
        FD_SET(as_socket(s), &writeSet);
        FD_SET(as_socket(s), &exceptSet);
    } else {
        FD_SET(as_socket(s), &readSet);
    }
    // A negative time means no wait here, whereas net_select takes it as a wait without limit.
    if (timeoutMs < 0) timeoutMs = 0;
    // 1500 ms becomes 1 s and 500000 microseconds. The 64 passed to select below is ignored by
    // Windows.
    timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    const int n = select(64, &readSet, &writeSet, &exceptSet, &timeout);
    if (n < 0) return PollResult::Failed;
    if (n == 0) return PollResult::TimedOut;
    if (FD_ISSET(as_socket(s), &exceptSet)) return PollResult::Exception;
    if (FD_ISSET(as_socket(s), &writeSet)) return PollResult::Writable;
    if (FD_ISSET(as_socket(s), &readSet)) return PollResult::Readable;
    return PollResult::TimedOut;
}

std::vector<std::uint32_t> net_resolve(const char* name) {
    std::vector<std::uint32_t> addresses;
    if (name == nullptr || *name == '\0') return addresses;
    const hostent* host = gethostbyname(name);
    if (host == nullptr || host->h_addrtype != AF_INET || host->h_length != 4) return addresses;
    for (char** entry = host->h_addr_list; *entry != nullptr; ++entry) {
        std::uint32_t address;
        // Copied out because the hostent belongs to Winsock, and the thread's next lookup may
        // overwrite it. The address stays in network order, as make_server_address expects it.
        std::memcpy(&address, *entry, sizeof address);
        addresses.push_back(address);
    }
    return addresses;
}

ServerAddress make_server_address(std::uint32_t addressNetworkOrder, std::uint16_t port) {
    ServerAddress address{};
    address.family = AF_INET;
    // Only the port is converted: 110 (0x006E) is stored as the bytes 00 6E.
    address.port = htons(port);
    address.address = addressNetworkOrder;
    return address;
}

// Gives the socket's own pending error, 0 for none; when even that cannot be read, the error of
// the query itself.
int net_socket_error(SocketHandle s) {
    int error = 0;
    int size = sizeof error;
    if (getsockopt(as_socket(s), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0)
        return WSAGetLastError();
    return error;
}

void net_bound_blocking_waits(SocketHandle s, int limitMs) {
    // Windows takes these limits as a DWORD of milliseconds, not as a timeval; 0 means no limit.
    const DWORD limit = static_cast<DWORD>(limitMs);
    setsockopt(as_socket(s), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
    setsockopt(as_socket(s), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
}

static_assert(sizeof(std::uintptr_t) == sizeof(SOCKET));
// SocketSet hands its storage to select as an fd_set: slot 0 holds the count and the handles
// follow from slot 1. Windows goes by the count, so a set may hold more than FD_SETSIZE sockets.
static_assert(offsetof(fd_set, fd_array) == sizeof(SOCKET));

void SocketSet::clear() { storage_.assign(1, 0); }

void SocketSet::add(SocketHandle s) {
    storage_.push_back(static_cast<std::uintptr_t>(s));
    // The count leaves out its own slot: three handles make four slots and a count of 3. A handle
    // added twice is stored twice.
    storage_[0] = storage_.size() - 1;
}

void SocketSet::sort_reported() {
    // select has moved the reported handles to the front and lowered the count: of five handles
    // with two reported, six slots shrink to three. Sorting them readies the set for contains().
    storage_.resize(count() + 1);
    std::sort(storage_.begin() + 1, storage_.end());
}

bool SocketSet::contains(SocketHandle s) const {
    // The binary search needs sorted handles, so ask only after net_select, not between add() and
    // the wait.
    return std::binary_search(storage_.begin() + 1, storage_.begin() + 1 + static_cast<std::ptrdiff_t>(count()),
                              static_cast<std::uintptr_t>(s));
}

int net_select(SocketSet& read, SocketSet& write, SocketSet& except, long long timeoutMs) {
    // A negative timeout leaves `bound` null, which makes select wait until a socket reports; 2500
    // ms becomes 2 s and 500000 microseconds.
    timeval timeout{};
    timeval* bound = nullptr;
    if (timeoutMs >= 0) {
        timeout.tv_sec = static_cast<long>(timeoutMs / 1000);
        timeout.tv_usec = static_cast<long>((timeoutMs % 1000) * 1000);
        bound = &timeout;
    }
    // An empty set is passed as null: Windows refuses a select with no socket.
    auto* r = static_cast<fd_set*>(read.empty() ? nullptr : read.native());
    auto* w = static_cast<fd_set*>(write.empty() ? nullptr : write.native());
    auto* e = static_cast<fd_set*>(except.empty() ? nullptr : except.native());
    const int n = select(0, r, w, e, bound);
    // A set passed as null reported nothing; the others now hold what they reported.
    if (n <= 0) {
        // After a timeout or failure the sets may still hold the sockets asked about; clearing
        // them keeps contains() from taking those for reports. The caller must add its sockets
        // again before each wait.
        read.clear();
        write.clear();
        except.clear();
        return n < 0 ? -1 : 0;
    }
    read.sort_reported();
    write.sort_reported();
    except.sort_reported();
    return n;
}

bool net_doorbell_open(Doorbell& bell) {
    const SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
    if (s == INVALID_SOCKET) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    u_long nonBlocking = 1;
    // Its event makes it non-blocking too; without one, FIONBIO does.
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
        (!associate_read_event(static_cast<SocketHandle>(s)) && ioctlsocket(s, FIONBIO, &nonBlocking) != 0)) {
        close_socket_and_event(static_cast<SocketHandle>(s));
        return false;
    }
    bell.sock = static_cast<SocketHandle>(s);
    std::memcpy(&bell.address, &address, sizeof bell.address);
    bell.rung.store(false);
    return true;
}

void net_doorbell_ring(Doorbell& bell) {
    if (bell.sock == kInvalidSocket || bell.rung.exchange(true)) return;
    const char ring = 1;
    // A ring that could not be sent must not keep later ones from sending.
    if (sendto(as_socket(bell.sock), &ring, 1, 0, as_sockaddr(bell.address), sizeof(sockaddr_in)) != 1)
        bell.rung.store(false);
}

void net_doorbell_drain(Doorbell& bell) {
    // One datagram is the usual case; a ring that raced the flag leaves a
    // second, which only brings one more pass.
    bell.rung.store(false);
    char rings[64];
    recv(as_socket(bell.sock), rings, sizeof rings, 0);
}

void net_doorbell_close(Doorbell& bell) {
    if (bell.sock != kInvalidSocket) close_socket_and_event(bell.sock);
    bell.sock = kInvalidSocket;
}

bool net_parse_ipv4(const char* text, std::uint32_t& address) {
    if (text == nullptr || *text == '\0') return false;
    const unsigned long parsed = inet_addr(text);
    if (parsed == INADDR_NONE) return false;
    address = static_cast<std::uint32_t>(parsed);
    return true;
}

namespace {

// One getaddrinfo for stream sockets of either family; `flags` AI_NUMERICHOST
// makes it a parse that never waits.
std::vector<NetAddress> addresses_of(const char* name, std::uint16_t port, int flags) {
    std::vector<NetAddress> addresses;
    if (name == nullptr || *name == '\0') return addresses;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = flags;
    addrinfo* found = nullptr;
    // No service name is given, so the records come back with port 0 and `port` is written into
    // each copy below.
    if (getaddrinfo(name, nullptr, &hints, &found) != 0) return addresses;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        // Checked before the copy, so that a record larger than `bytes` cannot run past it.
        if ((a->ai_family != AF_INET && a->ai_family != AF_INET6) || a->ai_addrlen > sizeof(NetAddress::bytes))
            continue;
        NetAddress address;
        address.length = static_cast<int>(a->ai_addrlen);
        std::memcpy(address.bytes, a->ai_addr, a->ai_addrlen);
        // The port sits at the same place in both families' records.
        reinterpret_cast<sockaddr_in*>(address.bytes)->sin_port = htons(port);
        addresses.push_back(address);
    }
    freeaddrinfo(found);
    return addresses;
}

}  // namespace

std::vector<NetAddress> net_resolve_any(const char* name, std::uint16_t port) { return addresses_of(name, port, 0); }

bool net_parse_numeric(const char* text, std::uint16_t port, NetAddress& address) {
    const std::vector<NetAddress> parsed = addresses_of(text, port, AI_NUMERICHOST);
    if (parsed.empty()) return false;
    address = parsed.front();
    return true;
}

int net_family(const NetAddress& address) {
    // 0 matches neither family, so net_ipv4_record refuses an empty address without a test of its
    // own.
    if (address.empty()) return 0;
    return reinterpret_cast<const sockaddr*>(address.bytes)->sa_family;
}

bool net_ipv4_record(const NetAddress& address, ServerAddress& record) {
    if (net_family(address) != AF_INET) return false;
    static_assert(sizeof(ServerAddress) == sizeof(sockaddr_in));
    std::memcpy(&record, address.bytes, sizeof record);
    return true;
}

NetAddress net_address_of(const ServerAddress& record) {
    NetAddress address;
    address.length = sizeof(sockaddr_in);
    std::memcpy(address.bytes, &record, sizeof record);
    return address;
}

static_assert(kFamilyIPv4 == AF_INET && kFamilyIPv6 == AF_INET6);
// addresses_of writes the port through sockaddr_in even into an IPv6 record, which holds only
// while these offsets agree.
static_assert(offsetof(sockaddr_in, sin_port) == offsetof(sockaddr_in6, sin6_port));
