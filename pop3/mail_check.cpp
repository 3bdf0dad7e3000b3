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

static_assert(sizeof LineAssembler::line == kMaxReplyLine, "the reply bound is the line buffer");

// What a step needs of the account, copied while the list is held: the
// account dialog may replace these texts meanwhile.
struct AccountTexts {
    std::string username;
    std::string password;
    std::string display;
};

AccountTexts account_texts(Connection& c) {
    MailListLock lock;
    const MailAccount& account = *c.account;
    if (c.username != account.username) c.username = account.username;
    if (account.password && c.password != *account.password) c.password = *account.password;
    return {c.username, c.password, account_display(account)};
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
    case MailNotice::None: break;
    }
}

// The engine closes the connection (QUIT) once it hears Finished. The
// outcome is set before the count is shown, so that one tooltip update
// tells both. A refused login is a check that failed, as its alert says.
void finish_check(Connection& c, MailNotice notice) {
    const std::int32_t now = now_seconds();
    store_shared(c.lastCheck, now);
    c.account->lastChecked = now;
    c.lastCheckFailed = false;
    c.secureAlertRaised = false;
    std::string refused;
    if (notice == MailNotice::UsernameRefused)
        refused = "the server refused the user name";
    else if (notice == MailNotice::PasswordRefused)
        refused = "the server refused the password";
    set_outcome(c, outcome_line_now(refused.empty() ? nullptr : &refused));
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
    const AccountTexts texts = account_texts(c);
    const Pop3Outcome outcome =
        pop3_reply_outcome(c.pop3Step, std::string_view(c.reply.line, static_cast<std::size_t>(length)), texts.username,
                           texts.password, c.lastCount);
    if (!outcome.command.empty()) send_line(c, "%s", outcome.command.c_str());
    store_shared(c.lastCount, outcome.lastCount);
    if (outcome.finished) finish_check(c, outcome.notice);
    tell(c, outcome.notice, texts.display, outcome.lastCount);
    // A finished check closes from the step it reached, so a greeted
    // dialogue still ends with QUIT.
    if (outcome.finished) {
        show_outcome(c, texts.display);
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
