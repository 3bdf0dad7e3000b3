// Small servers of our own on loopback, run on threads of the test program:
// a line server that answers each line with one line saying which address
// took the connection, and a SOCKS5 proxy that asks for username/password
// whatever the client offered (no real proxy does that).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frame/host/host_abi.h"

// Listens on each of `addresses` (dotted) at one port, chosen free.
class LineServer {
public:
    explicit LineServer(const std::vector<std::string>& addresses);
    ~LineServer();
    LineServer(const LineServer&) = delete;
    LineServer& operator=(const LineServer&) = delete;

    std::uint16_t port() const { return port_; }
    // What the server answers to `line` when reached at `address`.
    static std::string answer(const std::string& address, const std::string& line);

private:
    void serve(SocketHandle listener, std::string address);
    std::uint16_t port_ = 0;
    std::vector<SocketHandle> listeners_;
    std::vector<std::thread> threads_;
};

// A SOCKS5 proxy that answers every greeting with "username/password", takes
// the connect request that follows, grants it and then answers one line
// itself as LineServer does for "scripted".
class InsistingSocks5 {
public:
    InsistingSocks5();
    ~InsistingSocks5();
    InsistingSocks5(const InsistingSocks5&) = delete;
    InsistingSocks5& operator=(const InsistingSocks5&) = delete;

    std::uint16_t port() const { return port_; }
    // The bytes of the requests received after the greeting, in order.
    std::vector<std::string> requests() const;

private:
    void serve();
    std::uint16_t port_ = 0;
    SocketHandle listener_;
    std::thread thread_;
    mutable std::mutex lock_;
    std::vector<std::string> requests_;
};

// A proxy that answers the requests of each connection, one by one, with
// `answers` and then says nothing more until the client goes: a reply cut
// short, a header block beyond any bound, a reply with bytes of the tunnel
// right behind it.
class ScriptedProxy {
public:
    explicit ScriptedProxy(std::vector<std::string> answers);
    ~ScriptedProxy();
    ScriptedProxy(const ScriptedProxy&) = delete;
    ScriptedProxy& operator=(const ScriptedProxy&) = delete;

    std::uint16_t port() const { return port_; }

private:
    void serve();
    std::vector<std::string> answers_;
    std::uint16_t port_ = 0;
    SocketHandle listener_;
    std::thread thread_;
};

// A loopback port that nothing listens on right now.
std::uint16_t closed_port();
