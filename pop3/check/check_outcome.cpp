#include "pop3/check/check_outcome.h"

#include <atomic>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "frame/host/frame_state.h"
#include "frame/text/text_routines.h"
#include "pop3/accounts/mail_options.h"
#include "pop3/accounts/mail_secrets.h"
#include "pop3/shown/mail_alert.h"
#include "pop3/shown/mail_entries.h"
#include "pop3/shown/mail_texts.h"

// The outcome line of a check ending now, in local time.
std::string outcome_line_now(const std::string* failureWords) {
    const std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    return check_outcome_line(local != nullptr ? *local : std::tm{}, failureWords);
}

namespace {

// What the entry is to show, read in one hold of the list's mutex (each
// hold is a call into the Wine server): the account's display name, the
// tooltip (empty when the entry shows it already) and a count to show with it.
struct Showing {
    std::string display;
    std::string tooltip;
    std::optional<int> count;
};

// The tooltip the entry is to show now, taken as shown; empty when the
// entry shows it already (or there is no entry to show it on). The caller
// holds the list's lock.
std::string tooltip_to_show_held(Connection& c, const std::string& display) {
    if (g_useSection != 1 || c.account->entryId == -1) return {};
    std::string tooltip = entry_tooltip(display.c_str(), c.shownCount, c.outcomeLine);
    if (tooltip == c.shownTooltip) return {};
    c.shownTooltip = tooltip;
    return tooltip;
}

// A count updates icon, text and tooltip together; the tooltip then already
// tells this check's outcome. The count is the one shown from now on, also
// while the entries are hidden, for when they are shown again. The caller
// holds the list's lock.
void count_held(Connection& c, Showing& showing, int count) {
    c.shownCount = count;
    if (g_useSection != 1) return;
    showing.tooltip = tooltip_to_show_held(c, showing.display);
    if (showing.tooltip.empty()) showing.tooltip = c.shownTooltip;
    showing.count = count;
}

void show(Connection& c, const Showing& showing) {
    if (showing.count)
        show_mail_count(*c.account, showing.display.c_str(), *showing.count, showing.tooltip.c_str());
    else if (!showing.tooltip.empty())
        show_entry_tooltip(*c.account, showing.tooltip.c_str());
}

// The outcome line settled and `choose` deciding in the same hold what the
// entry is to show; shown once the hold is released.
template <typename Choose>
std::string settle(Connection& c, std::string line, Choose choose) {
    Showing showing;
    {
        MailListLock lock;
        c.outcomeLine = std::move(line);
        showing.display = account_display(*c.account);
        choose(showing);
    }
    show(c, showing);
    return showing.display;
}

}  // namespace

// The tooltip tells the count the entry shows: a check that failed leaves
// both as they were, whatever count it forgot.
std::string settle_outcome(Connection& c, std::string line) {
    return settle(c, std::move(line), [&](Showing& s) { s.tooltip = tooltip_to_show_held(c, s.display); });
}

std::string settle_shown_count(Connection& c, std::string line, int count) {
    return settle(c, std::move(line), [&](Showing& s) { count_held(c, s, count); });
}

// A count that is the one remembered may still differ from the one shown:
// a failed check forgot the count while the entry kept it, and an empty
// mailbox then needs showing.
std::string settle_count(Connection& c, std::string line, int count) {
    return settle(c, std::move(line), [&](Showing& s) {
        if (c.shownCount != count)
            count_held(c, s, count);
        else
            s.tooltip = tooltip_to_show_held(c, s.display);
    });
}

void report_login_failure(const Connection& c, const std::string& display, bool passwordRefused) {
    const std::string text = escape_alert_markup(login_failure_text(display.c_str(), passwordRefused));
    // The password alert carries no connection: its click launches nothing.
    raise_mail_alert("mail", text.c_str(), alert_data_text(passwordRefused ? -1 : c.id));
}

namespace {

void fire_new_mail_event() {
    if (g_frame.events.fireEvent != nullptr) g_frame.events.fireEvent(1, kNewMailEvent, nullptr, nullptr);
}

}  // namespace

void announce_new_mail(const Connection& c, const std::string& alertText) {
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
    case MailNotice::NewMail: announce_new_mail(c, new_mail_alert_text(display.c_str(), count)); break;
    case MailNotice::MailboxEmpty:  // the count was shown as the outcome was settled
    case MailNotice::RefusedForNow:
    case MailNotice::SignInFailed:
    case MailNotice::TokenRefused:
    case MailNotice::CheckFailed:
    case MailNotice::SecureRefused:  // told by the check as a secure connection's failure
    case MailNotice::None: break;
    }
}

// The end stamps its time over the start's stamp only: a due mark that
// "Check for mail now!" set meanwhile stays, and the next check comes at once.
void stamp_check_end(Connection& c, std::int32_t now) {
    std::int32_t started = c.checkStamp;
    c.lastCheck.compare_exchange_strong(started, now);
}

void tell_check_failed(Connection& c, const std::string& words, const std::string& secureReason) {
    const std::string display = settle_outcome(c, outcome_line_now(&words));
    if (secureReason.empty() || c.secureAlertRaised) return;
    c.secureAlertRaised = true;
    // Like a refused login, this is told whether or not new mail is: the
    // user has something to put right before any count can come.
    const std::string text = escape_alert_markup(secure_connection_failed_text(display.c_str(), secureReason));
    raise_mail_alert("mail", text.c_str(), alert_data_text(-1));
}
