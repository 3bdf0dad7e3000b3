#include "pop3/check/imap_check.h"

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
#include "pop3/protocol/imap_commands.h"
#include "pop3/protocol/imap_dialogue.h"
#include "pop3/shown/mail_alert.h"
#include "pop3/shown/mail_entries.h"
#include "pop3/shown/mail_texts.h"

namespace {

ImapAccount imap_account_of(const Connection& c) {
    return {c.username,
            c.password,
            c.transport && c.transport->secure(),
            true,
            tls_choice_of(c.useTls) == TlsChoice::StartTls,
            c.oauth != nullptr,
            access_token(c)};
}

// A count read: the entry shows it, a higher one is announced. Each count is
// a check that succeeded, whether polled or told by an IDLE.
void show_imap_count(Connection& c, ImapNotice notice, int count) {
    const std::int32_t now = now_seconds();
    stamp_check_end(c, now);
    c.checkStamp = now;
    c.account->lastChecked = now;
    c.secureAlertRaised = false;
    c.loginAlertRaised = false;
    store_shared(c.lastCount, count);
    std::string line = outcome_line_now(nullptr);
    // A count shown updates the tooltip with it.
    if (notice != ImapNotice::CountUp && notice != ImapNotice::CountDown) {
        settle_count(c, std::move(line), count);
        return;
    }
    const std::string display = settle_shown_count(c, std::move(line), count);
    if (notice == ImapNotice::CountUp) announce_new_mail(c, unread_mail_alert_text(display, count));
}

// The dialogue ended with its own words: told on the entry as a failed
// check; a refused login raises its alert once, until a check succeeds.
void tell_imap_failure(Connection& c, const ImapOutcome& outcome) {
    stamp_check_end(c, now_seconds());
    if (outcome.secureFailure) {
        // STARTTLS could not be had: told as the handshake's failures are.
        tell_check_failed(c, "the secure connection failed: " + outcome.failureWords, outcome.failureWords);
        if (c.imapHeld) note_held_failure(c);
        return;
    }
    const std::string display = settle_outcome(c, outcome_line_now(&outcome.failureWords));
    if (outcome.notice == ImapNotice::TokenRefused) drop_refused_token(c);
    if (outcome.notice == ImapNotice::LoginRefused) {
        store_shared(c.lastCount, 0);  // the next count with mail is new mail again
        c.imap->dialogue.lastCount = 0;
    }
    if (outcome.notice == ImapNotice::LoginRefused && !c.loginAlertRaised) {
        c.loginAlertRaised = true;
        raise_mail_alert("mail", escape_alert_markup(imap_login_failure_text(display)).c_str(), alert_data_text(-1));
    }
    if (c.imapHeld) note_held_failure(c);
}

ReadOutcome carry_out_imap(Connection& c, ImapOutcome& outcome) {
    ReadOutcome result = ReadOutcome::waiting();
    if (!outcome.send.empty()) {
        const Sent sent = send_command(c, outcome.send);
        if (outcome.carriesSecret) wipe_secret(outcome.send);
        if (sent == Sent::Edited) return ReadOutcome::waiting();
        if (sent == Sent::Failed) return ReadOutcome::failed(ExchangeFailure::TransportFailed);
        result = ReadOutcome::progressed();
    }
    if (outcome.counted) {
        show_imap_count(c, outcome.notice, c.imap->dialogue.lastCount);
        result = ReadOutcome::progressed();
    }
    if (outcome.idling) {
        c.imapHeld = true;
        c.heldFailures = 0;
        c.imap->idleSinceMs = monotonic_ms();
        result = ReadOutcome::progressed();
    }
    if (outcome.pollInstead) c.imapHeld = false;
    if (outcome.failed) {
        tell_imap_failure(c, outcome);
        return ReadOutcome::finished();
    }
    if (outcome.finished) return ReadOutcome::finished();
    if (outcome.startTls) return ReadOutcome::start_tls();
    return result;
}

}  // namespace

ReadOutcome process_imap_response(Connection& c) {
    char block[1024];
    const int got = receive_bytes(c, block, sizeof block);
    if (got == kReceiveNothingYet) return ReadOutcome::waiting();
    if (got == kReceiveClosed) {
        // After LOGOUT the server's close is the polled check's end.
        if (imap_close_expected(c.imap->dialogue)) return ReadOutcome::finished();
        return ReadOutcome::failed(ExchangeFailure::ClosedByPeer);
    }
    if (got == kReceiveFailed) return ReadOutcome::failed(ExchangeFailure::TransportFailed);
    std::string_view arrived(block, static_cast<std::size_t>(got));
    const ImapAccount account = imap_account_of(c);
    ReadOutcome result = ReadOutcome::waiting();
    while (!arrived.empty()) {
        ImapOutcome outcome;
        const ImapRead read = imap_take(*c.imap, arrived, account, outcome);
        if (read == ImapRead::Pending) break;
        if (read == ImapRead::PastBound) return ReadOutcome::failed(ExchangeFailure::AnswerRefused);
        const ReadOutcome step = carry_out_imap(c, outcome);
        if (step.step == ReadOutcome::Finished || step.step == ReadOutcome::Failed) return step;
        if (step.step == ReadOutcome::StartTls) {
            // What came after the yes goes back to the inbox: the engine
            // refuses to start TLS over it.
            c.inbox.insert(0, arrived.data(), arrived.size());
            return step;
        }
        if (load_shared(c.restartRequested) == 1) return ReadOutcome::waiting();
        if (step.step == ReadOutcome::Progressed) result = step;
    }
    return result;
}

bool imap_tls_started(Connection& c) {
    if (!c.imap) return true;
    ImapOutcome outcome = imap_tls_ready(c.imap->dialogue);
    if (outcome.send.empty()) return true;
    return carry_out_imap(c, outcome).step != ReadOutcome::Failed;
}

bool check_asked(const Connection& c) { return load_shared(c.lastCheck) < c.checkStamp; }

ReadOutcome renew_imap_idle(Connection& c) {
    const bool asked = check_asked(c);
    // The asked-for check starts here: its end stamps over the mark.
    if (asked) c.checkStamp = load_shared(c.lastCheck);
    ImapOutcome outcome = imap_renew_idle(c.imap->dialogue, asked);
    const ReadOutcome result = carry_out_imap(c, outcome);
    return result.step == ReadOutcome::Waiting ? ReadOutcome::progressed() : result;
}

void say_imap_goodbye(Connection& c) {
    if (!c.imap || c.stage != Stage::Ready || load_shared(c.restartRequested) == 1) return;
    const std::string goodbye = imap_goodbye(c.imap->dialogue);
    if (!goodbye.empty()) send_text(c, goodbye);
}

void note_held_failure(Connection& c) {
    ++c.heldFailures;
    store_shared(c.lastCheck, now_seconds());
}

std::uint64_t imap_renewal_ms() {
    return static_cast<std::uint64_t>(checked_idle_renewal(g_idleRenewal.load())) * 1000;
}
