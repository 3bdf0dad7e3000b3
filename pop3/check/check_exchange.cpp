#include "pop3/check/check_exchange.h"

#include <atomic>
#include <ctime>
#include <string>
#include <string_view>

#include "frame/host/frame_state.h"
#include "frame/text/text_routines.h"
#include "pop3/accounts/mail_options.h"
#include "pop3/accounts/mail_secrets.h"
#include "pop3/check/token_check.h"
#include "pop3/protocol/pop3_dialogue.h"
#include "pop3/shown/mail_alert.h"
#include "pop3/shown/mail_entries.h"
#include "pop3/shown/mail_texts.h"

namespace {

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

}  // namespace

// Sends a command unless an edit has ended the exchange. The worker marks
// the send before it looks at the edit's flag, and an edit sets its flag
// before it waits for a marked send to end (restart_check), so either the
// send sees the edit or the edit waits for the send: nothing of the old
// settings leaves once the edit has returned, and a send costs no lock.
Sent send_command(Connection& c, const std::string& command) {
    c.sending.store(true);
    Sent sent = Sent::Edited;
    if (load_shared(c.restartRequested) == 0) sent = send_text(c, command) ? Sent::Done : Sent::Failed;
    c.sending.store(false);
    return sent;
}

bool begin_mail_check(Connection& c) {
    std::string display;
    bool passwordAccount = false;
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
        c.pop3Session = Pop3Session{};
        c.pop3Session.startTls = tls_choice_of(c.useTls) == TlsChoice::StartTls;
        // Only an IMAP connection is held; an account that changed type starts afresh.
        if (c.protocol != MailProtocol::Imap) {
            c.imapHeld = false;
            c.heldFailures = 0;
        }
        c.checkStamp = load_shared(c.lastCheck);
        display = account_display(account);
        // Read in this hold, so that a password account's check takes the
        // mutex once at its start (each hold is a call into the Wine server).
        passwordAccount = account_provider(account) == OAuthProvider::None;
        if (passwordAccount) drop_oauth_hold(c);
    }
    WireFault fault = WireFault::LineBreak;
    const char* what = unsendable_text(c, fault);
    if (what == nullptr) {
        // An OAuth 2.0 account's check may first be its token exchange.
        const OAuthStart start = passwordAccount ? OAuthStart::Password : begin_oauth_check(c);
        if (start == OAuthStart::Nothing) {
            end_mail_check(c);
            return false;
        }
        if (start == OAuthStart::TokenExchange) return true;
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
    end_token_exchange(c);
    if (c.imap) imap_restart(c.imap->dialogue);  // wipes what waited to be sent
    c.imap.reset();
}
