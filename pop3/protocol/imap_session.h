// One IMAP connection's reading as the worker does it, without the socket:
// what has arrived goes through the response reader, and each whole response
// through the dialogue; plus the clock arithmetic of a held connection (the
// IDLE's renewal, the reconnect's back-off). Pure.
#pragma once

#include <cstdint>
#include <string_view>

#include "pop3/protocol/imap_dialogue.h"
#include "pop3/protocol/imap_response.h"

// The IDLE is renewed well inside the 30 minutes after which a server may
// log an idle client out.
constexpr int kImapRenewalSeconds = 29 * 60;
constexpr std::uint64_t kImapRenewalMs = kImapRenewalSeconds * 1000ull;

// A renewal period from the settings: at least a second, at most the 29
// minutes (a shorter one suits a router that forgets quiet connections).
constexpr int checked_idle_renewal(int seconds) {
    return seconds < 1 || seconds > kImapRenewalSeconds ? kImapRenewalSeconds : seconds;
}

// The first attempt after a held connection broke waits this long; each
// failure in a row doubles it, up to the account's interval.
constexpr int kFirstReconnectSeconds = 30;

struct ImapSession {
    ImapAssembler assembler;
    ImapDialogue dialogue;
    std::uint64_t idleSinceMs = 0;  // monotonic; when the IDLE began
};

enum class ImapRead {
    Pending,   // all of `arrived` taken, the response goes on
    Judged,    // a whole response was judged: `outcome` says what to do
    PastBound  // a response broke its bound: the exchange ends
};

// Takes from the front of `arrived` up to the end of one response, and
// judges it when whole. The bytes after it stay in `arrived`.
ImapRead imap_take(ImapSession& session, std::string_view& arrived, const ImapAccount& account, ImapOutcome& outcome);

// Milliseconds from `nowMs` until an IDLE that began at `idleSinceMs` is
// renewed; 0 when due now.
std::uint64_t ms_until_renewal(std::uint64_t idleSinceMs, std::uint64_t nowMs, std::uint64_t periodMs);

// Seconds before the next attempt after `failuresInRow` (1 for the first)
// failures of a held connection: 30, 60, 120, ... never beyond `intervalSeconds`.
int reconnect_backoff_seconds(int failuresInRow, int intervalSeconds);
