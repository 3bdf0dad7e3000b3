#include "pop3/check/pop3_check.h"

#include <atomic>
#include <ctime>
#include <string>
#include <string_view>

#include "frame/host/frame_state.h"
#include "frame/text/text_routines.h"
#include "pop3/accounts/mail_options.h"
#include "pop3/accounts/mail_secrets.h"
#include "pop3/check/check_exchange.h"
#include "pop3/check/check_outcome.h"
#include "pop3/check/token_check.h"
#include "pop3/protocol/pop3_dialogue.h"
#include "pop3/protocol/pop3_reader.h"
#include "pop3/shown/mail_alert.h"
#include "pop3/shown/mail_entries.h"
#include "pop3/shown/mail_texts.h"

namespace {

// The engine closes the connection (QUIT) once it hears Finished. The
// outcome is set before the count is shown, so that one tooltip update
// tells both. A refused login is a check that failed, as its alert says; one
// refused for now, and a check that failed otherwise (a refused greeting or
// STAT, an answer that is not POP3), is told on the tooltip alone and tried
// again when next due. Returns the outcome line, for the caller to settle.
std::string finish_check(Connection& c, const Pop3Outcome& outcome) {
    const std::int32_t now = now_seconds();
    stamp_check_end(c, now);
    const bool secure = c.transport && c.transport->secure();
    if (outcome.notice == MailNotice::RefusedForNow || outcome.notice == MailNotice::CheckFailed) {
        const std::string words = pop3_failure_words(outcome, secure);
        return outcome_line_now(&words);
    }
    if (outcome.notice == MailNotice::SignInFailed || outcome.notice == MailNotice::TokenRefused) {
        if (outcome.notice == MailNotice::TokenRefused) drop_refused_token(c);
        return outcome_line_now(&outcome.failureWords);
    }
    c.account->lastChecked = now;
    c.secureAlertRaised = false;
    if (outcome.notice != MailNotice::UsernameRefused && outcome.notice != MailNotice::PasswordRefused)
        return outcome_line_now(nullptr);
    const std::string words = pop3_failure_words(outcome, secure);
    return outcome_line_now(&words);
}

}  // namespace

ReadOutcome process_pop3_reply(Connection& c) {
    // One read of at most one line buffer's worth: a server that sends a
    // line without end costs each report one read, never all it keeps sending.
    char block[LineAssembler::kCapacity];
    const int got = receive_bytes(c, block, sizeof block);
    if (got == kReceiveNothingYet) return ReadOutcome::waiting();
    if (got == kReceiveClosed) return ReadOutcome::failed(ExchangeFailure::ClosedByPeer);
    if (got == kReceiveFailed) return ReadOutcome::failed(ExchangeFailure::TransportFailed);
    std::string_view arrived(block, static_cast<std::size_t>(got));
    const Pop3LineRead read = take_pop3_line(c.reply, arrived);
    // What followed the line waits for the next report.
    if (!arrived.empty()) c.inbox.insert(0, arrived.data(), arrived.size());
    if (read == Pop3LineRead::PastBound) return ReadOutcome::failed(ExchangeFailure::AnswerRefused);
    if (read == Pop3LineRead::Pending) return ReadOutcome::waiting();
    const std::string_view reply(c.reply.line, static_cast<std::size_t>(c.reply.length));
    Pop3Outcome outcome =
        c.oauth ? pop3_bearer_reply_outcome(c.pop3Step, c.pop3Bearer, reply,
                                            {c.username, access_token(c), c.transport && c.transport->secure()},
                                            c.lastCount)
                : pop3_reply_outcome(c.pop3Step, reply, c.username, c.password, c.lastCount, c.pop3Session);
    // The command may carry the password: wiped once sent. A send that
    // fails ends the check now, not at the stall limit.
    if (!outcome.command.empty()) {
        const Sent sent = send_command(c, outcome.command);
        wipe_secret(outcome.command);
        // An edit ended the exchange: the engine closes it unspoken.
        if (sent == Sent::Edited) return ReadOutcome::waiting();
        if (sent == Sent::Failed) return ReadOutcome::failed(ExchangeFailure::TransportFailed);
    }
    store_shared(c.lastCount, outcome.lastCount);
    // A finished check closes from the step it reached, so a greeted
    // dialogue still ends with QUIT: sent now, before any of the bookkeeping
    // and the host calls that show the outcome, so the server is let go at
    // once; the engine's close then sends no second one.
    if (outcome.finished) {
        if (pop3_quit_on_close(c.pop3Step) && load_shared(c.restartRequested) == 0) send_line(c, "QUIT\r\n");
        c.pop3Step = pop3_step_after(outcome);
        if (outcome.notice == MailNotice::SecureRefused) {
            // STARTTLS could not be had: a secure connection's failure, told
            // as the handshake's failures are; the count stays as it was.
            stamp_check_end(c, now_seconds());
            tell_check_failed(c, "the secure connection failed: " + outcome.serverWords, outcome.serverWords);
            return ReadOutcome::finished();
        }
        std::string line = finish_check(c, outcome);
        // A count shown updates the tooltip with it.
        std::string display;
        if (outcome.notice == MailNotice::NewMail)
            display = settle_shown_count(c, std::move(line), outcome.lastCount);
        else if (outcome.notice == MailNotice::MailboxEmpty)
            display = settle_shown_count(c, std::move(line), 0);
        else if (outcome.counted)
            display = settle_count(c, std::move(line), outcome.lastCount);
        else
            display = settle_outcome(c, std::move(line));
        tell(c, outcome.notice, display, outcome.lastCount);
        return ReadOutcome::finished();
    }
    // A reply that leaves the step where it was is no progress: the stall
    // rule ends a dialogue that never moves on.
    const bool moved = outcome.nextStep != c.pop3Step;
    c.pop3Step = outcome.nextStep;
    // Whatever came after the yes stays in the inbox, where the engine finds it.
    if (outcome.startTls) return ReadOutcome::start_tls();
    return moved ? ReadOutcome::progressed() : ReadOutcome::waiting();
}

bool pop3_tls_started(Connection& c) {
    Pop3Outcome outcome = pop3_tls_ready(c.pop3Step, c.pop3Session, c.lastCount);
    if (outcome.command.empty()) return true;
    const Sent sent = send_command(c, outcome.command);
    c.pop3Step = outcome.nextStep;
    return sent != Sent::Failed;
}
