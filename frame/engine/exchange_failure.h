// Why an exchange with a server ended without its answer, as the engine tells
// it to a plug-in's `failed` hook, and the words a user is shown for it. Pure.
#pragma once

#include <string>
#include <string_view>

enum class ExchangeFailure {
    NameNotFound,       // the server's (or the proxy's) name does not resolve
    ConnectRefused,     // nothing listens on the port
    ConnectFailed,      // the server could not be reached for another reason
    ProxyRefused,       // the proxy refused the tunnel, or is of a kind we cannot speak
    ProxyLoginRefused,  // the proxy refused its user name and password
    Stalled,            // no progress within the plug-in's limit, or the exchange outlasted its bound
    TransportFailed,    // the transport (TLS) failed; its own words say how
    ClosedByPeer,       // the server closed the connection before the exchange was done
    AnswerRefused,      // the answer broke a bound (too large, too many header lines)
    ConnectionBroke,    // a plain connection failed in a send or a receive; its words say which
};

// What the words of a failure name besides its kind.
struct FailureDetails {
    std::string_view serverName;      // the name that did not resolve
    int stallSeconds = 0;             // the plug-in's stall limit
    std::string_view transportWords;  // the transport's own words (TLS)
};

// A transport's failure as it is told: only a secure transport's is a
// secure connection's; a plain one's is a connection that broke.
ExchangeFailure transport_failure_kind(bool secureTransport);

// The words for a failure, lower case, to follow a text such as
// "Check failed at 10:42: ". TransportFailed appends the transport's own words
// when it gave any; ConnectionBroke is told by the transport's words, or
// "the connection broke" without any.
std::string exchange_failure_words(ExchangeFailure kind, const FailureDetails& details = {});
