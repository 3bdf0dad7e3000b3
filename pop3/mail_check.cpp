#include "mail_check.h"

#include <atomic>
#include <ctime>
#include <string>
#include <string_view>

#include "frame/host/frame_state.h"
#include "frame/text/text_routines.h"
#include "imap_commands.h"
#include "imap_dialogue.h"
#include "mail_alert.h"
#include "mail_entries.h"
#include "mail_options.h"
#include "mail_secrets.h"
#include "mail_texts.h"
#include "pop3_dialogue.h"

namespace {

static_assert(LineAssembler::kCapacity == kMaxReplyLine, "the reply bound is the line buffer");

// The outcome line of a check ending now, in local time.
std::string outcome_line_now(const std::string* failureWords) {
    const std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    return check_outcome_line(local != nullptr ? *local : std::tm{}, failureWords);
}

// The outcome line settled, and the account's display name read in the same
// hold of the list's mutex (each hold is a call into the Wine server).
std::string set_outcome(Connection& c, std::string line) {
    MailListLock lock;
    c.outcomeLine = std::move(line);
    return account_display(*c.account);
}

// The tooltip the entry is to show now, taken as shown; empty when the
// entry shows it already (or there is no entry to show it on).
std::string tooltip_to_show(Connection& c, const std::string& display, int count) {
    MailListLock lock;
    if (g_useSection != 1 || c.account->entryId == -1) return {};
    std::string tooltip = entry_tooltip(display.c_str(), count, c.outcomeLine);
    if (tooltip == c.shownTooltip) return {};
    c.shownTooltip = tooltip;
    return tooltip;
}

void show_outcome(Connection& c, const std::string& display) {
    const std::string tooltip = tooltip_to_show(c, display, load_shared(c.lastCount));
    if (!tooltip.empty()) show_entry_tooltip(*c.account, tooltip.c_str());
}

// A changed count updates icon, text and tooltip together; the tooltip then
// already tells this check's outcome.
void show_count(Connection& c, const std::string& display, int count) {
    if (g_useSection != 1) return;
    std::string tooltip = tooltip_to_show(c, display, count);
    if (tooltip.empty()) {
        MailListLock lock;
        tooltip = c.shownTooltip;
    }
    show_mail_count(*c.account, display.c_str(), count, tooltip.c_str());
}

void report_login_failure(const Connection& c, const std::string& display, bool passwordRefused) {
    const std::string text = escape_alert_markup(login_failure_text(display.c_str(), passwordRefused));
    // The password alert carries no connection: its click launches nothing.
    raise_mail_alert("mail", text.c_str(), alert_data_text(passwordRefused ? -1 : c.id));
}

void fire_new_mail_event() {
    if (g_frame.events.fireEvent != nullptr) g_frame.events.fireEvent(1, kNewMailEvent, nullptr, nullptr);
}

void announce_new_mail(Connection& c, const std::string& display, int count, const std::string& alertText) {
    show_count(c, display, count);
    if (g_useAlert == 1) {
        const std::string text = escape_alert_markup(alertText);
        raise_mail_alert("mail", text.c_str(), alert_data_text(c.id));
    }
    fire_new_mail_event();
}

bool shows_count(MailNotice notice) { return notice == MailNotice::NewMail || notice == MailNotice::MailboxEmpty; }

void tell(Connection& c, MailNotice notice, const std::string& display, int count) {
    switch (notice) {
    case MailNotice::UsernameRefused: report_login_failure(c, display, false); break;
    case MailNotice::PasswordRefused: report_login_failure(c, display, true); break;
    case MailNotice::NewMail: announce_new_mail(c, display, count, new_mail_alert_text(display.c_str(), count)); break;
    case MailNotice::MailboxEmpty: show_count(c, display, 0); break;
    case MailNotice::RefusedForNow:
    case MailNotice::None: break;
    }
}

// The end stamps its time over the start's stamp only: a due mark that
// "Check for mail now!" set meanwhile stays, and the next check comes at once.
void stamp_check_end(Connection& c, std::int32_t now) {
    std::int32_t started = c.checkStamp;
    std::atomic_ref<std::int32_t>(c.lastCheck).compare_exchange_strong(started, now);
}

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
    c.account->lastChecked = now;
    c.secureAlertRaised = false;
    if (outcome.notice == MailNotice::UsernameRefused)
        refused = "the server refused the user name";
    else if (outcome.notice == MailNotice::PasswordRefused)
        refused = "the server refused the password";
    return set_outcome(c, outcome_line_now(refused.empty() ? nullptr : &refused));
}

// Which text of the exchange cannot go on the wire, and why; null when all can.
const char* unsendable_text(const Connection& c, WireFault& fault) {
    fault = WireFault::LineBreak;
    if (carries_line_break_or_nul(c.username)) return "user name";
    if (carries_line_break_or_nul(c.password)) return "password";
    if (carries_line_break_or_nul(c.serverName)) return "server name";
    fault = WireFault::TooLong;
    if (!fits_login_command(c.username)) return "user name";
    if (!fits_login_command(c.password)) return "password";
    return nullptr;
}

// Sends a command unless an edit has ended the exchange. The worker marks
// the send before it looks at the edit's flag, and an edit sets its flag
// before it waits for a marked send to end (restart_check), so either the
// send sees the edit or the edit waits for the send: nothing of the old
// settings leaves once the edit has returned, and a send costs no lock.
enum class Sent { Done, Edited, Failed };
Sent send_command(Connection& c, const std::string& command) {
    c.sending.store(true);
    Sent sent = Sent::Edited;
    if (load_shared(c.restartRequested) == 0) sent = send_text(c, command) ? Sent::Done : Sent::Failed;
    c.sending.store(false);
    return sent;
}

// ---- IMAP ----

ImapAccount imap_account_of(const Connection& c) {
    return {c.username, c.password, c.transport && c.transport->secure(), true};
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
    const std::string display = set_outcome(c, outcome_line_now(nullptr));
    // A count shown updates the tooltip with it.
    if (notice == ImapNotice::CountUp)
        announce_new_mail(c, display, count, unread_mail_alert_text(display, count));
    else if (notice == ImapNotice::CountDown)
        show_count(c, display, count);
    else
        show_outcome(c, display);
}

// The dialogue ended with its own words: told on the entry as a failed
// check; a refused login raises its alert once, until a check succeeds.
void tell_imap_failure(Connection& c, const ImapOutcome& outcome) {
    stamp_check_end(c, now_seconds());
    const std::string display = set_outcome(c, outcome_line_now(&outcome.failureWords));
    show_outcome(c, display);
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
    return result;
}

}  // namespace

bool begin_mail_check(Connection& c) {
    std::string display;
    {
        MailListLock lock;
        const MailAccount& account = *c.account;
        c.username = account.username;
        if (account.password)
            c.password.assign(*account.password);
        else
            wipe_secret(c.password);
        c.serverName = account.serverName;
        c.port = account.port;
        c.useTls = account.useTls.load();
        c.protocol = account_protocol(account);
        // Only an IMAP connection is held; an account that changed type starts afresh.
        if (c.protocol != MailProtocol::Imap) {
            c.imapHeld = false;
            c.heldFailures = 0;
        }
        c.checkStamp = load_shared(c.lastCheck);
        display = account_display(account);
    }
    WireFault fault = WireFault::LineBreak;
    const char* what = unsendable_text(c, fault);
    if (what == nullptr) {
        if (c.protocol == MailProtocol::Imap) {
            c.imap = std::make_unique<ImapSession>();
            c.imap->dialogue.lastCount = load_shared(c.lastCount);
        }
        return true;
    }
    end_mail_check(c);
    if (g_useSection == 1) {
        const std::string tooltip = not_checked_text(display.c_str(), what, fault, kMaxLoginText);
        {
            MailListLock lock;
            c.shownTooltip = tooltip;
        }
        show_entry_tooltip(*c.account, tooltip.c_str());
    }
    return false;
}

void end_mail_check(Connection& c) {
    wipe_secret(c.password);
    if (c.imap) imap_restart(c.imap->dialogue);  // wipes what waited to be sent
    c.imap.reset();
}

ReadOutcome process_pop3_reply(Connection& c) {
    const int length = receive_line(c, c.reply);
    if (length == kLineNothingYet) return ReadOutcome::waiting();
    if (length == kLineClosed) return ReadOutcome::failed(ExchangeFailure::ClosedByPeer);
    if (length == kLineFailed) return ReadOutcome::failed(ExchangeFailure::TransportFailed);
    // Past the bound: no reply of a POP3 server is that long.
    if (c.reply.cut) return ReadOutcome::failed(ExchangeFailure::AnswerRefused);
    if (length == 0) return ReadOutcome::waiting();  // the line is not whole yet
    Pop3Outcome outcome =
        pop3_reply_outcome(c.pop3Step, std::string_view(c.reply.line, static_cast<std::size_t>(length)), c.username,
                           c.password, c.lastCount);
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

void tell_check_failed(Connection& c, const std::string& words, const std::string& secureReason) {
    const std::string display = set_outcome(c, outcome_line_now(&words));
    show_outcome(c, display);
    if (secureReason.empty() || c.secureAlertRaised) return;
    c.secureAlertRaised = true;
    // Like a refused login, this is told whether or not new mail is: the
    // user has something to put right before any count can come.
    const std::string text = escape_alert_markup(secure_connection_failed_text(display.c_str(), secureReason));
    raise_mail_alert("mail", text.c_str(), alert_data_text(-1));
}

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
        if (load_shared(c.restartRequested) == 1) return ReadOutcome::waiting();
        if (step.step == ReadOutcome::Progressed) result = step;
    }
    return result;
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
