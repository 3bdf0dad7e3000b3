#include "frame/transport/tls_session.h"

#include <algorithm>
#include <cstring>

#include <windows.h>
#include <wincrypt.h>
#define SECURITY_WIN32
#include <schannel.h>
#include <security.h>

#include "frame/transport/tls_certificate.h"

namespace {

// Ciphertext kept while it is not yet a whole record or handshake flight.
// A server's certificate chain fits many times over.
constexpr std::size_t kMaxKeptCiphertext = 128 * 1024;

constexpr DWORD kContextRequest = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                                  ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM | ISC_REQ_EXTENDED_ERROR |
                                  // We check the certificate ourselves, to tell why it was refused.
                                  ISC_REQ_MANUAL_CRED_VALIDATION;

constexpr DWORD kOlderThanTls12 =
    SP_PROT_SSL2_CLIENT | SP_PROT_SSL3_CLIENT | SP_PROT_TLS1_0_CLIENT | SP_PROT_TLS1_1_CLIENT;

bool succeeded(SECURITY_STATUS status) { return status == SEC_E_OK; }

SecBuffer buffer(unsigned long type, void* bytes = nullptr, std::size_t size = 0) {
    SecBuffer b{};
    b.BufferType = type;
    b.pvBuffer = bytes;
    b.cbBuffer = static_cast<unsigned long>(size);
    return b;
}

// What the client offers: TLS 1.2 and 1.3, or TLS 1.2 alone for systems that
// refuse 1.3 in this form of request (at the request or at the first hello).
constexpr DWORD kProtocolOffers[] = {SP_PROT_TLS1_2_CLIENT | SP_PROT_TLS1_3_CLIENT, SP_PROT_TLS1_2_CLIENT};

SECURITY_STATUS acquire_client_credentials(DWORD protocols, CredHandle& credentials) {
    SCHANNEL_CRED request{};
    request.dwVersion = SCHANNEL_CRED_VERSION;
    request.grbitEnabledProtocols = protocols;
    request.dwFlags = SCH_CRED_NO_DEFAULT_CREDS | SCH_CRED_MANUAL_CRED_VALIDATION | SCH_USE_STRONG_CRYPTO;
    TimeStamp expiry{};
    char package[] = UNISP_NAME_A;
    return AcquireCredentialsHandleA(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr, &request, nullptr, nullptr,
                                     &credentials, &expiry);
}

}  // namespace

struct TlsSession::Impl {
    std::string serverName;
    CredHandle credentials{};
    CtxtHandle context{};
    bool haveCredentials = false;
    bool haveContext = false;
    bool serverAnswered = false;  // the first server bytes looked like TLS
    SecPkgContext_StreamSizes sizes{};
    std::uint32_t protocol = 0;
    unsigned long request = kContextRequest;

    TlsState state = TlsState::Handshaking;
    TlsFailure failure = TlsFailure::None;
    std::uint32_t failureStatus = 0;

    RecordReader input;
    ServerHandshakeWatch watch;  // what the server's hello shows in the clear
    std::string outgoing;
    std::string plaintext;

    explicit Impl(std::string name) : serverName(std::move(name)) {}

    // The name SChannel sends as SNI: none for an address (RFC 6066). The
    // certificate is checked against the name or address all the same, by
    // check_server_certificate.
    char* target() { return address_literal(serverName) ? nullptr : serverName.data(); }
    ~Impl() {
        if (haveContext) DeleteSecurityContext(&context);
        if (haveCredentials) FreeCredentialsHandle(&credentials);
    }

    void fail(TlsFailure why, std::uint32_t status) {
        state = TlsState::Failed;
        failure = why;
        failureStatus = status;
        input.clear();
    }

    void fail_with(SECURITY_STATUS status) {
        fail(tls_failure_from_status(static_cast<std::uint32_t>(status)), static_cast<std::uint32_t>(status));
    }

    // A token SChannel allocated for us to send (hello, key exchange, alert).
    void queue_token(SecBuffer& token) {
        if (token.pvBuffer != nullptr) {
            outgoing.append(static_cast<const char*>(token.pvBuffer), token.cbBuffer);
            FreeContextBuffer(token.pvBuffer);
            token.pvBuffer = nullptr;
        }
    }

    void start() {
        SECURITY_STATUS status = SEC_E_SECPKG_NOT_FOUND;
        for (DWORD protocols : kProtocolOffers) {
            status = acquire_client_credentials(protocols, credentials);
            if (!succeeded(status)) continue;
            haveCredentials = true;
            SecBuffer token = buffer(SECBUFFER_TOKEN);
            SecBufferDesc out{SECBUFFER_VERSION, 1, &token};
            unsigned long attributes = 0;
            status = InitializeSecurityContextA(&credentials, nullptr, target(), kContextRequest, 0, 0, nullptr, 0,
                                                &context, &out, &attributes, nullptr);
            if (status == SEC_I_CONTINUE_NEEDED) {
                haveContext = true;
                queue_token(token);
                return;
            }
            if (token.pvBuffer != nullptr) FreeContextBuffer(token.pvBuffer);
            FreeCredentialsHandle(&credentials);
            haveCredentials = false;
        }
        fail_with(status);
    }

    // One round of the handshake for each step the kept bytes allow; after
    // the server asked for a new handshake, one round even with none kept.
    void continue_handshake(bool evenWithoutInput = false) {
        while (state == TlsState::Handshaking && (input.size() > 0 || evenWithoutInput)) {
            evenWithoutInput = false;
            SecBuffer in[2] = {buffer(SECBUFFER_TOKEN, input.data(), input.size()), buffer(SECBUFFER_EMPTY)};
            SecBufferDesc inDesc{SECBUFFER_VERSION, 2, in};
            // A new handshake with nothing received yet starts with our hello.
            SecBufferDesc* const inputs = input.size() > 0 ? &inDesc : nullptr;
            SecBuffer token = buffer(SECBUFFER_TOKEN);
            SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &token};
            unsigned long attributes = 0;
            const SECURITY_STATUS status = InitializeSecurityContextA(
                &credentials, &context, target(), request, 0, 0, inputs, 0, nullptr, &outDesc, &attributes, nullptr);
            queue_token(token);
            if (status == SEC_E_INCOMPLETE_MESSAGE) return;  // the rest of the flight is on its way
            // The server asks for a client certificate: the same bytes again,
            // going on without one (once; a second request is a failure).
            if (status == SEC_I_INCOMPLETE_CREDENTIALS && !(request & ISC_REQ_USE_SUPPLIED_CREDS)) {
                request |= ISC_REQ_USE_SUPPLIED_CREDS;
                evenWithoutInput = true;
                continue;
            }
            // What SChannel did not take belongs to the next step (or is data).
            const std::size_t extra = in[1].BufferType == SECBUFFER_EXTRA ? in[1].cbBuffer : 0;
            input.consume(input.size() - std::min(extra, input.size()));
            if (status == SEC_I_CONTINUE_NEEDED) continue;
            if (succeeded(status)) {
                finish_handshake();
                return;
            }
            fail_with(status);
        }
    }

    // The handshake is over: nothing is Ready before the certificate passed.
    void finish_handshake() {
        if (!succeeded(QueryContextAttributesA(&context, SECPKG_ATTR_STREAM_SIZES, &sizes))) {
            fail(TlsFailure::HandshakeFailed, static_cast<std::uint32_t>(SEC_E_INTERNAL_ERROR));
            return;
        }
        SecPkgContext_ConnectionInfo info{};
        if (succeeded(QueryContextAttributesA(&context, SECPKG_ATTR_CONNECTION_INFO, &info))) {
            protocol = info.dwProtocol;
            if (protocol & kOlderThanTls12) {
                fail(TlsFailure::NoCommonProtocol, static_cast<std::uint32_t>(SEC_E_ALGORITHM_MISMATCH));
                return;
            }
        }
        PCCERT_CONTEXT certificate = nullptr;
        const SECURITY_STATUS got = QueryContextAttributesA(&context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &certificate);
        const CertificateVerdict verdict =
            succeeded(got) ? check_server_certificate(certificate, serverName)
                           : CertificateVerdict{TlsFailure::Untrusted, static_cast<std::uint32_t>(got)};
        if (certificate != nullptr) CertFreeCertificateContext(certificate);
        if (verdict.failure != TlsFailure::None) {
            fail(verdict.failure, verdict.status);
            return;
        }
        state = TlsState::Ready;
        decrypt_records();
    }

    // Decrypts the whole records that have arrived, one call per record.
    void decrypt_records() {
        while (state == TlsState::Ready) {
            const std::string_view whole = input.whole_records();
            if (whole.empty()) {
                if (input.malformed()) fail(TlsFailure::DamagedData, static_cast<std::uint32_t>(SEC_E_ILLEGAL_MESSAGE));
                return;
            }
            const std::size_t length = first_record(whole).length;
            SecBuffer parts[4] = {buffer(SECBUFFER_DATA, input.data(), length), buffer(SECBUFFER_EMPTY),
                                  buffer(SECBUFFER_EMPTY), buffer(SECBUFFER_EMPTY)};
            SecBufferDesc desc{SECBUFFER_VERSION, 4, parts};
            const SECURITY_STATUS status = DecryptMessage(&context, &desc, 0, nullptr);
            if (status == SEC_E_INCOMPLETE_MESSAGE) return;
            if (!succeeded(status) && status != SEC_I_RENEGOTIATE && status != SEC_I_CONTEXT_EXPIRED) {
                fail(status == SEC_E_DECRYPT_FAILURE || status == SEC_E_MESSAGE_ALTERED ||
                             status == SEC_E_ILLEGAL_MESSAGE
                         ? TlsFailure::DamagedData
                         : tls_failure_from_status(static_cast<std::uint32_t>(status)),
                     static_cast<std::uint32_t>(status));
                return;
            }
            std::size_t extra = 0;
            for (const SecBuffer& part : parts) {
                // The plaintext lies inside our own buffer: copy it before consuming.
                if (part.BufferType == SECBUFFER_DATA && part.pvBuffer != nullptr) {
                    plaintext.append(static_cast<const char*>(part.pvBuffer), part.cbBuffer);
                }
                if (part.BufferType == SECBUFFER_EXTRA) extra = part.cbBuffer;
            }
            input.consume(length - std::min(extra, length));
            if (status == SEC_I_CONTEXT_EXPIRED) {  // the server's close_notify
                state = TlsState::Closed;
                input.clear();
                return;
            }
            if (status == SEC_I_RENEGOTIATE) {
                // The server starts a new handshake (or, in TLS 1.3, sends a
                // post-handshake message): what is left goes to SChannel,
                // and the certificate is checked again when it ends.
                state = TlsState::Handshaking;
                const std::size_t queuedBefore = outgoing.size();
                const bool bytesLeft = input.size() > 0;
                continue_handshake(true);
                // SChannel had nothing to take and nothing to send: it did not
                // start the new handshake (Wine declines a TLS 1.2 server's
                // request so), and the session goes on under the keys it has.
                if (state == TlsState::Handshaking && !bytesLeft && outgoing.size() == queuedBefore)
                    state = TlsState::Ready;
            }
        }
    }

    void receive(std::string_view bytes) {
        if (state != TlsState::Handshaking && state != TlsState::Ready) return;
        if (!input.append(bytes, kMaxKeptCiphertext)) {
            fail(TlsFailure::DamagedData, static_cast<std::uint32_t>(SEC_E_ILLEGAL_MESSAGE));
            return;
        }
        if (!serverAnswered) {
            switch (classify_server_first_bytes(input.kept())) {
            case ServerFirstBytes::NeedMore: return;
            case ServerFirstBytes::NotTls: fail(TlsFailure::NotTls, 0); return;
            case ServerFirstBytes::Tls: serverAnswered = true; break;
            }
        }
        // A version we do not accept, or a message SChannel would wait on
        // for ever, ends the handshake now with its own words.
        if (state == TlsState::Handshaking) {
            const TlsFailure seen = watch.feed(bytes, kMaxKeptCiphertext);
            if (seen != TlsFailure::None) {
                fail(seen, 0);
                return;
            }
        }
        if (state == TlsState::Handshaking)
            continue_handshake();
        else
            decrypt_records();
    }

    bool encrypt(std::string_view text) {
        if (state != TlsState::Ready) return false;
        const std::size_t largest = std::max<std::size_t>(sizes.cbMaximumMessage, 1);
        std::string records;
        while (!text.empty()) {
            const std::size_t n = std::min(text.size(), largest);
            std::string record(sizes.cbHeader + n + sizes.cbTrailer, '\0');
            std::memcpy(record.data() + sizes.cbHeader, text.data(), n);
            SecBuffer parts[4] = {buffer(SECBUFFER_STREAM_HEADER, record.data(), sizes.cbHeader),
                                  buffer(SECBUFFER_DATA, record.data() + sizes.cbHeader, n),
                                  buffer(SECBUFFER_STREAM_TRAILER, record.data() + sizes.cbHeader + n, sizes.cbTrailer),
                                  buffer(SECBUFFER_EMPTY)};
            SecBufferDesc desc{SECBUFFER_VERSION, 4, parts};
            const SECURITY_STATUS status = EncryptMessage(&context, 0, &desc, 0);
            if (!succeeded(status)) {
                fail(TlsFailure::HandshakeFailed, static_cast<std::uint32_t>(status));
                return false;
            }
            records.append(record.data(), parts[0].cbBuffer + parts[1].cbBuffer + parts[2].cbBuffer);
            text.remove_prefix(n);
        }
        outgoing += records;
        return true;
    }

    void shut_down() {
        if (state != TlsState::Ready) {
            if (state == TlsState::Handshaking) state = TlsState::Closed;
            return;
        }
        state = TlsState::Closed;
        DWORD kind = SCHANNEL_SHUTDOWN;
        SecBuffer control = buffer(SECBUFFER_TOKEN, &kind, sizeof kind);
        SecBufferDesc controlDesc{SECBUFFER_VERSION, 1, &control};
        if (!succeeded(ApplyControlToken(&context, &controlDesc))) return;
        SecBuffer token = buffer(SECBUFFER_TOKEN);
        SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &token};
        unsigned long attributes = 0;
        InitializeSecurityContextA(&credentials, &context, target(), request, 0, 0, nullptr, 0, nullptr, &outDesc,
                                   &attributes, nullptr);
        queue_token(token);
    }
};

TlsSession::TlsSession(std::string serverName) : impl_(std::make_unique<Impl>(std::move(serverName))) {}

TlsSession::~TlsSession() = default;

TlsState TlsSession::begin() {
    if (!impl_->haveCredentials && impl_->state == TlsState::Handshaking) impl_->start();
    return impl_->state;
}

TlsState TlsSession::receive_ciphertext(std::string_view bytes) {
    impl_->receive(bytes);
    return impl_->state;
}

std::size_t TlsSession::input_room() const {
    return kMaxKeptCiphertext - std::min(impl_->input.size(), kMaxKeptCiphertext);
}

void TlsSession::peer_closed() {
    if (impl_->state == TlsState::Handshaking) {
        impl_->fail(TlsFailure::ClosedInHandshake, 0);
    } else if (impl_->state == TlsState::Ready) {
        impl_->state = TlsState::Closed;
    }
}

std::string_view TlsSession::outgoing() const { return impl_->outgoing; }

void TlsSession::sent(std::size_t n) { impl_->outgoing.erase(0, std::min(n, impl_->outgoing.size())); }

bool TlsSession::send_plaintext(std::string_view text) { return impl_->encrypt(text); }

std::size_t TlsSession::plaintext_pending() const { return impl_->plaintext.size(); }

std::size_t TlsSession::take_plaintext(char* buffer, std::size_t size) {
    const std::size_t n = std::min(size, impl_->plaintext.size());
    std::memcpy(buffer, impl_->plaintext.data(), n);
    impl_->plaintext.erase(0, n);
    return n;
}

void TlsSession::close() { impl_->shut_down(); }

TlsState TlsSession::state() const { return impl_->state; }

TlsFailure TlsSession::failure() const { return impl_->failure; }

std::uint32_t TlsSession::failure_status() const { return impl_->failureStatus; }

std::uint32_t TlsSession::protocol() const { return impl_->protocol; }
