/*
 * Maps each failure kind to a lower-case phrase with no full stop; only `TransportFailed` adds the
 * caller's `transportWords`.
 */
#include "exchange_failure.h"

std::string exchange_failure_words(ExchangeFailure kind, std::string_view transportWords)
{
    switch (kind) {
    case ExchangeFailure::NameNotFound:
        return "the server's name could not be found";
    case ExchangeFailure::ConnectRefused:
        return "the server refused the connection";
    case ExchangeFailure::ConnectFailed:
        return "the server could not be reached";
    case ExchangeFailure::ProxyRefused:
        return "the proxy refused the connection";
    case ExchangeFailure::Stalled:
        return "the server did not answer in time";
    case ExchangeFailure::TransportFailed:
        // Without this test, empty details would leave the phrase ending in a bare colon.
        if (transportWords.empty())
            return "the secure connection failed";
        return "the secure connection failed: " + std::string(transportWords);
    case ExchangeFailure::ClosedByPeer:
        return "the server closed the connection";
    case ExchangeFailure::AnswerRefused:
        return "the server's answer could not be used";
    }
    // Reached by a value matching no case; without a `default`, compilers can warn about an
    // unhandled enumerator.
    return "the check failed";
}
