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
#include <cassert>

#include <cstdlib>
#include <vector>

#include "frame/engine/worker_thread.h"
#include "frame/host/message_box.h"
#include "frame/host/notice_boxes.h"
#include "frame/socket/resolver_thread.h"
#include "frame/transport/tls_transport.h"

namespace {

// The host's proxy functions read and write in blocking mode: a peer that
// stops half-way must not hold the worker (and with it every other
// connection) for longer, and the worker must still end well within the
// time the frame gives it.
constexpr int kBlockingWaitLimitMs = 2000;
// Even with nothing due, the wait ends after this long and the pass looks at
// the clock again: a clock set forward is noticed without a long delay.
constexpr std::int64_t kLongestWaitMs = 10 * 60 * 1000;

// The proxy's own name, looked up beside the engine like a server's, so that
// a slow one holds no exchange in flight. The last answer serves every
// connect to the proxy; a new lookup starts when there is none for the
// name, when it found nothing, or when it is five minutes old, and the old
// answer serves until the new one is in.
constexpr std::uint64_t kProxyNameKeptMs = 5 * 60 * 1000;
struct ProxyName {
    std::shared_ptr<const NameLookup> answer;  // done
    std::shared_ptr<const NameLookup> asking;  // under way
    std::uint64_t askedMs = 0;
};

// The engine's own state, in one place: the worker's alone while the engine
// runs (the host's thread touches it only once no worker runs).
struct EngineState {
    Doorbell doorbell;  // rung from any thread through the wake hook
    // Exchanges started and not yet dropped.
    int inFlight = 0;
    std::unique_ptr<NameResolver> resolver;  // while the engine runs
    // This pass's proxy settings and route (route_of_pass).
    bool passRouteKnown = false;
    RouteKind passRoute = RouteKind::Direct;
    ProxySettings passProxy{};
    ProxyName proxyName;
};
EngineState g_engine;

// At most this many exchanges run at once: the wait's cost grows faster than
// the number of its sockets (under Wine a select over 500 sockets costs
// about 1 ms, over 5,000 some 33 ms), and the server is served no faster by
// a pass that connects to every account at once.
constexpr int kMostInFlight = 100;

void join_flight(ConnectionCore& c) {
    if (c.inFlight) return;
    c.inFlight = true;
    ++g_engine.inFlight;
}

void leave_flight(ConnectionCore& c) {
    if (!c.inFlight) return;
    c.inFlight = false;
    --g_engine.inFlight;
    assert(g_engine.inFlight >= 0);
}

// Up to this many names are looked up at once, each on a thread of its own.
constexpr int kMostLookups = 8;

// The host's proxy settings and the route they choose, asked once per pass:
// each ask is a call into the host, and a pass is over within milliseconds.

RouteKind route_of_pass(const ConnectionHooks& hooks) {
    if (!g_engine.passRouteKnown) {
        if (!fetch_proxy_settings(hooks.proxy_client().clientId, g_engine.passProxy)) g_engine.passProxy.enabled = 0;
        g_engine.passRoute = route_of_settings(g_engine.passProxy);
        g_engine.passRouteKnown = true;
    }
    return g_engine.passRoute;
}

// Whether this pass's route goes to a proxy known by a name that can be
// looked up beside the engine (not an address literal).
bool proxy_has_name(const ConnectionHooks& hooks) {
    std::uint32_t literal = 0;
    return route_of_pass(hooks) != RouteKind::Direct && g_engine.resolver && g_engine.passProxy.host[0] != '\0' &&
           !net_parse_ipv4(g_engine.passProxy.host, literal);
}

// The answer for the proxy's name as it stands: a lookup that came in is
// taken, one for another name dropped. Null when there is none.
const NameLookup* proxy_name_answer() {
    ProxyName& p = g_engine.proxyName;
    if (p.asking && p.asking->done.load(std::memory_order_acquire)) {
        p.answer = std::move(p.asking);
        p.asking.reset();
    }
    if (p.answer && p.answer->name != g_engine.passProxy.host) p.answer.reset();
    return p.answer.get();
}

// The lookup a new route waits for before its connects: null when the
// answer at hand will do (or there is nothing to look up).
std::shared_ptr<const NameLookup> proxy_name_to_wait_for(const ConnectionHooks& hooks) {
    if (!proxy_has_name(hooks)) return nullptr;
    ProxyName& p = g_engine.proxyName;
    const NameLookup* answer = proxy_name_answer();
    const std::uint64_t now = monotonic_ms();
    const bool renew = answer == nullptr || answer->addresses.empty() || now - p.askedMs > kProxyNameKeptMs;
    if (renew && (!p.asking || p.asking->name != g_engine.passProxy.host)) {
        p.asking = g_engine.resolver->ask(g_engine.passProxy.host, port_from_text(g_engine.passProxy.port));
        p.askedMs = now;
    }
    if (answer != nullptr && !answer->addresses.empty()) return nullptr;
    return p.asking;
}

void ring_doorbell() { net_doorbell_ring(g_engine.doorbell); }

bool handshaking(const ConnectionCore& c) {
    return c.stage == Stage::ProxyFirstSent || c.stage == Stage::Socks5Connect || c.stage == Stage::Socks5Auth;
}

void note_progress(ConnectionCore& c) { c.progressMs = monotonic_ms(); }

// Why an exchange met its limit: the overall bound, a server whose bytes
// came but never made a whole answer, or one that fell silent.
ExchangeFailure stall_failure(const ConnectionCore& c, std::uint64_t now, const ExchangeLimits& limits) {
    if (now - c.exchangeStartMs >= limits.overallMs) return ExchangeFailure::OverallBound;
    return c.heardMs > c.progressMs ? ExchangeFailure::AnsweredSlowly : ExchangeFailure::Stalled;
}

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
    if (c.proxyKind != ProxyKind::Direct) return ExchangeFailure::ProxyUnreachable;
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

// Closes the socket of an attempt that did not start.
void close_attempt(ConnectionCore& c) {
    net_close(c.sock);
    c.sock = kInvalidSocket;
}

// One connect to `to` on a new socket: started (or done), else why not. A
// direct route takes either family and needs nothing but non-blocking mode;
// a proxy route (its records carry IPv4 only) gets the bounded waits the
// host's blocking proxy functions need.
bool attempt(ConnectionCore& c, const ConnectionHooks& hooks, RouteKind route, const NetAddress& to, int& error) {
    c.target = to;
    if (route != RouteKind::Direct && !net_ipv4_record(to, c.serverAddress)) {
        error = kHostNotFound;
        return false;
    }
    c.sock = route == RouteKind::Direct ? net_socket_for(to) : net_socket();
    if (c.sock == kInvalidSocket) {
        show_info("Fatal error: Couldn't create socket!");
        error = kNotEnoughSockets;
        return false;
    }
    if (route != RouteKind::Direct) net_bound_blocking_waits(c.sock, kBlockingWaitLimitMs);
    net_set_blocking(c.sock, false);
    int connected;
    if (route == RouteKind::Direct) {
        c.proxyKind = ProxyKind::Direct;
        c.proxyRemoteNames = 0;
        c.proxyAuth = 0;
        net_ipv4_record(to, c.serverAddress);
        connected = net_connect_to(c.sock, to);
    } else {
        connected = proxy_connect(c, hooks.proxy_client(), c.sock, c.serverAddress,
                                  proxy_has_name(hooks) ? proxy_name_answer() : nullptr);
    }
    if (connected == 0) return true;
    error = net_last_error();
    if (error == kWouldBlock) return true;
    close_attempt(c);
    return false;
}

// The resolved addresses from c.nextAddress on, then the fallback address:
// the first attempt that starts wins. Afterwards c.nextAddress points past
// the one that started.
bool connect_next(ConnectionCore& c, ConnectionHooks& hooks, RouteKind route, ExchangeFailure& why) {
    const std::uint16_t port = c.lookup->port;
    int error = kHostNotFound;
    const int resolved = static_cast<int>(c.lookup->addresses.size());
    while (c.nextAddress < resolved) {
        const NetAddress& to = c.lookup->addresses[static_cast<std::size_t>(c.nextAddress++)];
        if (attempt(c, hooks, route, to, error)) return true;
    }
    if (c.nextAddress == resolved) {
        ++c.nextAddress;  // the fallback is tried once per check
        NetAddress fallback;
        std::uint32_t ipv4 = 0;
        if (net_parse_ipv4(hooks.fallback_address().c_str(), ipv4)) {
            fallback = net_address_of(make_server_address(ipv4, port));
            if (attempt(c, hooks, route, fallback, error)) return true;
        }
    }
    why = connect_failure(c, error);
    return false;
}

// The connect started: the exchange's watch begins (or goes on, after a
// lookup).
void mark_connecting(ConnectionCore& c) {
    set_stage(c, Stage::Connecting);
    if (c.exchangeStartMs == 0) c.exchangeStartMs = monotonic_ms();
    c.progressMs = monotonic_ms();
}

// The route from the proxy settings of the pass on: the server's name looked
// up when it must be (beside the engine, or at once for an address literal),
// then the connects; false, the failure told, when none could start.
bool route_onward(ConnectionCore& c, ConnectionHooks& hooks, bool resolveName) {
    const RouteKind route = route_of_pass(hooks);
    ExchangeFailure why = ExchangeFailure::ConnectFailed;
    bool started;
    if (route == RouteKind::NameToProxy) {
        int error = 0;
        started = attempt(c, hooks, route, net_address_of(make_server_address(0, hooks.server_port(c))), error);
        if (!started) why = connect_failure(c, error);
    } else if (!resolveName && !c.target.empty()) {
        int error = 0;
        started = attempt(c, hooks, route, c.target, error);
        if (!started) why = connect_failure(c, error);
    } else {
        const std::string name = hooks.server_name(c);
        const std::uint16_t port = hooks.server_port(c);
        NetAddress numeric;
        if (net_parse_numeric(name.c_str(), port, numeric) || name.empty()) {
            // Nothing to look up: the connect starts in this pass.
            auto known = std::make_shared<NameLookup>();
            known->name = name;
            known->port = port;
            if (!numeric.empty()) known->addresses.push_back(numeric);
            known->done = true;
            c.lookup = std::move(known);
        } else if (g_engine.resolver) {
            c.lookup = g_engine.resolver->ask(name, port);
            set_stage(c, Stage::Resolving);
            return true;
        } else {
            auto resolved = std::make_shared<NameLookup>();
            resolved->name = name;
            resolved->port = port;
            resolved->addresses = net_resolve_any(name.c_str(), port);
            resolved->done = true;
            c.lookup = std::move(resolved);
        }
        why = ExchangeFailure::NameNotFound;
        started = connect_next(c, hooks, route, why);
    }
    if (!started) {
        fail(c, hooks, why);
        return false;
    }
    mark_connecting(c);
    return true;
}

// The proxy's name answered: the route goes on, the server's name looked up
// as it needs. The exchange's watch keeps counting from its start.
void proxy_name_answered(ConnectionCore& c, ConnectionHooks& hooks) {
    c.waitsForProxyName = false;
    c.lookup.reset();
    route_onward(c, hooks, true);
}

// After the lookup answered: the connects start.
void connect_looked_up(ConnectionCore& c, ConnectionHooks& hooks) {
    ExchangeFailure why = ExchangeFailure::NameNotFound;
    if (connect_next(c, hooks, route_of_pass(hooks), why))
        mark_connecting(c);
    else
        fail(c, hooks, why);
}

// A connect that failed: the next address when one is left, else the end.
void connect_failed(ConnectionCore& c, ConnectionHooks& hooks, int error) {
    close_attempt(c);
    ExchangeFailure why = connect_failure(c, error);
    const int left = c.lookup ? static_cast<int>(c.lookup->addresses.size()) - c.nextAddress : 0;
    if (left > 0 && connect_next(c, hooks, route_of_pass(hooks), why)) {
        mark_connecting(c);
        return;
    }
    fail(c, hooks, connect_failure(c, error));
}

// The protocol's first words; a send that fails ends the exchange now,
// not at the stall limit.
void speak(ConnectionCore& c, ConnectionHooks& hooks) {
    if (!hooks.ready(c)) fail(c, hooks, ExchangeFailure::TransportFailed);
}

// The transport's opening for `name`: the protocol speaks once it stands.
void begin_transport(ConnectionCore& c, ConnectionHooks& hooks, const std::string& name) {
    set_stage(c, Stage::Opening);
    note_progress(c);
    const TransportStep step = c.transport->begin(name.c_str());
    if (step == TransportStep::Failed) {
        fail(c, hooks, ExchangeFailure::TransportFailed);
        return;
    }
    if (step == TransportStep::Ready) {
        set_stage(c, Stage::Ready);
        speak(c, hooks);
    }
}

// The route is open: a proxy's socket goes back to non-blocking for the
// transport (a direct one never left it).
void open_transport(ConnectionCore& c, ConnectionHooks& hooks) {
    if (c.proxyKind != ProxyKind::Direct) net_set_blocking(c.sock, false);
    // The name the route was looked up by is the one the transport checks.
    const std::string name = c.lookup ? c.lookup->name : hooks.server_name(c);
    c.lookup.reset();
    c.transport = hooks.make_transport(c, c.sock);
    begin_transport(c, hooks, name);
}

// Whether anything has come that the protocol has not read: the inbox, the
// transport's own store, or bytes waiting in the socket.
bool bytes_waiting(ConnectionCore& c) {
    if (!c.inbox.empty() || c.transport->pending() != 0) return true;
    char byte = 0;
    return net_peek(c.transport->socket(), &byte, 1) > 0;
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
        set_stage(c, Stage::Ready);
        note_progress(c);
        speak(c, hooks);
    }
}

void carry_out(ConnectionCore& c, ConnectionHooks& hooks, const ReadOutcome& outcome) {
    switch (outcome.step) {
    case ReadOutcome::Waiting: break;
    case ReadOutcome::Progressed: note_progress(c); break;
    case ReadOutcome::Finished: end_exchange(c, hooks); break;
    case ReadOutcome::Failed: fail(c, hooks, outcome.failure); break;
    case ReadOutcome::StartTls: start_tls(c, hooks); break;
    }
}

void take_readable(ConnectionCore& c, ConnectionHooks& hooks) {
    const ReadOutcome outcome = hooks.readable(c);
    // A readable report that left the exchange where it was brought bytes
    // (a closed or failed socket is told otherwise).
    if (outcome.step == ReadOutcome::Waiting) c.heardMs = monotonic_ms();
    carry_out(c, hooks, outcome);
}

// One connection after the wait, by where its exchange stands.
void serve(ConnectionCore& c, ConnectionHooks& hooks, bool readable, bool writable, bool exception) {
    if (c.stage == Stage::Connecting) {
        // Windows reports a failed connect in the exception set, a
        // completed one as writable.
        if (exception) {
            connect_failed(c, hooks, net_socket_error(c.sock));
        } else if (writable) {
            // Only a proxy's handshake takes the name.
            const std::string name = c.proxyKind == ProxyKind::Direct ? std::string() : hooks.server_name(c);
            after_handshake_step(c, hooks, start_proxy_handshake(c, hooks.proxy_client(), name.c_str()));
        }
        return;
    }
    if (c.stage == Stage::Idle || c.stage == Stage::Resolving) return;
    if (handshaking(c)) {
        if (readable) {
            const std::string name = hooks.server_name(c);
            after_handshake_step(c, hooks, continue_proxy_handshake(c, hooks.proxy_client(), name.c_str()));
        }
        return;
    }
    if (!c.transport) return;
    if (c.stage == Stage::Opening) {
        if (readable || writable) advance_transport(c, hooks);
        return;
    }
    if (readable || pending_bytes(c) > 0) take_readable(c, hooks);
}

// Starts the check of a due idle connection. A connection that never went
// anywhere resolves its name even where later checks do not.
void begin_check(ConnectionCore& c, ConnectionHooks& hooks) {
    store_shared(c.lastCheck, now_seconds());
    if (!hooks.may_start(c)) return;
    start_route(c, hooks, hooks.resolves_each_check() || c.target.empty());
}

// What the running exchange uses was edited: it ends without another byte
// (the closing hook still sees the request and says no goodbye), and the
// check with the new settings starts now.
void restart(ConnectionCore& c, ConnectionHooks& hooks) {
    if (c.stage != Stage::Idle || c.transport || c.sock != kInvalidSocket) end_exchange(c, hooks);
    store_shared(c.restartRequested, 0);
    begin_check(c, hooks);
}

class Pass {
public:
    explicit Pass(ConnectionHooks& hooks) : hooks_(hooks) {}

    void run(std::uint64_t number) {
        number_ = number;
        g_engine.passRouteKnown = false;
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
        read_.add(g_engine.doorbell.sock);
        EarliestDeadline deadline;
        const ExchangeLimits limits{hooks_.stall_limit_ms(), kExchangeOverallMs};
        bool dueHeldBack = false;
        for (ConnectionCore* c = hooks_.first(); c != nullptr && !worker_stop_requested(); c = hooks_.next(*c)) {
            if (load_shared(c->removeRequested) == 1) continue;
            if (load_shared(c->restartRequested) == 1) restart(*c, hooks_);
            if (c->stage == Stage::Idle) {
                const int interval = hooks_.interval_seconds(*c);
                if (check_due(now_seconds() - static_cast<std::int64_t>(load_shared(c->lastCheck)), interval)) {
                    // A due check waits for a free place among the exchanges
                    // in flight; it stays due and starts in a later pass.
                    if (g_engine.inFlight >= kMostInFlight) {
                        dueHeldBack = true;
                        continue;
                    }
                    begin_check(*c, hooks_);
                }
                if (c->stage == Stage::Idle) {
                    deadline.consider(ms_until_due(load_shared(c->lastCheck), interval, wall_clock_ms()));
                    continue;
                }
            }
            if (c->stage == Stage::Resolving && c->lookup->done.load(std::memory_order_acquire)) {
                if (c->waitsForProxyName)
                    proxy_name_answered(*c, hooks_);
                else
                    connect_looked_up(*c, hooks_);
                if (c->stage == Stage::Idle) {
                    deadline.consider(
                        ms_until_due(load_shared(c->lastCheck), hooks_.interval_seconds(*c), wall_clock_ms()));
                    continue;
                }
            }
            const std::uint64_t now = monotonic_ms();
            if (const std::optional<std::uint64_t> rest = hooks_.rest_ms(*c)) {
                // At rest the limits count from now: they start when the rest
                // ends. Resting exchanges hold no place among those in
                // flight, or 100 idling accounts would stop every other check.
                leave_flight(*c);
                c->exchangeStartMs = now;
                c->progressMs = now;
                if (*rest == 0) carry_out(*c, hooks_, hooks_.rest_over(*c));
                if (c->stage == Stage::Idle) {
                    deadline.consider(
                        ms_until_due(load_shared(c->lastCheck), hooks_.interval_seconds(*c), wall_clock_ms()));
                    continue;
                }
                // Once acted, the answer is owed within the stall limit.
                deadline.consider(static_cast<std::int64_t>(*rest > 0 ? *rest : limits.stallMs));
                include(*c, deadline);
                continue;
            }
            join_flight(*c);  // back from a rest
            if (ms_until_given_up(c->exchangeStartMs, c->progressMs, now, limits) == 0) {
                // A name that has not resolved within the limit is one that
                // could not be found; the proxy's makes the proxy unreachable.
                if (c->stage == Stage::Resolving)
                    fail(*c, hooks_,
                         c->waitsForProxyName ? ExchangeFailure::ProxyUnreachable : ExchangeFailure::NameNotFound);
                else if (hooks_.take_at_limit(*c))
                    end_exchange(*c, hooks_);
                else
                    fail(*c, hooks_, stall_failure(*c, now, limits));
                deadline.consider(
                    ms_until_due(load_shared(c->lastCheck), hooks_.interval_seconds(*c), wall_clock_ms()));
                continue;
            }
            deadline.consider(
                static_cast<std::int64_t>(ms_until_given_up(c->exchangeStartMs, c->progressMs, now, limits)));
            // A lookup has no socket: its answer rings the doorbell.
            if (c->stage != Stage::Resolving) include(*c, deadline);
        }
        // Places freed during this walk go to the checks held back before it.
        if (dueHeldBack && g_engine.inFlight < kMostInFlight) deadline.consider(0);
        timeoutMs_ = deadline.timeout_ms(kLongestWaitMs);
    }

    void include(ConnectionCore& c, EarliestDeadline& deadline) {
        const SocketHandle s = c.transport ? c.transport->socket() : c.sock;
        if (s == kInvalidSocket) return;
        c.waitedPass = number_;
        if (c.stage == Stage::Connecting) {
            write_.add(s);
            except_.add(s);
            return;
        }
        read_.add(s);
        if (c.transport && c.transport->wants_write()) write_.add(s);
        if (c.stage == Stage::Ready && pending_bytes(c) > 0) deadline.consider(0);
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
        if (read_.contains(g_engine.doorbell.sock)) net_doorbell_drain(g_engine.doorbell);
    }

    void end_waited(ExchangeFailure why) {
        for (ConnectionCore* c = hooks_.first(); c != nullptr; c = hooks_.next(*c))
            if (c->waitedPass == number_ && c->stage != Stage::Idle) fail(*c, hooks_, why);
    }

    void dispatch() {
        for (ConnectionCore* c = hooks_.first(); c != nullptr && !worker_stop_requested(); c = hooks_.next(*c)) {
            // Only connections whose socket was in this wait: one linked or
            // reopened meanwhile may even have a handle number reused.
            // One whose settings were edited meanwhile is ended unheard by
            // the next pass, which the edit's wake brings at once.
            if (c->waitedPass != number_ || c->stage == Stage::Idle || load_shared(c->removeRequested) == 1 ||
                load_shared(c->restartRequested) == 1)
                continue;
            // The server speaking ends a rest: the limits count from now, not
            // from the last pass before the rest, which may be long gone.
            if (hooks_.rest_ms(*c)) c->exchangeStartMs = c->progressMs = monotonic_ms();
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
        if (c->stage != Stage::Idle || c->sock != kInvalidSocket || c->transport) end_exchange(*c, hooks);
}

}  // namespace

bool start_route(ConnectionCore& c, ConnectionHooks& hooks, bool resolveName) {
    c.lookup.reset();
    c.nextAddress = 0;
    c.exchangeStartMs = monotonic_ms();
    c.progressMs = c.exchangeStartMs;
    join_flight(c);
    // Through a proxy known by name, its name first: the connects wait for
    // it beside the others' exchanges.
    if (std::shared_ptr<const NameLookup> proxyName = proxy_name_to_wait_for(hooks)) {
        c.lookup = std::move(proxyName);
        c.waitsForProxyName = true;
        set_stage(c, Stage::Resolving);
        return true;
    }
    return route_onward(c, hooks, resolveName);
}

void start_tls(ConnectionCore& c, ConnectionHooks& hooks) {
    if (!c.transport) return;
    if (bytes_waiting(c)) {
        fail(c, hooks, ExchangeFailure::BytesBeforeTls);
        return;
    }
    const SocketHandle s = c.transport->hand_over();
    if (s == kInvalidSocket) {
        // Already secure: TLS inside TLS is not something a server asks for.
        fail(c, hooks, ExchangeFailure::TransportFailed);
        return;
    }
    c.transport = make_tls_transport(s);
    begin_transport(c, hooks, hooks.server_name(c));
}

void end_exchange(ConnectionCore& c, ConnectionHooks& hooks) {
    hooks.closing(c);
    drop_exchange(c);
}

void drop_exchange(ConnectionCore& c) {
    leave_flight(c);
    if (c.transport) {
        c.transport->close();
        c.transport.reset();
    } else {
        net_close(c.sock);
    }
    c.sock = kInvalidSocket;
    // Nothing is kept between checks: the remainder's storage goes too.
    std::string().swap(c.inbox);
    c.lookup.reset();
    c.waitsForProxyName = false;
    set_stage(c, Stage::Idle);
    c.exchangeStartMs = 0;
    c.progressMs = 0;
    c.heardMs = 0;
}

unsigned long run_connection_engine(ConnectionHooks& hooks) {
    if (!net_startup()) {
        show_notice_once("Fatal Winsock Error", "winsock",
                         "Velmora requires at least WinSock 2.0.  Please upgrade your version of WinSock before "
                         "continuing!  Thanks.");
        return 0;
    }
    if (!net_doorbell_open(g_engine.doorbell)) {
        show_info("Fatal error: Couldn't create socket!");
        return 0;
    }
    // A wake that comes before the hook is set finds the first pass not yet
    // waiting: every pass looks at the whole list before it waits.
    worker_set_wake_hook(ring_doorbell);
    // The hooks are the plug-in's own, as long-lived as its module, which
    // each resolver thread keeps loaded.
    g_engine.resolver = std::make_unique<NameResolver>(
        [&hooks](const std::string& name, std::uint16_t port) { return hooks.look_up(name, port); },
        start_resolver_thread, worker_wake, kMostLookups);
    Pass pass(hooks);
    for (std::uint64_t number = 1; !worker_stop_requested(); ++number) pass.run(number);
    end_all_exchanges(hooks);
    g_engine.proxyName = ProxyName{};
    g_engine.resolver.reset();
    worker_set_wake_hook(nullptr);
    net_doorbell_close(g_engine.doorbell);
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
