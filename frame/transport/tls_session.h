// A TLS client session through Windows' own SChannel, working on buffers
// only: whoever holds the socket hands in the ciphertext that arrived, sends
// what waits in outgoing(), and exchanges plaintext with send_plaintext()
// and take_plaintext(). Nothing here blocks or touches a socket, so the
// connection engine can drive it from its readable and writable reports, and
// a test can drive it from anywhere.
//
// Once the handshake has ended, the server's certificate is checked against
// the system's trusted roots and the server name before the session becomes
// Ready; until then no plaintext is accepted, so no USER or PASS can leave.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "frame/transport/tls_records.h"

enum class TlsState {
    Handshaking,  // hello sent, waiting for the server (also while renegotiating)
    Ready,        // certificate checked, application data flows
    Closed,       // either side ended the session; plaintext already decrypted stays readable
    Failed,       // see failure()
};

class TlsSession {
public:
    // `serverName` goes out as SNI and is the name the certificate must carry.
    explicit TlsSession(std::string serverName);
    ~TlsSession();
    TlsSession(const TlsSession&) = delete;
    TlsSession& operator=(const TlsSession&) = delete;

    // Starts the handshake: the client hello waits in outgoing().
    TlsState begin();

    // Ciphertext that arrived from the server, in pieces of any size. Drives
    // the handshake, checks the certificate when it ends, decrypts records.
    // At most input_room() bytes are taken; more fails the session.
    TlsState receive_ciphertext(std::string_view bytes);
    std::size_t input_room() const;

    // The server closed the connection: during the handshake that is a
    // failure, afterwards the end of the session.
    void peer_closed();

    // Ciphertext to send, in order; sent(n) drops what went out.
    std::string_view outgoing() const;
    void sent(std::size_t n);
    bool wants_write() const { return !outgoing().empty(); }

    // Encrypts `text` into outgoing(), cut into records as large as the
    // session allows. Only when Ready; false otherwise (nothing is queued).
    bool send_plaintext(std::string_view text);

    // Decrypted bytes waiting to be read, and reading up to `size` of them.
    std::size_t plaintext_pending() const;
    std::size_t take_plaintext(char* buffer, std::size_t size);

    // Queues close_notify when Ready; the session is Closed afterwards.
    void close();

    TlsState state() const;
    TlsFailure failure() const;
    const char* failure_text() const { return tls_failure_text(failure()); }
    // The Windows status code behind the failure (0 when there was none), for logs.
    std::uint32_t failure_status() const;
    // The negotiated protocol as SChannel names it (SP_PROT_*), once Ready.
    std::uint32_t protocol() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
