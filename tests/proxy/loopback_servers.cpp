#include <winsock2.h>
#include <ws2tcpip.h>

#include "loopback_servers.h"

#include <stdexcept>

namespace {

SOCKET as_socket(SocketHandle s) { return static_cast<SOCKET>(s); }

SocketHandle listen_on(const std::string& address, std::uint16_t port) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = inet_addr(address.c_str());
    if (s == INVALID_SOCKET || bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || listen(s, 16) != 0)
        throw std::runtime_error("cannot listen on " + address + ":" + std::to_string(port));
    return s;
}

std::uint16_t port_of(SocketHandle s) {
    sockaddr_in at{};
    int size = sizeof at;
    getsockname(as_socket(s), reinterpret_cast<sockaddr*>(&at), &size);
    return ntohs(at.sin_port);
}

// Reads one line (up to and including its line feed), at most 1023 bytes.
bool read_line(SOCKET s, std::string& line) {
    line.clear();
    char c;
    while (line.size() < 1023) {
        if (recv(s, &c, 1, 0) != 1) return false;
        line.push_back(c);
        if (c == '\n') return true;
    }
    return false;
}

bool read_exact(SOCKET s, std::string& into, int n) {
    while (n > 0) {
        char buffer[512];
        int got = recv(s, buffer, n < 512 ? n : 512, 0);
        if (got <= 0) return false;
        into.append(buffer, got);
        n -= got;
    }
    return true;
}

void send_text(SOCKET s, const std::string& text) { send(s, text.data(), static_cast<int>(text.size()), 0); }

void finish(SOCKET s) {
    shutdown(s, SD_BOTH);
    closesocket(s);
}

}  // namespace

LineServer::LineServer(const std::vector<std::string>& addresses) {
    for (const std::string& address : addresses) {
        SocketHandle listener = listen_on(address, port_);
        if (port_ == 0) port_ = port_of(listener);
        listeners_.push_back(listener);
        threads_.emplace_back(&LineServer::serve, this, listener, address);
    }
}

LineServer::~LineServer() {
    for (SocketHandle listener : listeners_) closesocket(as_socket(listener));
    for (std::thread& thread : threads_) thread.join();
}

std::string LineServer::answer(const std::string& address, const std::string& line) {
    return "from " + address + ": " + line;
}

void LineServer::serve(SocketHandle listener, std::string address) {
    for (;;) {
        SOCKET s = accept(as_socket(listener), nullptr, nullptr);
        if (s == INVALID_SOCKET) return;  // closed: the server stops
        std::string line;
        if (read_line(s, line)) send_text(s, answer(address, line));
        finish(s);
    }
}

InsistingSocks5::InsistingSocks5() : listener_(listen_on("127.0.0.1", 0)) {
    port_ = port_of(listener_);
    thread_ = std::thread(&InsistingSocks5::serve, this);
}

InsistingSocks5::~InsistingSocks5() {
    closesocket(as_socket(listener_));
    thread_.join();
}

std::vector<std::string> InsistingSocks5::requests() const {
    std::lock_guard<std::mutex> hold(lock_);
    return requests_;
}

void InsistingSocks5::serve() {
    for (;;) {
        SOCKET s = accept(as_socket(listener_), nullptr, nullptr);
        if (s == INVALID_SOCKET) return;
        std::string greeting, request;
        bool ok = read_exact(s, greeting, 2) && read_exact(s, greeting, static_cast<unsigned char>(greeting[1]));
        if (ok) send_text(s, std::string{5, 2});
        // Whatever comes next is kept: a connect request or credentials.
        ok = ok && read_exact(s, request, 5);
        if (ok && request[0] == 5) {
            int rest = request[3] == 1 ? 4 - 1 + 2 : request[3] == 3 ? static_cast<unsigned char>(request[4]) + 2 : 0;
            ok = read_exact(s, request, rest);
        }
        {
            std::lock_guard<std::mutex> hold(lock_);
            requests_.push_back(request);
        }
        if (ok && request[0] == 5) {
            send_text(s, std::string{5, 0, 0, 1, 0, 0, 0, 0, 0, 0});
            std::string line;
            if (read_line(s, line)) send_text(s, LineServer::answer("scripted", line));
        }
        finish(s);
    }
}

ScriptedProxy::ScriptedProxy(std::vector<std::string> answers)
    : answers_(std::move(answers)), listener_(listen_on("127.0.0.1", 0)) {
    port_ = port_of(listener_);
    thread_ = std::thread(&ScriptedProxy::serve, this);
}

ScriptedProxy::~ScriptedProxy() {
    closesocket(as_socket(listener_));
    thread_.join();
}

void ScriptedProxy::serve() {
    for (;;) {
        SOCKET s = accept(as_socket(listener_), nullptr, nullptr);
        if (s == INVALID_SOCKET) return;
        // Each small request arrives in one piece on loopback.
        char buffer[1024];
        std::size_t next = 0;
        while (recv(s, buffer, sizeof buffer, 0) > 0)
            if (next < answers_.size()) send_text(s, answers_[next++]);
        finish(s);
    }
}

std::uint16_t closed_port() {
    SocketHandle s = listen_on("127.0.0.1", 0);
    std::uint16_t port = port_of(s);
    closesocket(as_socket(s));
    return port;
}
