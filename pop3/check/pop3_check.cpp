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
#include "pop3/shown/mail_alert.h"
#include "pop3/shown/mail_entries.h"
#include "pop3/shown/mail_texts.h"

namespace {

static_assert(LineAssembler::kCapacity == kMaxReplyLine, "the reply bound is the line buffer");

// The engine closes the connection (QUIT) once it hears Finished. The
// outcome is set before the count is shown, so that one tooltip update
// tells both. A refused login is a check that failed, as its alert says; one
// refused for now is told on the tooltip alone and tried again when next due.
std::string finish_check(Connection& c, const Pop3Outcome& outcome) {
    const std::int32_t now = now_seconds();
    stamp_check_end(c, now);
    std::string refused;
    if (outcome.notice == MailNotice::RefusedForNow) {
        refused = refused_for_now_words(outcome.serverWords);
        return set_outcome(c, outcome_line_now(&refused));
    }
    if (outcome.notice == MailNotice::SignInFailed || outcome.notice == MailNotice::TokenRefused) {
        if (outcome.notice == MailNotice::TokenRefused) drop_refused_token(c);
        return set_outcome(c, outcome_line_now(&outcome.failureWords));
    }
    c.account->lastChecked = now;
    c.secureAlertRaised = false;
    if (outcome.notice == MailNotice::UsernameRefused)
        refused = "the server refused the user name";
    else if (outcome.notice == MailNotice::PasswordRefused)
        refused = "the server refused the password";
    return set_outcome(c, outcome_line_now(refused.empty() ? nullptr : &refused));
}

}  // namespace

ReadOutcome process_pop3_reply(Connection& c) {
    const int length = receive_line(c, c.reply);
    if (length == kLineNothingYet) return ReadOutcome::waiting();
    if (length == kLineClosed) return ReadOutcome::failed(ExchangeFailure::ClosedByPeer);
    if (length == kLineFailed) return ReadOutcome::failed(ExchangeFailure::TransportFailed);
    // Past the bound: no reply of a POP3 server is that long.
    if (c.reply.cut) return ReadOutcome::failed(ExchangeFailure::AnswerRefused);
    if (length == 0) return ReadOutcome::waiting();  // the line is not whole yet
    const std::string_view reply(c.reply.line, static_cast<std::size_t>(length));
    Pop3Outcome outcome =
        c.oauth ? pop3_bearer_reply_outcome(c.pop3Step, c.pop3Bearer, reply,
                                            {c.username, access_token(c), c.transport && c.transport->secure()},
                                            c.lastCount)
                : pop3_reply_outcome(c.pop3Step, reply, c.username, c.password, c.lastCount);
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
        c.pop3Step = Pop3Step::AwaitGreeting;
        const std::string display = finish_check(c, outcome);
        tell(c, outcome.notice, display, outcome.lastCount);
        // A count shown updates the tooltip with it.
        if (!shows_count(outcome.notice)) show_outcome(c, display);
        return ReadOutcome::finished();
    }
    // A reply that leaves the step where it was (a stream of negative
    // greetings) is no progress: the stall rule ends such a dialogue.
    const bool moved = outcome.nextStep != c.pop3Step;
    c.pop3Step = outcome.nextStep;
    return moved ? ReadOutcome::progressed() : ReadOutcome::waiting();
}
