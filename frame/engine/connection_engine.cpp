// The wait: one select over every socket of the list plus the doorbell.
// Measured inside Wine with 500 loopback connections, a select over them
// costs about 1.2 ms and WSAPoll about 1.1 ms, the same within a tenth; 50
// sockets cost 0.17 and 0.14 ms. select is kept because it reports a failed
// non-blocking connect in its exception set on every Windows version (WSAPoll
// did not before Windows 10 2004), and because it works on blocking sockets,
// which the host's proxy functions need: WSAEventSelect would force them
// non-blocking, and WaitForMultipleObjects stops at 64 handles. The sets are
// built as long arrays (SocketSet), not bounded by FD_SETSIZE. The worker's
// wake reaches the wait through a loopback datagram (the doorbell), which the
// wait includes in its read set.
#include "frame/engine/connection_engine.h"

#include <windows.h>

#include <cstdlib>
#include <vector>

#include "frame/engine/worker_thread.h"
#include "frame/host/message_box.h"

namespace {

// The host's proxy functions read and write in blocking mode: a peer that
// stops half-way must not hold the worker (and with it every other
// connection) for longer, and the worker must still end well within the
// time the frame gives it.
constexpr int kBlockingWaitLimitMs = 2000;
// Even with nothing due, the wait ends after this long and the pass looks at
// the clock again: a clock set forward is noticed without a long delay.
constexpr std::int64_t kLongestWaitMs = 10 * 60 * 1000;

Doorbell g_doorbell;  // worker only, rung from any thread through the hook

void ring_doorbell() { net_doorbell_ring(g_doorbell); }

bool handshaking(const ConnectionCore& c) {
    return c.state == kConnected &&
           (c.proxyStage == kStageFirstSent || c.proxyStage == kStageSocks5Connect || c.proxyStage == kStageSocks5Auth);
}

void note_progress(ConnectionCore& c) { c.progressMs = monotonic_ms(); }

void fail(ConnectionCore& c, ConnectionHooks& hooks, ExchangeFailure why) {
    // Only a secure transport's failure is a secure connection's.
    if (why == ExchangeFailure::TransportFailed && !(c.transport && c.transport->secure()))
        why = ExchangeFailure::ConnectionBroke;
    hooks.failed(c, why);
    end_exchange(c, hooks);
}

// Why a connect failed. Through a proxy, the connect went to the proxy: the
// server was never tried.
ExchangeFailure connect_failure(const ConnectionCore& c, int error) {
    if (error == kNotSupported) return ExchangeFailure::ProxyRefused;
    if (c.proxyKind != kDirect) return ExchangeFailure::ProxyUnreachable;
    switch (error) {
    case 10061:  // WSAECONNREFUSED
        return ExchangeFailure::ConnectRefused;
    case kHostNotFound:
    case 11002:  // WSATRY_AGAIN
    case 11004:  // WSANO_DATA
        return ExchangeFailure::NameNotFound;
    default: return ExchangeFailure::ConnectFailed;
    }
}

// One connect of c.sock to `server`: started (or done), else why not.
bool attempt(ConnectionCore& c, const ConnectionHooks& hooks, ServerAddress server, int& error) {
    c.serverAddress = server;
    if (proxy_connect(c, hooks.proxy_client(), c.sock, server) == 0) return true;
    error = net_last_error();
    return error == kWouldBlock;
}

bool connect_resolved(ConnectionCore& c, ConnectionHooks& hooks, ExchangeFailure& why) {
    const std::string name = hooks.server_name(c);
    const std::uint16_t port = hooks.server_port(c);
    int error = kHostNotFound;
    if (route_leaves_name_to_proxy(hooks.proxy_client())) {
        if (attempt(c, hooks, make_server_address(0, port), error)) return true;
        why = connect_failure(c, error);
        return false;
    }
    for (std::uint32_t address : net_resolve(name.c_str())) {
        if (attempt(c, hooks, make_server_address(address, port), error)) return true;
    }
    std::uint32_t fallback = 0;
    if (net_parse_ipv4(hooks.fallback_address().c_str(), fallback)) {
        if (attempt(c, hooks, make_server_address(fallback, port), error)) return true;
    }
    why = connect_failure(c, error);
    return false;
}

// The route is open: the socket goes back to non-blocking for the transport.
void open_transport(ConnectionCore& c, ConnectionHooks& hooks) {
    net_set_blocking(c.sock, false);
    c.transport = hooks.make_transport(c, c.sock);
    c.transportReady = false;
    note_progress(c);
    const TransportStep step = c.transport->begin(hooks.server_name(c).c_str());
    if (step == TransportStep::Failed) {
        fail(c, hooks, ExchangeFailure::TransportFailed);
        return;
    }
    if (step == TransportStep::Ready) {
        c.transportReady = true;
        hooks.ready(c);
    }
}

void after_handshake_step(ConnectionCore& c, ConnectionHooks& hooks, Handshake step) {
    note_progress(c);
    if (step == Handshake::Failed)
        fail(c, hooks, ExchangeFailure::ProxyRefused);
    else if (step == Handshake::LoginRefused)
        fail(c, hooks, ExchangeFailure::ProxyLoginRefused);
    else if (step == Handshake::Ready)
        open_transport(c, hooks);
}

void advance_transport(ConnectionCore& c, ConnectionHooks& hooks) {
    const TransportStep step = c.transport->advance();
    if (step == TransportStep::Failed) {
        fail(c, hooks, ExchangeFailure::TransportFailed);
    } else if (step == TransportStep::Ready) {
        c.transportReady = true;
        note_progress(c);
        hooks.ready(c);
    }
}

void take_readable(ConnectionCore& c, ConnectionHooks& hooks) {
    const ReadOutcome outcome = hooks.readable(c);
    switch (outcome.step) {
    case ReadOutcome::Waiting: break;
    case ReadOutcome::Progressed: note_progress(c); break;
    case ReadOutcome::Finished: end_exchange(c, hooks); break;
    case ReadOutcome::Failed: fail(c, hooks, outcome.failure); break;
    }
}

// One connection after the wait, by where its exchange stands.
void serve(ConnectionCore& c, ConnectionHooks& hooks, bool readable, bool writable, bool exception) {
    if (c.state == kConnecting) {
        if (exception || (writable && net_socket_error(c.sock) != 0)) {
            fail(c, hooks, connect_failure(c, net_socket_error(c.sock)));
        } else if (writable) {
            const std::string name = hooks.server_name(c);
            after_handshake_step(c, hooks, start_proxy_handshake(c, hooks.proxy_client(), name.c_str()));
        }
        return;
    }
    if (c.state != kConnected) return;
    if (handshaking(c)) {
        if (readable) {
            const std::string name = hooks.server_name(c);
            after_handshake_step(c, hooks, continue_proxy_handshake(c, hooks.proxy_client(), name.c_str()));
        }
        return;
    }
    if (!c.transport) return;
    if (!c.transportReady) {
        if (readable || writable) advance_transport(c, hooks);
        return;
    }
    if (readable || pending_bytes(c) > 0) take_readable(c, hooks);
}

// Starts the check of a due idle connection.
void begin_check(ConnectionCore& c, ConnectionHooks& hooks) {
    store_shared(c.lastCheck, now_seconds());
    if (!hooks.may_start(c)) return;
    if (!open_attempt_socket(c)) return;
    start_route(c, hooks, hooks.resolves_each_check());
}

// What the running exchange uses was edited: it ends without another byte
// (the closing hook still sees the request and says no goodbye), and the
// check with the new settings starts now.
void restart(ConnectionCore& c, ConnectionHooks& hooks) {
    if (c.state != kIdle || c.transport || c.sock != kInvalidSocket) end_exchange(c, hooks);
    store_shared(c.restartRequested, 0);
    begin_check(c, hooks);
}

class Pass {
public:
    explicit Pass(ConnectionHooks& hooks) : hooks_(hooks) {}

    void run(std::uint64_t number) {
        number_ = number;
        hooks_.pass_begins();
        collect();
        wait();
        dispatch();
    }

private:
    // Due checks start, exhausted exchanges end, and every open socket and
    // every deadline goes into the wait.
    void collect() {
        read_.clear();
        write_.clear();
        except_.clear();
        read_.add(g_doorbell.sock);
        EarliestDeadline deadline;
        const ExchangeLimits limits{hooks_.stall_limit_ms(), kExchangeOverallMs};
        for (ConnectionCore* c = hooks_.first(); c != nullptr && !worker_stop_requested(); c = hooks_.next(*c)) {
            if (load_shared(c->removeRequested) == 1) continue;
            if (load_shared(c->restartRequested) == 1) restart(*c, hooks_);
            if (c->state == kIdle) {
                const int interval = hooks_.interval_seconds(*c);
                if (check_due(now_seconds() - static_cast<std::int64_t>(load_shared(c->lastCheck)), interval))
                    begin_check(*c, hooks_);
                if (c->state == kIdle) {
                    deadline.consider(ms_until_due(load_shared(c->lastCheck), interval, wall_clock_ms()));
                    continue;
                }
            }
            const std::uint64_t now = monotonic_ms();
            if (c->exchangeStartMs == 0) {
                // Connects started on the host's thread are first seen here.
                c->exchangeStartMs = now;
                c->progressMs = now;
            }
            if (ms_until_given_up(c->exchangeStartMs, c->progressMs, now, limits) == 0) {
                if (hooks_.take_at_limit(*c))
                    end_exchange(*c, hooks_);
                else
                    fail(*c, hooks_,
                         now - c->exchangeStartMs >= limits.overallMs ? ExchangeFailure::OverallBound
                                                                      : ExchangeFailure::Stalled);
                deadline.consider(
                    ms_until_due(load_shared(c->lastCheck), hooks_.interval_seconds(*c), wall_clock_ms()));
                continue;
            }
            deadline.consider(
                static_cast<std::int64_t>(ms_until_given_up(c->exchangeStartMs, c->progressMs, now, limits)));
            include(*c, deadline);
        }
        timeoutMs_ = deadline.timeout_ms(kLongestWaitMs);
    }

    void include(ConnectionCore& c, EarliestDeadline& deadline) {
        const SocketHandle s = c.transport ? c.transport->socket() : c.sock;
        if (s == kInvalidSocket) return;
        c.waitedPass = number_;
        if (c.state == kConnecting) {
            write_.add(s);
            except_.add(s);
            return;
        }
        read_.add(s);
        if (c.transport && c.transport->wants_write()) write_.add(s);
        if (c.transportReady && pending_bytes(c) > 0) deadline.consider(0);
    }

    void wait() {
        if (worker_stop_requested()) return;
        if (net_select(read_, write_, except_, timeoutMs_) < 0) {
            const int error = net_last_error();
            if (error != kInterrupted) {
                // Whichever socket made the wait fail, it is among those in
                // it: they are all ended rather than failing every pass.
                show_info("Fatal error: select() %d", error);
                end_waited(ExchangeFailure::ConnectFailed);
            }
        }
        if (read_.contains(g_doorbell.sock)) net_doorbell_drain(g_doorbell);
    }

    void end_waited(ExchangeFailure why) {
        for (ConnectionCore* c = hooks_.first(); c != nullptr; c = hooks_.next(*c))
            if (c->waitedPass == number_ && c->state != kIdle) fail(*c, hooks_, why);
    }

    void dispatch() {
        for (ConnectionCore* c = hooks_.first(); c != nullptr && !worker_stop_requested(); c = hooks_.next(*c)) {
            // Only connections whose socket was in this wait: one linked or
            // reopened meanwhile may even have a handle number reused.
            // One whose settings were edited meanwhile is ended unheard by
            // the next pass, which the edit's wake brings at once.
            if (c->waitedPass != number_ || c->state == kIdle || load_shared(c->removeRequested) == 1 ||
                load_shared(c->restartRequested) == 1)
                continue;
            const SocketHandle s = c->transport ? c->transport->socket() : c->sock;
            serve(*c, hooks_, read_.contains(s), write_.contains(s), except_.contains(s));
        }
    }

    ConnectionHooks& hooks_;
    std::uint64_t number_ = 0;
    SocketSet read_;
    SocketSet write_;
    SocketSet except_;
    std::int64_t timeoutMs_ = 0;
};

void end_all_exchanges(ConnectionHooks& hooks) {
    for (ConnectionCore* c = hooks.first(); c != nullptr; c = hooks.next(*c))
        if (c->state != kIdle || c->sock != kInvalidSocket || c->transport) end_exchange(*c, hooks);
}

}  // namespace

bool open_attempt_socket(ConnectionCore& c) {
    c.sock = net_socket();
    if (c.sock == kInvalidSocket) {
        show_info("Fatal error: Couldn't create socket!");
        return false;
    }
    net_bound_blocking_waits(c.sock, kBlockingWaitLimitMs);
    net_set_blocking(c.sock, false);
    return true;
}

bool start_route(ConnectionCore& c, ConnectionHooks& hooks, bool resolveName) {
    ExchangeFailure why = ExchangeFailure::ConnectFailed;
    bool started;
    if (resolveName) {
        started = connect_resolved(c, hooks, why);
    } else {
        int error = 0;
        started = attempt(c, hooks, c.serverAddress, error);
        if (!started) why = connect_failure(c, error);
    }
    if (!started) {
        fail(c, hooks, why);
        return false;
    }
    c.state = kConnecting;
    c.exchangeStartMs = monotonic_ms();
    c.progressMs = c.exchangeStartMs;
    return true;
}

void end_exchange(ConnectionCore& c, ConnectionHooks& hooks) {
    hooks.closing(c);
    drop_exchange(c);
}

void drop_exchange(ConnectionCore& c) {
    if (c.transport) {
        c.transport->close();
        c.transport.reset();
    } else {
        net_close(c.sock);
    }
    c.sock = kInvalidSocket;
    c.transportReady = false;
    c.inbox.clear();
    c.state = kIdle;
    c.exchangeStartMs = 0;
    c.progressMs = 0;
}

unsigned long run_connection_engine(ConnectionHooks& hooks) {
    if (!net_startup()) {
        MessageBoxA(nullptr,
                    "Velmora requires at least WinSock 2.0.  Please upgrade your version of WinSock before "
                    "continuing!  Thanks.",
                    "Fatal Winsock Error", MB_OK);
        return 0;
    }
    if (!net_doorbell_open(g_doorbell)) {
        show_info("Fatal error: Couldn't create socket!");
        return 0;
    }
    // A wake that comes before the hook is set finds the first pass not yet
    // waiting: every pass looks at the whole list before it waits.
    worker_set_wake_hook(ring_doorbell);
    Pass pass(hooks);
    for (std::uint64_t number = 1; !worker_stop_requested(); ++number) pass.run(number);
    worker_set_wake_hook(nullptr);
    net_doorbell_close(g_doorbell);
    end_all_exchanges(hooks);
    return 0;
}

std::uint64_t monotonic_ms() { return GetTickCount64(); }

std::string ConnectionHooks::failure_words(const ConnectionCore& c, ExchangeFailure why) {
    // The details only point at these texts.
    const std::string name = server_name(c);
    const std::string transportWords = c.transport ? c.transport->failure() : std::string();
    FailureDetails details;
    details.serverName = name;
    details.stallSeconds = static_cast<int>(stall_limit_ms() / 1000);
    details.transportWords = transportWords;
    details.overallSeconds = static_cast<int>(kExchangeOverallMs / 1000);
    add_failure_details(c, details);
    return exchange_failure_words(why, details);
}
