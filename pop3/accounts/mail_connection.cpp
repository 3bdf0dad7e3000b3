#include "pop3/accounts/mail_connection.h"

#include <climits>
#include <vector>

#include "frame/engine/connection_engine.h"
#include "frame/engine/connection_list.h"
#include "frame/engine/worker_thread.h"
#include "frame/text/text_routines.h"
#include "pop3/accounts/mail_secrets.h"

namespace {

// Linked at the head under "POP3mtx", walked by the worker without it.
ConnectionList<Connection, MailListLock> g_connections;

}  // namespace

Connection* first_connection() { return g_connections.first(); }

OAuthHold::~OAuthHold() {
    for (std::string* secret : {&accessToken, &request, &response.body, &code, &verifier}) wipe_secret(*secret);
}

void remove_marked_connections() { g_connections.remove_marked(); }

void mark_all_connections_removed() { g_connections.mark_all(); }

namespace {

// A connection for the account, built but not linked.
Connection* new_connection(MailAccount& account) {
    auto* c = new Connection;
    c->id = next_connection_id();
    c->account = &account;
    account.deleted = 0;
    c->address = account.address;
    return c;
}

}  // namespace

Connection* create_connection(const char* address) {
    if (address == nullptr) return nullptr;
    MailAccount* account = find_account(address);
    if (!is_found(account)) return nullptr;

    // Its first check starts on the worker, which also takes the account's
    // settings and judges whether they may go on the wire.
    Connection* c = new_connection(*account);
    g_connections.link(c, LinkAt::Head);
    worker_wake();
    return c;
}

void create_connections(const std::vector<MailAccount*>& accounts) {
    std::vector<Connection*> made;
    made.reserve(accounts.size());
    for (MailAccount* account : accounts) made.push_back(new_connection(*account));
    g_connections.link_all(made, LinkAt::Head);
    worker_wake();
}

void remove_connection(Connection* c) {
    if (c != nullptr) g_connections.remove(c);
}

void remove_all_connections() { g_connections.release_all(); }

Connection* find_connection_by_id(int id) {
    Connection* found = g_connections.find([id](const Connection& c) { return c.id == id; });
    return found != nullptr ? found : not_found<Connection>();
}

Connection* find_connection_by_address(const char* address) {
    Connection* found =
        g_connections.find([address](const Connection& c) { return same_account_address(c.address.c_str(), address); });
    return found != nullptr ? found : not_found<Connection>();
}

void restart_check(Connection& c) {
    // A worker ended by force in the middle of a send sends nothing more:
    // the wait is bounded.
    constexpr DWORD kSendEndWaitMs = 10000;
    store_shared(c.restartRequested, 1);
    const DWORD since = GetTickCount();
    while (c.sending.load() && GetTickCount() - since < kSendEndWaitMs) Sleep(1);
}

void make_check_due(Connection& c) {
    const long long moved =
        static_cast<long long>(load_shared(c.lastCheck)) - 2LL * checked_interval(c.account->interval.load());
    store_shared(c.lastCheck, static_cast<int>(moved < INT_MIN ? INT_MIN : moved > INT_MAX ? INT_MAX : moved));
}
