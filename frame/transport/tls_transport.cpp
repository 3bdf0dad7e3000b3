#include "frame/transport/tls_transport.h"

#include <algorithm>
#include <climits>
#include <string>

#include "frame/socket/socket_io.h"
#include "frame/transport/tls_session.h"

namespace {

class TlsTransport final : public Transport {
public:
    explicit TlsTransport(SocketHandle s) : socket_(s) {}
    ~TlsTransport() override { close(); }

    TransportStep begin(const char* serverName) override {
        session_ = std::make_unique<TlsSession>(serverName != nullptr ? serverName : "");
        session_->begin();
        return step();
    }

    TransportStep advance() override {
        if (!session_) return TransportStep::Failed;
        return step();
    }

    bool wants_write() const override { return session_ && session_->wants_write(); }

    int send(const char* bytes, int length) override {
        if (!session_ || !session_->send_plaintext(std::string_view(bytes, static_cast<std::size_t>(length))))
            return -1;
        // Like plain TCP: what does not fit now is tried again until the
        // socket's bound; a command is far smaller than a send buffer.
        while (session_->wants_write()) {
            if (!flush()) return -1;
            if (session_->wants_write() && net_poll(socket_, true, kSendWaitMs) != PollResult::Writable) {
                brokenWhile_ = "the connection broke while sending";
                return -1;
            }
        }
        return 0;
    }

    int receive(char* buffer, int size) override {
        if (!session_ || size <= 0) return kReceiveFailed;
        if (session_->plaintext_pending() == 0) {
            read_socket();
            flush();  // a renegotiation may have something to answer
        }
        if (session_->plaintext_pending() > 0)
            return static_cast<int>(session_->take_plaintext(buffer, static_cast<std::size_t>(size)));
        switch (session_->state()) {
        case TlsState::Failed: return kReceiveFailed;
        case TlsState::Closed: return kReceiveClosed;
        default: return kReceiveNothingYet;
        }
    }

    int pending() override {
        if (!session_ || session_->state() == TlsState::Failed) return -1;
        return static_cast<int>(std::min<std::size_t>(session_->plaintext_pending(), INT_MAX));
    }

    void close() override {
        if (socket_ == kInvalidSocket) return;
        if (session_ && session_->state() == TlsState::Ready) {
            session_->close();
            flush();  // best effort: the close notice goes if the socket takes it now
        }
        net_close(socket_);
        socket_ = kInvalidSocket;
    }

    std::string failure() const override {
        if (session_ && session_->failure() != TlsFailure::None) return session_->failure_text();
        return brokenWhile_;
    }

    bool secure() const override { return true; }
    SocketHandle socket() const override { return socket_; }

private:
    static constexpr int kSendWaitMs = 2000;
    static constexpr int kReadsPerCall = 4;
    static constexpr std::size_t kPlaintextHigh = 64 * 1024;

    TransportStep step() {
        flush();
        read_socket();
        flush();
        switch (session_->state()) {
        case TlsState::Handshaking: return TransportStep::InProgress;
        case TlsState::Ready: return TransportStep::Ready;
        default: return TransportStep::Failed;
        }
    }

    // Sends what the session has queued, as far as the socket takes it now.
    bool flush() {
        while (session_->wants_write()) {
            const std::string_view out = session_->outgoing();
            const int n = net_send(socket_, out.data(), static_cast<int>(std::min<std::size_t>(out.size(), INT_MAX)));
            if (n > 0) {
                session_->sent(static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && net_last_error() == kWouldBlock) return true;
            brokenWhile_ = "the connection broke while sending";
            session_->peer_closed();
            return false;
        }
        return true;
    }

    // Hands the session what the socket holds now, a bounded amount per
    // call: a server that never stops sending cannot hold the worker here,
    // and decrypted bytes waiting to be read make the engine call again.
    void read_socket() {
        char bytes[16384];
        for (int reads = 0; reads < kReadsPerCall && session_->plaintext_pending() < kPlaintextHigh; ++reads) {
            // More than the session can keep fails it: that is its limit.
            const int n = net_recv(socket_, bytes, static_cast<int>(sizeof bytes));
            if (n > 0) {
                session_->receive_ciphertext(std::string_view(bytes, static_cast<std::size_t>(n)));
                if (session_->state() == TlsState::Failed || session_->state() == TlsState::Closed) return;
                continue;
            }
            if (n < 0 && net_last_error() == kWouldBlock) return;
            session_->peer_closed();  // closed, or broken: the same to a session
            return;
        }
    }

    SocketHandle socket_;
    std::unique_ptr<TlsSession> session_;
    std::string brokenWhile_;
};

}  // namespace

std::unique_ptr<Transport> make_tls_transport(SocketHandle s) { return std::make_unique<TlsTransport>(s); }
