// Runs the IMAP dialogue's rules over a plain Winsock connection against a
// real server, as the worker does: what arrives goes through the response
// reader, each whole response through the dialogue, and what the dialogue
// writes is sent. Every step is logged, one line each, to LOG:
//   sent <bytes, CR and LF written as \r \n>   count <n> <up|down|same>
//   idling   renewing   finished   poll   failed: <words>   closed   stalled
//
//   imap_probe HOST PORT USER PASSWORD LOG [--poll] [--renew-ms N]
// --poll asks for no IDLE; --renew-ms is the IDLE's renewal period. The
// connection is plain: TLS is the transport's, not the dialogue's. An idling
// run ends when the server closes.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pop3/protocol/imap_commands.h"
#include "pop3/protocol/imap_dialogue.h"
#include "pop3/protocol/imap_response.h"
#include "pop3/protocol/imap_session.h"

namespace {

constexpr std::uint64_t kStallMs = 30000;

FILE* g_log = nullptr;

void log_line(const std::string& line) {
    std::fprintf(g_log, "%s\n", line.c_str());
    std::fflush(g_log);
}

std::string shown_bytes(const std::string& bytes) {
    std::string out;
    for (char c : bytes) {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

struct Options {
    const char* host = nullptr;
    const char* port = nullptr;
    ImapAccount account;
    std::uint64_t renewMs = kImapRenewalMs;
};

bool send_all(SOCKET s, const std::string& bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
        const int n = send(s, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

SOCKET connect_to(const Options& o) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(o.host, o.port, &hints, &found) != 0) return INVALID_SOCKET;
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    if (s != INVALID_SOCKET && connect(s, found->ai_addr, static_cast<int>(found->ai_addrlen)) != 0) {
        closesocket(s);
        s = INVALID_SOCKET;
    }
    freeaddrinfo(found);
    return s;
}

// Logs what the outcome says; false when the run ends with it.
bool carry_out(SOCKET s, ImapOutcome& outcome, ImapSession& session) {
    if (!outcome.send.empty()) {
        log_line("sent " + shown_bytes(outcome.send));
        if (!send_all(s, outcome.send)) {
            log_line("closed");
            return false;
        }
        if (outcome.carriesSecret) wipe_text(outcome.send);
    }
    if (outcome.counted) {
        const char* how = outcome.notice == ImapNotice::CountUp     ? "up"
                          : outcome.notice == ImapNotice::CountDown ? "down"
                                                                    : "same";
        log_line("count " + std::to_string(session.dialogue.lastCount) + " " + how);
    }
    if (outcome.idling) {
        session.idleSinceMs = GetTickCount64();
        log_line("idling");
    }
    if (outcome.pollInstead) log_line("poll");
    if (outcome.finished) {
        log_line("finished");
        return false;
    }
    if (outcome.failed) {
        log_line("failed: " + outcome.failureWords);
        return false;
    }
    return true;
}

void run(const Options& o) {
    SOCKET s = connect_to(o);
    if (s == INVALID_SOCKET) {
        log_line("failed: no connection");
        return;
    }
    ImapSession session;
    std::uint64_t progress = GetTickCount64();
    char block[1024];
    for (bool going = true; going;) {
        const bool idling = session.dialogue.step == ImapStep::Idling;
        const std::uint64_t now = GetTickCount64();
        const std::uint64_t limit = idling ? ms_until_renewal(session.idleSinceMs, now, o.renewMs)
                                           : kStallMs - std::min(kStallMs, now - progress);
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(s, &readable);
        timeval wait{static_cast<long>(limit / 1000), static_cast<long>(limit % 1000) * 1000};
        if (select(0, &readable, nullptr, nullptr, &wait) == 0) {
            if (!idling) {
                log_line("stalled");
                break;
            }
            log_line("renewing");
            ImapOutcome outcome = imap_renew_idle(session.dialogue);
            going = carry_out(s, outcome, session);
            progress = GetTickCount64();
            continue;
        }
        const int got = recv(s, block, sizeof block, 0);
        if (got <= 0) {
            log_line(imap_close_expected(session.dialogue) ? "finished" : "closed");
            break;
        }
        progress = GetTickCount64();
        std::string_view arrived(block, static_cast<std::size_t>(got));
        while (going && !arrived.empty()) {
            ImapOutcome outcome;
            const ImapRead read = imap_take(session, arrived, o.account, outcome);
            if (read == ImapRead::PastBound) {
                log_line("failed: past the bound");
                going = false;
            } else if (read == ImapRead::Judged) {
                going = carry_out(s, outcome, session);
            }
        }
    }
    closesocket(s);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: imap_probe HOST PORT USER PASSWORD LOG [options]\n");
        return 2;
    }
    Options o;
    o.host = argv[1];
    o.port = argv[2];
    o.account.username = argv[3];
    o.account.password = argv[4];
    for (int i = 6; i < argc; ++i) {
        if (std::strcmp(argv[i], "--poll") == 0) o.account.idleWanted = false;
        if (std::strcmp(argv[i], "--renew-ms") == 0 && i + 1 < argc) o.renewMs = std::strtoull(argv[++i], nullptr, 10);
    }
    g_log = std::fopen(argv[5], "w");
    if (g_log == nullptr) return 2;
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 0), &data) != 0) return 2;
    run(o);
    log_line("end");
    std::fclose(g_log);
    WSACleanup();
    return 0;
}
