// Why an exchange with a server ended without its answer, as the engine tells
// it to a plug-in's `failed` hook, and the words a user is shown for it. Pure.
// Every plug-in takes its words from here, so the same end is told the same.
#pragma once

#include <string>
#include <string_view>

enum class ExchangeFailure {
    NameNotFound,       // the server's (or the proxy's) name does not resolve
    ConnectRefused,     // nothing listens on the port
    ConnectFailed,      // the server could not be reached for another reason
    ProxyRefused,       // the proxy refused the tunnel, or is of a kind we cannot speak
    ProxyLoginRefused,  // the proxy refused its user name and password
    Stalled,            // no progress within the plug-in's limit
    AnsweredSlowly,     // bytes came within the limit, but no whole answer (a trickle)
    TransportFailed,    // the transport (TLS) failed; its own words say how
    ClosedByPeer,       // the server closed the connection before the exchange was done
    AnswerRefused,      // the answer broke a bound (too large, too many header lines)
    OverallBound,       // the exchange went on past the overall bound, progressing
    ProxyUnreachable,   // the proxy itself could not be reached
    // An HTTP answer that is not used (the status, the reason phrase and the
    // coding are in the details):
    AnswerStatus,         // a final status other than 2xx
    AnswerEmpty,          // no content (204, a length of 0, nothing before the close)
    AnswerIncomplete,     // the connection ended before the framing's end
    AnswerCoded,          // a content or transfer coding we did not ask for
    AnswerLengthsDiffer,  // two Content-Length values that differ
    AnswerMalformed,      // not HTTP: the status line, a length or the chunks unreadable
    AnswerHasNul,         // a NUL byte in a text answer
    AnswerBadText,        // text that is not in the encoding it claims (its BOM)
    AnswerUnreadable,     // the answer's document could not be read (XML, JSON)
    ConnectionBroke,      // a plain connection failed in a send or a receive; its words say which
    // Bytes came after the server agreed to STARTTLS and before the TLS
    // handshake: never sent under TLS, they would be read as if they had
    // been (response injection), so the exchange ends instead.
    BytesBeforeTls,
};

// Why a BytesBeforeTls exchange is a secure connection's failure, in words.
inline constexpr std::string_view kBytesBeforeTlsWords = "the server sent data before the TLS handshake began";

// What the words of a failure name besides its kind.
struct FailureDetails {
    std::string_view serverName;      // the name that did not resolve
    int stallSeconds = 0;             // the plug-in's stall limit
    std::string_view transportWords;  // the transport's own words (TLS)
    int overallSeconds = 0;           // the overall bound of an exchange
    // How the server is named ("the weather service"); "the server" when empty.
    std::string_view serverNoun;
    int statusCode = 0;             // AnswerStatus, AnswerEmpty
    std::string_view statusReason;  // its reason phrase, as the server gave it
    std::string_view coding;        // AnswerCoded: the coding's name
    std::string_view format;        // AnswerUnreadable: "XML", "JSON"
};

// A transport's failure as it is told: only a secure transport's is a
// secure connection's; a plain one's is a connection that broke.
ExchangeFailure transport_failure_kind(bool secureTransport);

// The words for a failure, lower case, to follow a text such as
// "Check failed at 10:42: ". TransportFailed appends the transport's own words
// when it gave any; ConnectionBroke is told by the transport's words, or
// "the connection broke" without any.
std::string exchange_failure_words(ExchangeFailure kind, const FailureDetails& details = {});

// The standard reason phrase of an HTTP status code (RFC 9110), or empty for
// a code it does not name.
std::string_view standard_reason_phrase(int statusCode);

// True for the failures that mean the server was never heard from (no name,
// no connection, no proxy, no answer in time); false for an answer that came
// and was not used, or came too slowly to be used.
bool failure_is_unreachable(ExchangeFailure kind);
