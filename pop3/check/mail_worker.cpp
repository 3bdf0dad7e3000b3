#include "pop3/check/mail_worker.h"

#include <string>

#include "frame/host/deliverable.h"
#include "frame/transport/tls_transport.h"
#include "pop3/accounts/mail_connection.h"
#include "pop3/check/check_exchange.h"
#include "pop3/check/check_outcome.h"
#include "pop3/check/imap_check.h"
#include "pop3/check/pop3_check.h"
#include "pop3/check/token_check.h"
#include "pop3/protocol/pop3_dialogue.h"

namespace {

// A check whose step has not moved for this long is given up; the account is
// checked again when next due.
constexpr std::uint64_t kStallLimitMs = 30000;

Connection& mail(ConnectionCore& c) { return static_cast<Connection&>(c); }

const Connection& mail(const ConnectionCore& c) { return static_cast<const Connection&>(c); }

class MailHooks final : public ConnectionHooks {
public:
    const ProxyClient& proxy_client() const override { return kDeliverable.proxy; }
    std::uint64_t stall_limit_ms() const override { return kStallLimitMs; }

    // A connection marked for removal (its account deleted, or "stop") whose
    // check is under way says goodbye first, as a check given up does, and
    // is then freed: a server is let go with QUIT or LOGOUT however fast the
    // worker reaches the mark.
    void pass_begins() override {
        for (ConnectionCore* c = first(); c != nullptr; c = next(*c))
            if (load_shared(c->removeRequested) == 1 &&
                (c->stage != Stage::Idle || c->transport || c->sock != kInvalidSocket))
                end_exchange(*c, *this);
        remove_marked_connections();
    }
    // The worker walks without the mutex: it alone unlinks records.
    ConnectionCore* first() override { return first_connection(); }
    ConnectionCore* next(const ConnectionCore& c) override { return mail(c).next.load(); }

    // A server is never asked more often than once a minute; a held IMAP
    // connection that broke comes back after its back-off.
    int interval_seconds(const ConnectionCore& c) override {
        const int interval = checked_interval(mail(c).account->interval.load());
        if (mail(c).imapHeld && mail(c).heldFailures > 0)
            return reconnect_backoff_seconds(mail(c).heldFailures, interval);
        return interval;
    }
    // The check takes its copy of the account's settings; nothing is sent
    // for an account whose texts cannot go on the wire.
    bool may_start(ConnectionCore& c) override { return begin_mail_check(mail(c)); }

    // The exchange's own copies, taken at its start: an edit never changes
    // them, it ends the exchange. The name is resolved again at every check.
    std::string server_name(const ConnectionCore& c) override { return mail(c).serverName; }
    std::uint16_t server_port(const ConnectionCore& c) override { return port_from_text(mail(c).port.c_str()); }
    bool resolves_each_check() const override { return true; }

    // TLS starts once the route is open, after any proxy's tunnel; no USER
    // or PASS goes out before the server's certificate has passed. The
    // choice is the one the check started with; STARTTLS begins plain, and
    // the dialogue has the engine start TLS once the server agrees.
    std::unique_ptr<Transport> make_transport(const ConnectionCore& c, SocketHandle s) override {
        if (tls_choice_of(mail(c).useTls) == TlsChoice::FromFirstByte) return make_tls_transport(s);
        return make_plain_transport(s);
    }

    // The mail server speaks first: its greeting is the next readable
    // report. After a STARTTLS's handshake we speak first: the capabilities
    // again. A token exchange asks first.
    bool ready(ConnectionCore& c) override {
        if (exchanging_token(mail(c))) return send_token_request(mail(c));
        return mail(c).imap ? imap_tls_started(mail(c)) : pop3_tls_started(mail(c));
    }
    ReadOutcome readable(ConnectionCore& c) override {
        if (exchanging_token(mail(c))) return read_token_response(mail(c));
        return mail(c).imap ? process_imap_response(mail(c)) : process_pop3_reply(mail(c));
    }
    // An IDLE owes no answer until a change, its renewal or a check asked for.
    std::optional<std::uint64_t> rest_ms(ConnectionCore& c) override {
        const Connection& m = mail(c);
        if (!m.imap || m.imap->dialogue.step != ImapStep::Idling) return std::nullopt;
        if (check_asked(m)) return 0;
        return ms_until_renewal(m.imap->idleSinceMs, monotonic_ms(), imap_renewal_ms());
    }
    ReadOutcome rest_over(ConnectionCore& c) override { return renew_imap_idle(mail(c)); }
    void failed(ConnectionCore& c, ExchangeFailure why) override {
        const std::string words = failure_words(c, why);
        const std::string transportWords = c.transport ? c.transport->failure() : std::string();
        const bool secure = why == ExchangeFailure::TransportFailed && c.transport && c.transport->secure();
        if (mail(c).imapHeld) note_held_failure(mail(c));
        token_exchange_failed(mail(c), words);
        std::string secureReason;
        if (secure) secureReason = transportWords.empty() ? "the TLS handshake failed" : transportWords;
        if (why == ExchangeFailure::BytesBeforeTls) secureReason = kBytesBeforeTlsWords;
        tell_check_failed(mail(c), words, secureReason);
    }
    // Given up politely: a server that has greeted hears QUIT (an IMAP
    // server DONE and LOGOUT), unless an
    // edit ended the exchange, which sends nothing more on it.
    void closing(ConnectionCore& c) override {
        if (mail(c).imap)
            say_imap_goodbye(mail(c));
        else if (c.stage == Stage::Ready && pop3_quit_on_close(mail(c).pop3Step) &&
                 load_shared(c.restartRequested) == 0)
            send_line(c, "QUIT\r\n");
        mail(c).pop3Step = Pop3Step::AwaitGreeting;
        mail(c).reply.release();
        end_mail_check(mail(c));
    }
};

}  // namespace

ConnectionHooks& mail_hooks() {
    static MailHooks hooks;
    return hooks;
}

DWORD WINAPI mail_worker(void*) { return run_connection_engine(mail_hooks()); }
