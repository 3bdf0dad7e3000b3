// The connection engine both plug-ins run their connections through: the
// route (direct, through the host's proxy, the fallback address), the proxy
// handshake stages, the transport's opening, one stall rule, and one wait per
// pass for every socket of the list together with the worker's wake, timed
// out at the earliest due check or limit. Between checks nothing wakes the
// worker but a wake (worker_wake) or stop.
//
// A plug-in gives the engine its hooks (ConnectionHooks): its list, its due
// interval, the server's name and port, what to do once the route is ready,
// when bytes are readable, when an exchange failed, and when one closes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "frame/engine/connection.h"
#include "frame/engine/engine_rules.h"
#include "frame/engine/exchange_failure.h"
#include "frame/transport/transport.h"

// What a readable report did to the exchange. StartTls: the server agreed
// to STARTTLS; the engine starts the TLS handshake on the connection now
// (start_tls below) and calls the ready hook again once it stands.
struct ReadOutcome {
    enum Step { Waiting, Progressed, Finished, Failed, StartTls };
    Step step = Waiting;
    ExchangeFailure failure = ExchangeFailure::ClosedByPeer;  // when Failed

    static ReadOutcome waiting() { return {Waiting}; }
    static ReadOutcome progressed() { return {Progressed}; }
    static ReadOutcome finished() { return {Finished}; }
    static ReadOutcome failed(ExchangeFailure why) { return {Failed, why}; }
    static ReadOutcome start_tls() { return {StartTls}; }
};

// The hooks of one plug-in. All run on the worker thread.
class ConnectionHooks {
public:
    virtual ~ConnectionHooks() = default;

    virtual const ProxyClient& proxy_client() const = 0;
    // No progress for this long ends an exchange (mail 30 s, weather 10 s).
    virtual std::uint64_t stall_limit_ms() const = 0;
    // The words that tell a user why an exchange of `c` failed: its server's
    // name, this plug-in's stall limit, the overall bound, the transport's
    // own words and what add_failure_details adds.
    std::string failure_words(const ConnectionCore& c, ExchangeFailure why);

    // The list. pass_begins runs first in every pass: the plug-in's removal
    // pass and whatever it opens on the worker. first and next walk the
    // plug-in's ConnectionList (connection_list.h) without its lock: the
    // worker alone unlinks.
    virtual void pass_begins() = 0;
    virtual ConnectionCore* first() = 0;
    virtual ConnectionCore* next(const ConnectionCore& c) = 0;

    // The due rule's interval (engine_rules.h check_due).
    virtual int interval_seconds(const ConnectionCore& c) = 0;
    // Whether a due check may start; false leaves it idle until next due
    // (a plug-in's texts that must not go on the wire). True by default.
    virtual bool may_start(ConnectionCore&) { return true; }

    // The route: where the server is. A due check resolves the name again
    // when resolves_each_check; otherwise it goes to the stored address.
    virtual std::string server_name(const ConnectionCore& c) = 0;
    virtual std::uint16_t server_port(const ConnectionCore& c) = 0;
    virtual bool resolves_each_check() const = 0;
    // The addresses of `name` (both families) with `port`; runs on a thread
    // of the engine's resolver, never on the worker. The system's lookup
    // unless overridden.
    virtual std::vector<NetAddress> look_up(const std::string& name, std::uint16_t port) {
        return net_resolve_any(name.c_str(), port);
    }
    // A dotted IPv4 address tried when the name does not resolve or none of
    // its addresses can be reached; empty for none.
    virtual std::string fallback_address() { return {}; }
    // The transport for an open route of `c` (plain TCP unless overridden).
    virtual std::unique_ptr<Transport> make_transport(const ConnectionCore&, SocketHandle s) {
        return make_plain_transport(s);
    }

    // The route and the transport are ready: the protocol may speak. Called
    // again when a STARTTLS's handshake stands (the transport is TLS now).
    // False when what it had to send could not be sent: the exchange fails now.
    virtual bool ready(ConnectionCore& c) = 0;
    // Bytes are readable (or pending in the transport or the inbox).
    virtual ReadOutcome readable(ConnectionCore& c) = 0;
    // The exchange's time is up (no progress for the limit, or the overall
    // bound): true when what has arrived is taken as the answer, and the
    // engine ends the exchange without a failure; false by default.
    virtual bool take_at_limit(ConnectionCore&) { return false; }
    // A long-lived exchange at rest (an IMAP IDLE) owes no answer, so neither
    // the stall rule nor the overall bound applies while it rests: both count
    // from the rest's end. The milliseconds until the protocol acts on its
    // own (a renewal), or none when the exchange is not at rest.
    virtual std::optional<std::uint64_t> rest_ms(ConnectionCore&) { return std::nullopt; }
    // The rest's time is up: the protocol acts, and the limits apply again.
    virtual ReadOutcome rest_over(ConnectionCore&) { return ReadOutcome::progressed(); }
    // The exchange failed; the engine closes it right after.
    virtual void failed(ConnectionCore& c, ExchangeFailure why) = 0;
    // What the protocol knows of a failure beyond the engine's details (an
    // HTTP status, a coding, how the server is named); nothing by default.
    // The texts it points at must live until the words are made.
    virtual void add_failure_details(const ConnectionCore&, FailureDetails&) {}
    // The exchange ends (finished, failed, removed at stop): say goodbye
    // while the transport is still open, and forget the protocol's state.
    virtual void closing(ConnectionCore& c) = 0;
};

// Starts the route of a check (worker only): with `resolveName`, the server
// name is looked up beside the engine (state resolving; a numeric address
// needs no lookup) and its addresses of either family are tried in turn on a
// direct route, IPv4 ones through a proxy, then the fallback address; else
// the attempt goes to c.target. Each attempt opens its own non-blocking
// socket. True when a lookup or a connect started; otherwise the hooks heard
// why and the connection is idle again.
bool start_route(ConnectionCore& c, ConnectionHooks& hooks, bool resolveName);

// The server agreed to STARTTLS (a readable hook's StartTls outcome): the
// plain transport hands its socket to a TLS transport, whose handshake for
// the server's name checks the certificate exactly as TLS from the first
// byte does, and the exchange is Opening until it stands. Any byte that came
// after the server's yes and before the handshake (what the protocol left in
// the inbox, what the socket already holds) fails the exchange as
// BytesBeforeTls, and nothing more is sent.
void start_tls(ConnectionCore& c, ConnectionHooks& hooks);

// Ends the exchange: closing hook, then the transport (or the bare socket)
// is closed; the connection is idle.
void end_exchange(ConnectionCore& c, ConnectionHooks& hooks);

// Closes the socket without a word to the protocol (the record is freed).
void drop_exchange(ConnectionCore& c);

// The worker's body: starts the socket library (the "Fatal Winsock Error" box
// when it cannot), runs the passes until the worker is asked to stop, then
// ends every exchange still running. 0.
unsigned long run_connection_engine(ConnectionHooks& hooks);

// A monotonic millisecond count for the limits (the due rule reads
// wall_clock_ms from connection.h).
std::uint64_t monotonic_ms();
