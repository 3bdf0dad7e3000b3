// The mail checker's connections: one per checked account, in a singly linked
// list that the worker walks. The list is guarded by the named mutex
// "POP3mtx": the host's thread links new connections and looks records up
// under it, the worker unlinks under it, and the texts the account dialog may
// replace are read and replaced under it.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "connection.h"
#include "mail_account.h"

struct Connection : ConnectionCore {
    std::string address;     // copy of the account's key
    std::string username;    // refreshed from the account before each USER
    std::string password;    // refreshed from the account before each PASS
    std::string serverName;  // replaced when the account's server is edited
    std::string port;        // replaced when the account's port is edited
    int pop3Step = 0;
    int lastCount = 0;
    LineAssembler reply;     // the server's reply line as it arrives
    MailAccount* account = nullptr;
    Connection* next = nullptr;
    // Watch of a check that stops progressing (see mail_worker).
    ULONGLONG progressTick = 0;
    int progressMark = -1;
};

// The proxy client of the mail checker.
extern const ProxyClient kMailProxyClient;

// The list's mutex: created at "start" when not yet held.
void create_list_mutex();

// Holds "POP3mtx" for its lifetime: waits 1000 ms at a time, with 100 ms
// pauses between attempts, until it has it. Without a mutex it holds nothing.
class MailListLock {
public:
    MailListLock();
    ~MailListLock();
    MailListLock(const MailListLock&) = delete;
    MailListLock& operator=(const MailListLock&) = delete;

private:
    bool held_ = false;
};

// The head of the connection list (null when empty).
Connection* first_connection();

// A new connection for the account with `address`, its connect started when
// the server can be reached; null when the address or the password is
// missing, the account is unknown or no socket can be created.
Connection* create_connection(const char* address, const char* username, const char* password,
                              const char* serverName, const char* port);

// Opens the socket of a due check and starts its connect; false when no
// socket could be created (the user has been told).
bool open_connection_socket(Connection& c);

// Chooses the route and starts the connect of `c.sock`, resolving the server
// name afresh. True when the connect started.
bool start_connect(Connection& c);

// Sends "QUIT" when connected and greeted, closes the socket, back to idle
// with no reply half read.
void close_connection(Connection& c);

// Unlinks and frees the connection; one not in the list is ignored. Worker only.
void remove_connection(Connection* c);

// Frees every connection (at "unload", once the worker has ended).
void remove_all_connections();

// Lookups; the caller holds a MailListLock while it uses the record found.
// Both return not_found<Connection>() when nothing matches.
Connection* find_connection_by_id(int id);
Connection* find_connection_by_address(const char* address);

// The plain ints that either thread may store (removeRequested, lastCheck).
inline int load_shared(const int& value)
{
    return std::atomic_ref<int>(const_cast<int&>(value)).load();
}
inline void store_shared(int& value, int v)
{
    std::atomic_ref<int>(value).store(v);
}

// "Check for mail now!" and a changed server: the check becomes due at the
// worker's next visit, by moving lastCheck back by twice the interval.
void make_check_due(Connection& c);
