/*
 * Turns the kind of a failed exchange, with whatever details the caller filled in, into the phrase
 * a user reads, and sorts the kinds into those that count as an unreachable server and the rest.
 * The wording is one switch over the kind that draws on small helpers for the server's noun, the
 * status and the time limits. A detail left at its default mostly selects a more general phrase,
 * so callers fill in only what they know. No state is kept: each result depends on the arguments
 * alone.
 */
#include "frame/engine/exchange_failure.h"

namespace {

// Returns an owning string rather than a view, so the phrases can be built with + on either side
// of it.
std::string noun_of(const FailureDetails& details) {
    return details.serverNoun.empty() ? std::string("the server") : std::string(details.serverNoun);
}

// "503 Service Unavailable": the server's own phrase, else the standard one.
std::string status_text(const FailureDetails& details) {
    std::string text = std::to_string(details.statusCode);
    std::string_view reason = details.statusReason;
    // A server may send a bare code: 503 without a phrase becomes "503 Service Unavailable", while
    // a code missing from the table, such as 418, stays just "418".
    if (reason.empty()) reason = standard_reason_phrase(details.statusCode);
    // Appended piece by piece: "literal" + std::string&& makes GCC 12 warn
    // of an overlapping copy that cannot happen (-Wrestrict).
    if (!reason.empty()) text.append(" ").append(reason);
    return text;
}

// Zero, the default in FailureDetails, means the limit was not given, so the fallback is told
// instead of "0 s". With 30 the stall text reads "no answer for 30 s".
std::string seconds_words(const char* before, int seconds, const char* fallback) {
    if (seconds <= 0) return fallback;
    return before + std::to_string(seconds) + " s";
}

}  // namespace

ExchangeFailure transport_failure_kind(bool secureTransport) {
    return secureTransport ? ExchangeFailure::TransportFailed : ExchangeFailure::ConnectionBroke;
}

// The result owns its text, so the views in the details need to live only until this returns. The
// switch has no default, which lets a compiler warn when a new kind is left without words.
std::string exchange_failure_words(ExchangeFailure kind, const FailureDetails& details) {
    const std::string server = noun_of(details);
    switch (kind) {
    case ExchangeFailure::NameNotFound:
        if (details.serverName.empty()) return server + "'s name was not found";
        return "the name " + std::string(details.serverName) + " was not found";
    case ExchangeFailure::ConnectRefused: return server + " refused the connection";
    case ExchangeFailure::ConnectFailed: return server + " could not be reached";
    case ExchangeFailure::ProxyRefused: return "the proxy refused the connection";
    case ExchangeFailure::ProxyLoginRefused: return "the proxy refused the login";
    case ExchangeFailure::Stalled: return seconds_words("no answer for ", details.stallSeconds, "no answer in time");
    case ExchangeFailure::AnsweredSlowly: return server + " answered too slowly";
    case ExchangeFailure::TransportFailed:
        if (details.transportWords.empty()) return "the secure connection failed";
        return "the secure connection failed: " + std::string(details.transportWords);
    case ExchangeFailure::ClosedByPeer: return server + " closed the connection";
    case ExchangeFailure::AnswerRefused: return server + "'s answer could not be used";
    case ExchangeFailure::OverallBound:
        return seconds_words("no complete answer within ", details.overallSeconds, "no complete answer in time");
    case ExchangeFailure::ProxyUnreachable: return "the proxy could not be reached";
    case ExchangeFailure::AnswerStatus: return server + " answered " + status_text(details);
    case ExchangeFailure::AnswerEmpty:
        // A code of 0 means none was given. With 204 and no phrase from the server this ends in
        // "(204 No Content)".
        if (details.statusCode == 0) return server + " sent an empty answer";
        return server + " sent an empty answer (" + status_text(details) + ")";
    case ExchangeFailure::AnswerIncomplete: return server + " closed the connection before its answer was complete";
    case ExchangeFailure::AnswerCoded:
        // There is no general wording here for an empty coding, so whoever reports this kind must
        // set it.
        return server + "'s answer came in the " + std::string(details.coding) + " coding, which was not asked for";
    case ExchangeFailure::AnswerLengthsDiffer: return server + "'s answer gave two different lengths";
    case ExchangeFailure::AnswerMalformed: return server + "'s answer was not well-formed HTTP";
    case ExchangeFailure::AnswerHasNul: return server + "'s answer holds a NUL byte";
    case ExchangeFailure::AnswerBadText: return server + "'s answer is not the text its byte order mark says";
    case ExchangeFailure::AnswerUnreadable:
        if (details.format.empty()) return server + "'s answer could not be read";
        return server + "'s answer could not be read as " + std::string(details.format);
    case ExchangeFailure::ConnectionBroke:
        if (details.transportWords.empty()) return "the connection broke";
        // The transport's words stand alone, without the prefix TransportFailed puts before them,
        // so they must make sense by themselves.
        return std::string(details.transportWords);
    case ExchangeFailure::BytesBeforeTls: return "the secure connection failed: " + std::string(kBytesBeforeTlsWords);
    }
    // Reached only by a value that is none of the enumerators, since each of them returns above.
    return "the check failed";
}

// The views point at string literals, so they stay valid for the whole run.
std::string_view standard_reason_phrase(int statusCode) {
    switch (statusCode) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 410: return "Gone";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    // Empty tells status_text to show the number alone.
    default: return {};
    }
}

// ClosedByPeer and OverallBound count as unreachable even if some bytes had arrived, whereas
// AnsweredSlowly does not.
bool failure_is_unreachable(ExchangeFailure kind) {
    switch (kind) {
    case ExchangeFailure::NameNotFound:
    case ExchangeFailure::ConnectRefused:
    case ExchangeFailure::ConnectFailed:
    case ExchangeFailure::ProxyRefused:
    case ExchangeFailure::ProxyLoginRefused:
    case ExchangeFailure::Stalled:
    case ExchangeFailure::TransportFailed:
    case ExchangeFailure::ConnectionBroke:
    case ExchangeFailure::ClosedByPeer:
    case ExchangeFailure::OverallBound:
    case ExchangeFailure::ProxyUnreachable: return true;
    // The Answer kinds, AnsweredSlowly and BytesBeforeTls end here. So does any kind added later,
    // without a compiler's usual switch warning, so a new connection failure has to be listed
    // above by hand.
    default: return false;
    }
}
