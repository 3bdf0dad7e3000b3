// The bytes of a connection go through its transport. The engine makes one
// once the route is open (the direct connect completed, or the proxy's tunnel
// stands), and from then on nothing but the transport touches the socket:
// the protocols send and receive through it, never on the raw socket.
//
// The contract, as the engine drives it:
// - The socket is connected and non-blocking when the transport gets it, and
//   the transport owns it from then on: `close` shuts it down and closes it.
// - `begin(serverName)` starts the transport's own opening (a TLS handshake
//   for that name). Ready: bytes may flow now. InProgress: the engine calls
//   `advance` on each readable or writable report of the socket until Ready
//   or Failed, and includes writability in its wait while `wants_write` says
//   so. Failed: `failure` tells why in words; the engine ends the exchange.
// - `send` takes the whole text or fails; it never waits longer than the
//   socket's own bounded send.
// - `hand_over` gives the socket up, open, for another transport to carry on
//   over the same connection: a plain start whose server agreed to STARTTLS
//   goes on under TLS. A transport that keeps state of its own on the
//   connection (TLS) cannot, and says so with kInvalidSocket.
// - `receive` never waits: it returns what can be had now. The engine calls
//   it on a readable report and whenever `pending` is above zero, because a
//   transport may hold bytes (decrypted, buffered) that the socket no longer
//   reports as readable.
// - Nothing a transport does blocks the worker beyond the socket's bounds;
//   the engine's stall rule covers an opening that stops progressing.
#pragma once

#include <memory>
#include <string>

#include "frame/host/host_records.h"

enum class TransportStep { InProgress, Ready, Failed };

// What `receive` returns besides a count of bytes (> 0).
constexpr int kReceiveClosed = 0;       // the peer closed its side
constexpr int kReceiveFailed = -1;      // the transport failed; see failure()
constexpr int kReceiveNothingYet = -2;  // nothing can be had now (a partial record, a spurious report)

class Transport {
public:
    virtual ~Transport() = default;

    virtual TransportStep begin(const char* serverName) = 0;
    virtual TransportStep advance() = 0;
    // Whether the transport waits for the socket to take more bytes.
    virtual bool wants_write() const = 0;

    // 0 when all `length` bytes were sent, -1 on failure.
    virtual int send(const char* bytes, int length) = 0;
    // Up to `size` bytes: a count > 0, or one of the kReceive values.
    virtual int receive(char* buffer, int size) = 0;
    // Bytes `receive` can hand over now without waiting (0 when none or
    // unknown); -1 when the transport failed.
    virtual int pending() = 0;
    // Ends the transport (a TLS close notice, where there is one), then shuts
    // the socket down and closes it. Idempotent.
    virtual void close() = 0;

    // Why the transport failed, in words for a user; empty when it has not.
    virtual std::string failure() const = 0;
    // Whether the bytes are protected (TLS): its failures are a secure
    // connection's, told to the user as such.
    virtual bool secure() const { return false; }
    // The socket the engine waits on.
    virtual SocketHandle socket() const = 0;
    // The socket, still open, for the next transport; this one is then
    // closed without touching it. kInvalidSocket when it cannot be handed on.
    virtual SocketHandle hand_over() { return kInvalidSocket; }
};

// Plain TCP: begin is Ready at once; the bytes go as they are.
std::unique_ptr<Transport> make_plain_transport(SocketHandle s);
