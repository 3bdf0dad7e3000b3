#include "frame/engine/exchange_failure.h"

ExchangeFailure transport_failure_kind(bool secureTransport) {
    return secureTransport ? ExchangeFailure::TransportFailed : ExchangeFailure::ConnectionBroke;
}

std::string exchange_failure_words(ExchangeFailure kind, const FailureDetails& details) {
    switch (kind) {
    case ExchangeFailure::NameNotFound:
        if (details.serverName.empty()) return "the server's name was not found";
        return "the name " + std::string(details.serverName) + " was not found";
    case ExchangeFailure::ConnectRefused: return "the server refused the connection";
    case ExchangeFailure::ConnectFailed: return "the server could not be reached";
    case ExchangeFailure::ProxyRefused: return "the proxy refused the connection";
    case ExchangeFailure::ProxyLoginRefused: return "the proxy refused the login";
    case ExchangeFailure::Stalled:
        if (details.stallSeconds <= 0) return "no answer in time";
        return "no answer for " + std::to_string(details.stallSeconds) + " s";
    case ExchangeFailure::TransportFailed:
        if (details.transportWords.empty()) return "the secure connection failed";
        return "the secure connection failed: " + std::string(details.transportWords);
    case ExchangeFailure::ClosedByPeer: return "the server closed the connection";
    case ExchangeFailure::AnswerRefused: return "the server's answer could not be used";
    case ExchangeFailure::ConnectionBroke:
        if (details.transportWords.empty()) return "the connection broke";
        return std::string(details.transportWords);
    }
    return "the check failed";
}
