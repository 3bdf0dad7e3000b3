#include "mail_check.h"

#include <ctime>
#include <string>
#include <string_view>

#include "frame/host/frame_state.h"
#include "frame/text/text_routines.h"
#include "mail_alert.h"
#include "mail_entries.h"
#include "mail_options.h"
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

// What an ended check shows, settled under one hold of the list lock: the
// account's display name, and the entry's tooltip (taken as shown) with
// whether it changed. An unchanged tooltip is not sent again.
struct Settled {
    std::string display;
    std::string tooltip;
    bool tooltipChanged = false;
};

Settled settle_outcome(Connection& c, std::string outcomeLine, int count) {
    MailListLock lock;
    c.outcomeLine = std::move(outcomeLine);
    Settled settled;
    settled.display = account_display(*c.account);
    if (g_useSection == 1) {
        if (c.account->entryId != -1) {
            std::string tooltip = entry_tooltip(settled.display.c_str(), count, c.outcomeLine);
            settled.tooltipChanged = tooltip != c.shownTooltip;
            if (settled.tooltipChanged) c.shownTooltip = std::move(tooltip);
        }
        settled.tooltip = c.shownTooltip;
    }
    return settled;
}

void show_outcome(const Connection& c, const Settled& settled) {
    if (settled.tooltipChanged) show_entry_tooltip(*c.account, settled.tooltip.c_str());
}

// A changed count updates icon, text and tooltip together; the tooltip then
// already tells this check's outcome.
void show_count(const Connection& c, const Settled& settled, int count) {
    if (g_useSection != 1) return;
    show_mail_count(*c.account, settled.display.c_str(), count, settled.tooltip.c_str());
}

void report_login_failure(const Connection& c, const std::string& display, bool passwordRefused) {
    const std::string text = escape_alert_markup(login_failure_text(display.c_str(), passwordRefused));
    // The password alert carries no connection: its click launches nothing.
    raise_mail_alert("mail", text.c_str(), alert_data_text(passwordRefused ? -1 : c.id));
}

void fire_new_mail_event() {
    if (g_frame.events.fireEvent != nullptr) g_frame.events.fireEvent(1, kNewMailEvent, nullptr, nullptr);
}

void announce_new_mail(Connection& c, const Settled& settled, int count) {
    show_count(c, settled, count);
    if (g_useAlert == 1) {
        const std::string text = escape_alert_markup(new_mail_alert_text(settled.display.c_str(), count));
        raise_mail_alert("mail", text.c_str(), alert_data_text(c.id));
    }
    fire_new_mail_event();
}

// What the user is told of a finished check: the alerts and the entry.
void tell(Connection& c, MailNotice notice, const Settled& settled, int count) {
    switch (notice) {
    case MailNotice::UsernameRefused:
        report_login_failure(c, settled.display, false);
        show_outcome(c, settled);
        break;
    case MailNotice::PasswordRefused:
        report_login_failure(c, settled.display, true);
        show_outcome(c, settled);
        break;
    case MailNotice::NewMail: announce_new_mail(c, settled, count); break;
    case MailNotice::MailboxEmpty: show_count(c, settled, 0); break;
    case MailNotice::None: show_outcome(c, settled); break;
    }
}

// The check is done: QUIT goes out first, so the server is let go before any
// of the bookkeeping, and the engine's close sends no second one. The
// outcome is settled before the count is shown, so that one tooltip update
// tells both. A refused login is a check that failed, as its alert says.
void finish_check(Connection& c, const Pop3Outcome& outcome) {
    if (pop3_quit_on_close(c.pop3Step)) send_line(c, "QUIT\r\n");
    c.pop3Step = Pop3Step::AwaitGreeting;
    const std::int32_t now = now_seconds();
    store_shared(c.lastCheck, now);
    c.account->lastChecked = now;
    c.lastCheckFailed = false;
    c.secureAlertRaised = false;
    std::string refused;
    if (outcome.notice == MailNotice::UsernameRefused)
        refused = "the server refused the user name";
    else if (outcome.notice == MailNotice::PasswordRefused)
        refused = "the server refused the password";
    const Settled settled =
        settle_outcome(c, outcome_line_now(refused.empty() ? nullptr : &refused), outcome.lastCount);
    tell(c, outcome.notice, settled, outcome.lastCount);
}

}  // namespace

bool wire_texts_sendable(Connection& c) {
    const char* fault = nullptr;
    std::string display;
    {
        MailListLock lock;
        const MailAccount& account = *c.account;
        if (carries_line_break_or_nul(account.username) || carries_line_break_or_nul(c.username))
            fault = "user name";
        else if ((account.password && carries_line_break_or_nul(*account.password)) ||
                 carries_line_break_or_nul(c.password))
            fault = "password";
        else if (carries_line_break_or_nul(account.serverName) || carries_line_break_or_nul(c.serverName))
            fault = "server name";
        display = account_display(account);
        // The check sends the texts it started with: copied here, under the
        // same hold, they need no lock at each reply.
        if (fault == nullptr) {
            if (c.username != account.username) c.username = account.username;
            if (account.password && c.password != *account.password) c.password = *account.password;
            c.checkServer = c.serverName;
            c.checkPort = port_from_text(c.port.c_str());
        }
    }
    if (fault == nullptr) return true;
    if (g_useSection == 1) {
        const std::string tooltip = not_checked_text(display.c_str(), fault);
        {
            MailListLock lock;
            c.shownTooltip = tooltip;
        }
        show_entry_tooltip(*c.account, tooltip.c_str());
    }
    return false;
}

ReadOutcome process_pop3_reply(Connection& c) {
    const int length = receive_line(c, c.reply);
    if (length == kLineNothingYet) return ReadOutcome::waiting();
    if (length == kLineClosed) return ReadOutcome::failed(ExchangeFailure::ClosedByPeer);
    if (length == kLineFailed) return ReadOutcome::failed(ExchangeFailure::TransportFailed);
    // Past the bound: no reply of a POP3 server is that long.
    if (c.reply.cut) return ReadOutcome::failed(ExchangeFailure::AnswerRefused);
    if (length == 0) return ReadOutcome::waiting();  // the line is not whole yet
    const std::string_view reply(c.reply.line, static_cast<std::size_t>(length));
    const Pop3Outcome outcome = pop3_reply_outcome(c.pop3Step, reply, c.username, c.password, c.lastCount);
    store_shared(c.lastCount, outcome.lastCount);
    if (outcome.finished) {
        finish_check(c, outcome);
        return ReadOutcome::finished();
    }
    if (!outcome.command.empty()) send_line(c, "%s", outcome.command.c_str());
    // A reply that leaves the step where it was (a stream of negative
    // greetings) is no progress: the stall rule ends such a dialogue.
    const bool moved = outcome.nextStep != c.pop3Step;
    c.pop3Step = outcome.nextStep;
    return moved ? ReadOutcome::progressed() : ReadOutcome::waiting();
}

void tell_check_failed(Connection& c, const std::string& words, const std::string& secureReason) {
    const Settled settled = settle_outcome(c, outcome_line_now(&words), load_shared(c.lastCount));
    const std::string& display = settled.display;
    show_outcome(c, settled);
    if (secureReason.empty() || c.secureAlertRaised) return;
    c.secureAlertRaised = true;
    // Like a refused login, this is told whether or not new mail is: the
    // user has something to put right before any count can come.
    const std::string text = escape_alert_markup(secure_connection_failed_text(display.c_str(), secureReason));
    raise_mail_alert("mail", text.c_str(), alert_data_text(-1));
}
