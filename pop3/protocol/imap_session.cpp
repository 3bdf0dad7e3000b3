/*
 * Joins the assembler, the parser and the dialogue into one step per response, and does the timing
 * sums for renewal and reconnection from the caller's values alone.
 */
#include "pop3/protocol/imap_session.h"

#include <algorithm>

// `outcome` is written only on Judged; bytes left in `arrived` need another call.
ImapRead imap_take(ImapSession& session, std::string_view& arrived, const ImapAccount& account, ImapOutcome& outcome) {
    switch (session.assembler.take(arrived)) {
    case ImapAssembler::Fed::Pending: return ImapRead::Pending;
    case ImapAssembler::Fed::PastBound: return ImapRead::PastBound;
    case ImapAssembler::Fed::Whole: break;
    }
    outcome = imap_response_outcome(session.dialogue, parse_imap_response(session.assembler), account);
    return ImapRead::Judged;
}

std::uint64_t ms_until_renewal(std::uint64_t idleSinceMs, std::uint64_t nowMs, std::uint64_t periodMs) {
    // A clock reading before the IDLE began counts as just begun.
    const std::uint64_t idled = nowMs > idleSinceMs ? nowMs - idleSinceMs : 0;
    // Testing first keeps the unsigned subtraction from wrapping.
    return idled >= periodMs ? 0 : periodMs - idled;
}

int reconnect_backoff_seconds(int failuresInRow, int intervalSeconds) {
    int seconds = kFirstReconnectSeconds;
    // With an interval of 100, the third failure gives 30, 60, 120, cut to 100 below.
    for (int i = 1; i < failuresInRow && seconds < intervalSeconds; ++i) seconds *= 2;
    // An interval of zero or less still waits one second.
    return std::max(1, std::min(seconds, intervalSeconds));
}
