#include "mail_check.h"

#include <string>
#include <string_view>

#include "frame/frame_state.h"
#include "mail_alert.h"
#include "mail_entries.h"
#include "mail_options.h"
#include "mail_texts.h"
#include "pop3_dialogue.h"
#include "text_routines.h"

namespace {

static_assert(sizeof LineAssembler::line == kMaxReplyLine, "the reply bound is the line buffer");

// What a step needs of the account, copied while the list is held: the
// account dialog may replace these texts meanwhile.
struct AccountTexts {
    std::string username;
    std::string password;
    std::string display;
};

AccountTexts account_texts(Connection& c)
{
    MailListLock lock;
    const MailAccount& account = *c.account;
    if (c.username != account.username)
        c.username = account.username;
    if (account.password && c.password != *account.password)
        c.password = *account.password;
    return {c.username, c.password, account_display(account)};
}

void report_login_failure(const Connection& c, const std::string& display, bool passwordRefused)
{
    const std::string text = escape_alert_markup(login_failure_text(display.c_str(), passwordRefused));
    // The password alert carries no connection: its click launches nothing.
    raise_mail_alert("mail", text.c_str(), alert_data_text(passwordRefused ? -1 : c.id));
}

void fire_new_mail_event()
{
    if (g_frame.events.fireEvent != nullptr)
        g_frame.events.fireEvent(1, kNewMailEvent, nullptr, nullptr);
}

void announce_new_mail(const Connection& c, const std::string& display, int count)
{
    if (g_useSection == 1)
        show_mail_count(*c.account, display.c_str(), count);
    if (g_useAlert == 1) {
        const std::string text = escape_alert_markup(new_mail_alert_text(display.c_str(), count));
        raise_mail_alert("mail", text.c_str(), alert_data_text(c.id));
    }
    fire_new_mail_event();
}

void tell(const Connection& c, MailNotice notice, const std::string& display, int count)
{
    switch (notice) {
    case MailNotice::UsernameRefused:
        report_login_failure(c, display, false);
        break;
    case MailNotice::PasswordRefused:
        report_login_failure(c, display, true);
        break;
    case MailNotice::NewMail:
        announce_new_mail(c, display, count);
        break;
    case MailNotice::MailboxEmpty:
        if (g_useSection == 1)
            show_mail_count(*c.account, display.c_str(), 0);
        break;
    case MailNotice::None:
        break;
    }
}

// The engine closes the connection (QUIT) once it hears Finished.
void finish_check(Connection& c)
{
    const std::int32_t now = now_seconds();
    store_shared(c.lastCheck, now);
    c.account->lastChecked = now;
    c.lastCheckFailed = false;
}

}  // namespace

bool wire_texts_sendable(Connection& c)
{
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
    if (fault == nullptr)
        return true;
    if (g_useSection == 1)
        show_entry_tooltip(*c.account, not_checked_text(display.c_str(), fault).c_str());
    return false;
}

ReadOutcome process_pop3_reply(Connection& c)
{
    const int length = receive_line(c, c.reply);
    if (length == kLineNothingYet)
        return ReadOutcome::waiting();
    if (length == kLineClosed)
        return ReadOutcome::failed(ExchangeFailure::ClosedByPeer);
    if (length == kLineFailed)
        return ReadOutcome::failed(ExchangeFailure::TransportFailed);
    // Past the bound: no reply of a POP3 server is that long.
    if (c.reply.cut)
        return ReadOutcome::failed(ExchangeFailure::AnswerRefused);
    if (length == 0)
        return ReadOutcome::waiting();  // the line is not whole yet
    const AccountTexts texts = account_texts(c);
    const Pop3Outcome outcome = pop3_reply_outcome(c.pop3Step, std::string_view(c.reply.line, static_cast<std::size_t>(length)),
                                                   texts.username, texts.password, c.lastCount);
    if (!outcome.command.empty())
        send_line(c, "%s", outcome.command.c_str());
    store_shared(c.lastCount, outcome.lastCount);
    tell(c, outcome.notice, texts.display, outcome.lastCount);
    // A finished check closes from the step it reached, so a greeted
    // dialogue still ends with QUIT.
    if (outcome.finished) {
        finish_check(c);
        return ReadOutcome::finished();
    }
    // A reply that leaves the step where it was (a stream of negative
    // greetings) is no progress: the stall rule ends such a dialogue.
    const bool moved = outcome.nextStep != c.pop3Step;
    c.pop3Step = outcome.nextStep;
    return moved ? ReadOutcome::progressed() : ReadOutcome::waiting();
}
