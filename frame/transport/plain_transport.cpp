#include <winsock2.h>

#include "frame/transport/transport.h"

#include "frame/socket/socket_io.h"

namespace {

class PlainTransport final : public Transport {
public:
    explicit PlainTransport(SocketHandle s) : socket_(s) {}
    ~PlainTransport() override { close(); }

    TransportStep begin(const char*) override { return TransportStep::Ready; }
    TransportStep advance() override { return TransportStep::Ready; }
    bool wants_write() const override { return false; }

    int send(const char* bytes, int length) override {
        // Requests and commands are short; a full send buffer on a fresh
        // connection would be a peer that reads nothing, which the stall rule
        // ends. A would-block part is tried again until the bound.
        int sent = 0;
        while (sent < length) {
            const int n = net_send(socket_, bytes + sent, length - sent);
            if (n > 0) {
                sent += n;
                continue;
            }
            if (n < 0 && net_last_error() == kWouldBlock &&
                net_poll(socket_, true, kSendWaitMs) == PollResult::Writable)
                continue;
            failure_ = "the connection broke while sending";
            return -1;
        }
        return 0;
    }

    int receive(char* buffer, int size) override {
        const int n = net_recv(socket_, buffer, size);
        if (n > 0) return n;
        if (n == 0) return kReceiveClosed;
        if (net_last_error() == kWouldBlock) return kReceiveNothingYet;
        failure_ = "the connection broke while receiving";
        return kReceiveFailed;
    }

    // Whatever the socket holds is reported readable by the wait as well;
    // plain TCP keeps nothing of its own.
    int pending() override { return 0; }

    void close() override {
        if (socket_ == kInvalidSocket) return;
        net_close(socket_);
        socket_ = kInvalidSocket;
    }

    std::string failure() const override { return failure_; }
    SocketHandle socket() const override { return socket_; }

    // Plain TCP keeps nothing of its own: the bytes that follow are the
    // next transport's, as they come from the socket.
    SocketHandle hand_over() override {
        const SocketHandle s = socket_;
        socket_ = kInvalidSocket;
        return s;
    }

private:
    static constexpr int kSendWaitMs = 2000;
    SocketHandle socket_;
    std::string failure_;
};

}  // namespace

std::unique_ptr<Transport> make_plain_transport(SocketHandle s) { return std::make_unique<PlainTransport>(s); }
