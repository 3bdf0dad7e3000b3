#include <winsock2.h>

#include "mail_connection.h"

#include <climits>
#include <vector>

#include "message_box.h"
#include "pop3_dialogue.h"
#include "socket_io.h"
#include "text_routines.h"

const ProxyClient kMailProxyClient = {1000, "PLUG-IN: POP-3", true};

namespace {

constexpr DWORD kLockWaitMs = 1000;
constexpr DWORD kLockRetryPauseMs = 100;
// Once connected, sockets are blocking, and the host's proxy steps read from
// them: a peer that stops half-way must not hold the worker (and with it
// every other account) for longer, and the worker must still end well
// within the time the frame gives it.
constexpr DWORD kBlockingWaitLimitMs = 2000;

HANDLE g_listMutex = nullptr;

// The worker walks the list without the mutex, so the head is published
// with a release store once the new record is whole.
std::atomic<Connection*> g_connections{nullptr};

void link_at_head(Connection* c)
{
    MailListLock lock;
    c->next = g_connections.load();
    g_connections.store(c);
}

bool is_linked(const Connection* wanted)
{
    for (Connection* c = first_connection(); c != nullptr; c = c->next)
        if (c == wanted)
            return true;
    return false;
}

void unlink(Connection* wanted)
{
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

SocketHandle new_socket()
{
    const SocketHandle s = net_socket();
    if (s == kInvalidSocket) {
        show_info("Fatal error: Couldn't create socket!");
        return s;
    }
    const DWORD limit = kBlockingWaitLimitMs;
    setsockopt(static_cast<SOCKET>(s), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
    setsockopt(static_cast<SOCKET>(s), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
    net_set_blocking(s, false);
    return s;
}

// Tries each address in turn; the first whose connect starts is the one used.
bool connect_resolved(Connection& c, std::uint16_t port, const std::string& serverName)
{
    for (std::uint32_t address : net_resolve(serverName.c_str())) {
        c.serverAddress = make_server_address(address, port);
        if (proxy_connect(c, kMailProxyClient, c.sock, c.serverAddress) != -1)
            return true;
        if (net_last_error() == kWouldBlock)
            return true;
    }
    return false;
}

}  // namespace

void create_list_mutex()
{
    if (g_listMutex == nullptr)
        g_listMutex = CreateMutexA(nullptr, FALSE, "POP3mtx");
}

MailListLock::MailListLock()
{
    if (g_listMutex == nullptr)
        return;
    for (;;) {
        const DWORD result = WaitForSingleObject(g_listMutex, kLockWaitMs);
        // An owner that was ended while holding it leaves it abandoned, and
        // ours from then on.
        if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) {
            held_ = true;
            return;
        }
        if (result == WAIT_FAILED)
            return;
        Sleep(kLockRetryPauseMs);
    }
}

MailListLock::~MailListLock()
{
    if (held_)
        ReleaseMutex(g_listMutex);
}

Connection* first_connection()
{
    return g_connections.load();
}

Connection* create_connection(const char* address, const char* username, const char* password,
                              const char* serverName, const char* port)
{
    if (address == nullptr || password == nullptr)
        return nullptr;
    MailAccount* account = find_account(address);
    if (!is_found(account))
        return nullptr;

    auto* c = new Connection;
    c->id = next_connection_id();
    c->sock = new_socket();
    if (c->sock == kInvalidSocket) {
        delete c;
        return nullptr;
    }
    c->account = account;
    account->deleted = 0;
    store_shared(c->lastCheck, now_seconds());
    // A settings file may lack a text: the check then simply fails or is
    // refused, as it would with a wrong value.
    c->address = address;
    c->username = username != nullptr ? username : "";
    c->password = password;
    c->serverName = serverName != nullptr ? serverName : "";
    c->port = port != nullptr ? port : "";

    if (start_connect(*c)) {
        c->state = kConnecting;
    } else {
        close_connection(*c);
    }
    link_at_head(c);
    return c;
}

bool open_connection_socket(Connection& c)
{
    c.sock = new_socket();
    return c.sock != kInvalidSocket;
}

bool start_connect(Connection& c)
{
    std::string serverName;
    std::string port;
    {
        MailListLock lock;
        serverName = c.serverName;
        port = c.port;
    }
    const std::uint16_t portNumber = port_from_text(port.c_str());
    if (route_leaves_name_to_proxy(kMailProxyClient)) {
        c.serverAddress = make_server_address(0, portNumber);
        return proxy_connect(c, kMailProxyClient, c.sock, c.serverAddress) == 0 ||
               net_last_error() == kWouldBlock;
    }
    return connect_resolved(c, portNumber, serverName);
}

void close_connection(Connection& c)
{
    if (c.state == kConnected && pop3_quit_on_close(c.pop3Step))
        send_line(c.sock, "QUIT\r\n");
    net_close(c.sock);
    c.sock = kInvalidSocket;
    c.state = kIdle;
    c.pop3Step = 0;
    c.reply.clear();
}

void remove_connection(Connection* c)
{
    if (c == nullptr || !is_linked(c))
        return;
    MailListLock lock;
    unlink(c);
    net_close(c->sock);
    delete c;
}

void remove_all_connections()
{
    while (Connection* c = first_connection())
        remove_connection(c);
}

Connection* find_connection_by_id(int id)
{
    for (Connection* c = first_connection(); c != nullptr; c = c->next)
        if (c->id == id)
            return c;
    return not_found<Connection>();
}

Connection* find_connection_by_address(const char* address)
{
    for (Connection* c = first_connection(); c != nullptr; c = c->next)
        if (ascii_iequals(c->address.c_str(), address))
            return c;
    return not_found<Connection>();
}

void make_check_due(Connection& c)
{
    const long long moved = static_cast<long long>(load_shared(c.lastCheck)) -
                            2LL * c.account->interval.load();
    store_shared(c.lastCheck, static_cast<int>(moved < INT_MIN ? INT_MIN : moved > INT_MAX ? INT_MAX : moved));
}
