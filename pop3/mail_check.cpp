#include "mail_check.h"

#include <atomic>
#include <ctime>
#include <string>
#include <string_view>

#include "frame/host/frame_state.h"
#include "frame/text/text_routines.h"
#include "mail_alert.h"
#include "mail_entries.h"
#include "mail_options.h"
#include "mail_secrets.h"
#include "mail_texts.h"
#include "pop3_dialogue.h"

namespace {

static_assert(sizeof LineAssembler::line == kMaxReplyLine, "the reply bound is the line buffer");

std::string display_of(const Connection& c) {
    MailListLock lock;
    return account_display(*c.account);
}

// The outcome line of a check ending now, in local time.
std::string outcome_line_now(const std::string* failureWords) {
    const std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    return check_outcome_line(local != nullptr ? *local : std::tm{}, failureWords);
}

void set_outcome(Connection& c, std::string line) {
    MailListLock lock;
    c.outcomeLine = std::move(line);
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

void announce_new_mail(Connection& c, const std::string& display, int count) {
    show_count(c, display, count);
    if (g_useAlert == 1) {
        const std::string text = escape_alert_markup(new_mail_alert_text(display.c_str(), count));
        raise_mail_alert("mail", text.c_str(), alert_data_text(c.id));
    }
    fire_new_mail_event();
}

void tell(Connection& c, MailNotice notice, const std::string& display, int count) {
    switch (notice) {
    case MailNotice::UsernameRefused: report_login_failure(c, display, false); break;
    case MailNotice::PasswordRefused: report_login_failure(c, display, true); break;
    case MailNotice::NewMail: announce_new_mail(c, display, count); break;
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
void finish_check(Connection& c, const Pop3Outcome& outcome) {
    const std::int32_t now = now_seconds();
    stamp_check_end(c, now);
    std::string refused;
    if (outcome.notice == MailNotice::RefusedForNow) {
        refused = refused_for_now_words(outcome.serverWords);
        c.lastCheckFailed = true;
        set_outcome(c, outcome_line_now(&refused));
        return;
    }
    c.account->lastChecked = now;
    c.lastCheckFailed = false;
    c.secureAlertRaised = false;
    if (outcome.notice == MailNotice::UsernameRefused)
        refused = "the server refused the user name";
    else if (outcome.notice == MailNotice::PasswordRefused)
        refused = "the server refused the password";
    set_outcome(c, outcome_line_now(refused.empty() ? nullptr : &refused));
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

// Sends a command unless an edit has ended the exchange: checked and sent
// under the list's lock, so that nothing of the old settings leaves once the
// edit has taken the lock. The send is bounded (the transport's own bound).
enum class Sent { Done, Edited, Failed };
Sent send_command(Connection& c, const std::string& command) {
    MailListLock lock;
    if (load_shared(c.restartRequested) == 1) return Sent::Edited;
    return send_text(c, command) ? Sent::Done : Sent::Failed;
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
        c.checkStamp = load_shared(c.lastCheck);
        display = account_display(account);
    }
    WireFault fault = WireFault::LineBreak;
    const char* what = unsendable_text(c, fault);
    if (what == nullptr) return true;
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

void end_mail_check(Connection& c) { wipe_secret(c.password); }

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
    // dialogue still ends with QUIT. Only then is anything shown.
    if (outcome.finished) {
        const std::string display = display_of(c);
        finish_check(c, outcome);
        tell(c, outcome.notice, display, outcome.lastCount);
        show_outcome(c, display);
        return ReadOutcome::finished();
    }
    // A reply that leaves the step where it was (a stream of negative
    // greetings) is no progress: the stall rule ends such a dialogue.
    const bool moved = outcome.nextStep != c.pop3Step;
    c.pop3Step = outcome.nextStep;
    return moved ? ReadOutcome::progressed() : ReadOutcome::waiting();
}

void tell_check_failed(Connection& c, const std::string& words, const std::string& secureReason) {
    set_outcome(c, outcome_line_now(&words));
    std::string display;
    {
        MailListLock lock;
        display = account_display(*c.account);
    }
    show_outcome(c, display);
    if (secureReason.empty() || c.secureAlertRaised) return;
    c.secureAlertRaised = true;
    // Like a refused login, this is told whether or not new mail is: the
    // user has something to put right before any count can come.
    const std::string text = escape_alert_markup(secure_connection_failed_text(display.c_str(), secureReason));
    raise_mail_alert("mail", text.c_str(), alert_data_text(-1));
}
