/*
 * Keeps the mail checker's connections in a singly linked list: makes one for a known account,
 * finds, restarts and frees them. A new record is filled in, and its first check begun, before it
 * is linked, since the worker may walk the list at any moment. Changes to the links are made under
 * MailListLock, and a record is unlinked before its exchange is dropped and its memory freed.
 */
#include "mail_connection.h"

#include "mail_check.h"

#include <climits>

#include "frame/engine/connection_engine.h"
#include "frame/engine/worker_thread.h"
#include "frame/text/text_routines.h"
#include "mail_worker.h"

const ProxyClient kMailProxyClient = {1000, "PLUG-IN: POP-3", true};

namespace {

// The worker walks the list without the mutex, so the head is published
// with a release store once the new record is whole.
std::atomic<Connection*> g_connections{nullptr};

void link_at_head(Connection* c) {
    MailListLock lock;
    // The old head goes into next first, so a walker starting at the new head still reaches the
    // older records.
    c->next = g_connections.load();
    g_connections.store(c);
}

// Compares pointers without dereferencing wanted, so a pointer to a record already freed can be
// tested too.
bool is_linked(const Connection* wanted) {
    for (Connection* c = first_connection(); c != nullptr; c = c->next)
        if (c == wanted) return true;
    return false;
}

// The caller holds the list lock. The head has no predecessor to patch, so it is handled apart; a
// record not in the list changes nothing.
void unlink(Connection* wanted) {
    Connection* c = g_connections.load();
    if (c == wanted) {
        g_connections.store(c->next);
        return;
    }
    for (; c != nullptr; c = c->next)
        if (c->next == wanted) {
            c->next = wanted->next;
            return;
        }
}

}  // namespace

Connection* first_connection() { return g_connections.load(); }

Connection* create_connection(const char* address) {
    if (address == nullptr) return nullptr;
    MailAccount* account = find_account(address);
    if (!is_found(account)) return nullptr;

    auto* c = new Connection;
    c->id = next_connection_id();
    if (!open_attempt_socket(*c)) {
        delete c;
        return nullptr;
    }
    c->account = account;
    // Having a connection makes a removed account live again.
    account->deleted = 0;
    c->address = address;
    store_shared(c->lastCheck, now_seconds());

    // Not started: the connection stays idle until it is due again. Nor is
    // it when a text of the account cannot go on the wire.
    if (begin_mail_check(*c)) start_route(*c, mail_hooks(), true);
    // Linked only now, so the worker cannot meet a half-built record; the wake comes after, so
    // that its next pass finds it.
    link_at_head(c);
    worker_wake();
    return c;
}

void remove_connection(Connection* c) {
    if (c == nullptr || !is_linked(c)) return;
    MailListLock lock;
    unlink(c);
    drop_exchange(*c);
    delete c;
}

void remove_all_connections() {
    while (Connection* c = first_connection()) remove_connection(c);
}

Connection* find_connection_by_id(int id) {
    for (Connection* c = first_connection(); c != nullptr; c = c->next)
        if (c->id == id) return c;
    return not_found<Connection>();
}

// Also matches a connection already marked for removal; a caller that needs a live one must test
// removeRequested itself.
Connection* find_connection_by_address(const char* address) {
    for (Connection* c = first_connection(); c != nullptr; c = c->next)
        if (same_account_address(c->address.c_str(), address)) return c;
    return not_found<Connection>();
}

void restart_check(Connection& c) { store_shared(c.restartRequested, 1); }

// With a checked interval of 300 and lastCheck at 10000, the result is 9400. The sum is done in
// long long and clamped, because a lastCheck near INT_MIN would overflow an int.
void make_check_due(Connection& c) {
    const long long moved =
        static_cast<long long>(load_shared(c.lastCheck)) - 2LL * checked_interval(c.account->interval.load());
    store_shared(c.lastCheck, static_cast<int>(moved < INT_MIN ? INT_MIN : moved > INT_MAX ? INT_MAX : moved));
}
