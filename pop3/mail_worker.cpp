#include "mail_worker.h"

#include <string>

#include "mail_check.h"
#include "mail_connection.h"
#include "message_box.h"
#include "socket_io.h"
#include "worker_thread.h"

namespace {

constexpr DWORD kEmptyListPauseMs = 1000;
constexpr DWORD kPassPauseMs = 100;
constexpr int kSelectWaitMs = 250;
// A check whose step has not moved for this long is given up; the account is
// checked again when next due.
constexpr ULONGLONG kStallLimitMs = 30000;

// Zero elapsed seconds is not due (one check per interval, even when the
// loop comes back within the second a check ended); a negative elapsed time
// means the clock was set back, and waiting for it to catch up could take
// arbitrarily long.
bool is_due(const Connection& c)
{
    const long long elapsed = static_cast<long long>(now_seconds()) - load_shared(c.lastCheck);
    if (elapsed < 0)
        return true;
    return elapsed > 0 && elapsed >= checked_interval(c.account->interval.load());
}

void removal_pass()
{
    for (Connection* c = first_connection(); c != nullptr;) {
        Connection* next = c->next;
        if (load_shared(c->removeRequested) == 1)
            remove_connection(c);
        c = next;
    }
}

std::string current_server_name(const Connection& c)
{
    MailListLock lock;
    return c.serverName;
}

// Starts the check of a due connection; false when it did not get going.
bool begin_check(Connection& c)
{
    store_shared(c.lastCheck, now_seconds());
    if (!wire_texts_sendable(c))
        return false;
    if (!open_connection_socket(c)) {
        worker_sleep(kPassPauseMs);
        return false;
    }
    if (!start_connect(c)) {
        close_connection(c);
        return false;
    }
    c.state = kConnecting;
    return true;
}

void on_writable(Connection& c)
{
    if (start_proxy_handshake(c, kMailProxyClient, current_server_name(c).c_str()) == Handshake::Failed)
        close_connection(c);
}

void on_readable(Connection& c)
{
    if (c.proxyStage == kStageFirstSent || c.proxyStage == kStageSocks5Connect || c.proxyStage == kStageSocks5Auth) {
        if (continue_proxy_handshake(c, kMailProxyClient, current_server_name(c).c_str()) == Handshake::Failed)
            close_connection(c);
        return;
    }
    process_pop3_reply(c);
}

void serve(Connection& c)
{
    switch (net_poll(c.sock, c.state == kConnecting, kSelectWaitMs)) {
    case PollResult::Failed: {
        const int error = net_last_error();
        if (error == kInterrupted)
            return;
        show_info("Fatal error: select() %d", error);
        close_connection(c);
        return;
    }
    case PollResult::Writable:
        on_writable(c);
        return;
    case PollResult::Exception:
        close_connection(c);  // the connect failed
        return;
    case PollResult::Readable:
        on_readable(c);
        return;
    case PollResult::TimedOut:
        return;
    }
}

// Progress is a change of state, proxy stage or dialogue step; bytes that
// leave the step where it was (a stream of negative greetings) are not.
void watch_progress(Connection& c)
{
    if (c.state == kIdle) {
        c.progressMark = -1;
        return;
    }
    const int mark = c.state * 10000 + c.proxyStage * 100 + c.pop3Step;
    const ULONGLONG now = GetTickCount64();
    if (mark != c.progressMark) {
        c.progressMark = mark;
        c.progressTick = now;
    } else if (now - c.progressTick >= kStallLimitMs) {
        close_connection(c);
        c.progressMark = -1;
    }
}

void visit_connections()
{
    for (Connection* c = first_connection(); c != nullptr && !worker_stop_requested(); c = c->next) {
        if (load_shared(c->removeRequested) == 1) {
            worker_sleep(kPassPauseMs);
            continue;
        }
        if (c->state == kIdle) {
            if (!is_due(*c)) {
                if (c->next == nullptr)
                    worker_sleep(kPassPauseMs);
                continue;
            }
            if (!begin_check(*c))
                continue;
        }
        serve(*c);
        watch_progress(*c);
    }
}

// A worker that is asked to stop leaves no socket open behind it.
void close_open_sockets()
{
    for (Connection* c = first_connection(); c != nullptr; c = c->next)
        if (c->sock != kInvalidSocket)
            close_connection(*c);
}

}  // namespace

DWORD WINAPI mail_worker(void*)
{
    if (!net_startup()) {
        MessageBoxA(nullptr,
                    "Velmora requires at least WinSock 2.0.  Please upgrade your version of WinSock before "
                    "continuing!  Thanks.",
                    "Fatal Winsock Error", MB_OK);
        return 0;
    }
    while (!worker_stop_requested()) {
        if (first_connection() == nullptr) {
            worker_sleep(kEmptyListPauseMs);
            continue;
        }
        removal_pass();
        if (first_connection() == nullptr)
            continue;
        visit_connections();
    }
    close_open_sockets();
    return 0;
}
