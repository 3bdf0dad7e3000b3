#include "pop3/protocol/imap_dialogue.h"

#include <algorithm>
#include <climits>

#include "frame/text/ascii.h"
#include "pop3/protocol/imap_commands.h"
#include "pop3/protocol/server_words.h"

namespace {

void set_step(ImapDialogue& d, ImapStep step) { d.step = step; }

ImapOutcome failed_with(std::string words) {
    ImapOutcome outcome;
    outcome.failed = true;
    outcome.failureWords = std::move(words);
    return outcome;
}

ImapOutcome not_imap() { return failed_with("the server does not speak IMAP"); }

// A greeting that is no IMAP greeting; a POP3 server's "+OK" is named, so
// the user sees the port or the type is wrong.
ImapOutcome greeting_not_imap(const ImapResponse& r) {
    const std::string_view text = r.text;
    const bool pop3 =
        r.kind == ImapKind::Continuation && text.substr(0, 2) == "OK" && (text.size() == 2 || is_space_or_tab(text[2]));
    return pop3 ? failed_with("the server does not speak IMAP (it looks like POP3)") : not_imap();
}

// An untagged STATUS of the inbox: its name as IMAP compares INBOX, in any
// letter case, whether sent as an atom, a quoted string or a literal.
bool status_of_inbox(const ImapResponse& r) {
    if (r.kind != ImapKind::Untagged || r.name != "STATUS" || r.data.size() != 2) return false;
    const ImapValue& mailbox = r.data[0];
    return (mailbox.type == ImapValue::Type::Atom || mailbox.type == ImapValue::Type::String) &&
           ascii_iequals(mailbox.text, "INBOX");
}

// Queues a command to be sent and waits for its tagged answer at `next`.
void queue_command(ImapDialogue& d, ImapOutcome& outcome, ImapCommand command, ImapStep next) {
    ++d.commandsSent;
    d.awaitedTag = command.tag;
    outcome.send += command.parts.front();
    d.partsWaiting.assign(command.parts.begin() + 1, command.parts.end());
    wipe_command(command);
    set_step(d, next);
}

void queue_simple(ImapDialogue& d, ImapOutcome& outcome, std::string_view words, ImapStep next) {
    queue_command(d, outcome, imap_simple(imap_tag(d.commandsSent + 1), words), next);
}

bool has(const ImapDialogue& d, std::string_view capability) { return imap_has_capability(d.capabilities, capability); }

void learn_capabilities(ImapDialogue& d, std::vector<ImapValue> values) {
    d.capabilities = std::move(values);
    d.capabilitiesKnown = true;
}

// A count read: what the entry is to show of it.
void take_count(ImapDialogue& d, ImapOutcome& outcome, std::uint32_t unseen) {
    const int n = static_cast<int>(std::min<std::uint32_t>(unseen, INT_MAX));
    outcome.counted = true;
    if (n > d.lastCount) outcome.notice = ImapNotice::CountUp;
    if (n < d.lastCount) outcome.notice = ImapNotice::CountDown;
    d.lastCount = n;
}

// The tagged answer to STATUS or SEARCH: the count it closes, or why there is none.
ImapOutcome count_answered(ImapDialogue& d, const ImapResponse& r) {
    if (r.status != ImapStatus::Ok)
        return failed_with(with_server_words("the server could not count the inbox", r.text));
    if (!d.unseen) return failed_with("the server did not count the inbox");
    ImapOutcome outcome;
    take_count(d, outcome, *d.unseen);
    return outcome;
}

LiteralsWithoutWait literals_offered(const ImapDialogue& d) {
    if (has(d, "LITERAL+")) return LiteralsWithoutWait::Any;
    if (has(d, "LITERAL-") || has(d, "IMAP4rev2")) return LiteralsWithoutWait::Small;
    return LiteralsWithoutWait::None;
}

// An access token goes only inside TLS, with the mechanism the server
// offers; the initial response in the command where SASL-IR allows it.
ImapOutcome log_in_with_token(ImapDialogue& d, const ImapAccount& account) {
    if (!account.secure) return failed_with("the server takes no access token over a plain connection");
    const std::optional<BearerMechanism> mechanism =
        chosen_mechanism(has(d, "AUTH=XOAUTH2"), has(d, "AUTH=OAUTHBEARER"));
    if (!mechanism) return failed_with("the server offers no OAuth 2.0 sign-in (XOAUTH2 or OAUTHBEARER)");
    d.bearer = mechanism;
    d.bearerWords.clear();
    ImapOutcome outcome;
    queue_command(d, outcome,
                  imap_authenticate(imap_tag(d.commandsSent + 1), mechanism_name(*mechanism),
                                    bearer_initial_response(*mechanism, account.username, account.accessToken),
                                    has(d, "SASL-IR")),
                  ImapStep::LoginSent);
    outcome.carriesSecret = true;
    return outcome;
}

// LOGIN where the server allows it; where it says LOGINDISABLED, PLAIN
// inside TLS only: the password never travels in clear.
ImapOutcome log_in(ImapDialogue& d, const ImapAccount& account) {
    if (account.bearer) return log_in_with_token(d, account);
    ImapOutcome outcome;
    const std::string tag = imap_tag(d.commandsSent + 1);
    if (!has(d, "LOGINDISABLED")) {
        queue_command(d, outcome, imap_login(tag, account.username, account.password, literals_offered(d)),
                      ImapStep::LoginSent);
    } else if (!account.secure) {
        return failed_with(kWantsTlsWords);
    } else if (!has(d, "AUTH=PLAIN")) {
        return failed_with("the server offers no login this plug-in can use");
    } else {
        queue_command(d, outcome, imap_authenticate_plain(tag, account.username, account.password, has(d, "SASL-IR")),
                      ImapStep::LoginSent);
    }
    outcome.carriesSecret = true;
    return outcome;
}

ImapOutcome ask_status(ImapDialogue& d) {
    ImapOutcome outcome;
    d.messages.reset();
    d.unseen.reset();
    queue_simple(d, outcome, kImapStatusInbox, ImapStep::StatusSent);
    return outcome;
}

ImapOutcome secure_failure(std::string words) {
    ImapOutcome outcome = failed_with(std::move(words));
    outcome.secureFailure = true;
    return outcome;
}

// A STARTTLS account goes no further than this before TLS stands: STARTTLS
// where listed, else the check ends with nothing of the login sent.
ImapOutcome start_tls(ImapDialogue& d) {
    // A PREAUTH greeting logged the connection in without TLS: STARTTLS is
    // no longer allowed, and what follows would go in clear.
    if (d.loggedIn) return secure_failure("the server logged in without STARTTLS (PREAUTH)");
    if (!has(d, "STARTTLS")) return secure_failure("the server does not offer STARTTLS");
    ImapOutcome outcome;
    queue_simple(d, outcome, kImapStartTls, ImapStep::StartTlsSent);
    return outcome;
}

// Whether IDLE is offered decides what follows the count: the list is asked
// for where nothing told it yet.
ImapOutcome go_on_knowing_capabilities(ImapDialogue& d, const ImapAccount& account) {
    if (d.capabilitiesKnown && account.startTls && !d.tlsStarted) return start_tls(d);
    if (d.capabilitiesKnown) return d.loggedIn ? ask_status(d) : log_in(d, account);
    ImapOutcome outcome;
    queue_simple(d, outcome, kImapCapability, ImapStep::CapabilitySent);
    return outcome;
}

ImapOutcome on_start_tls(ImapDialogue& d, const ImapResponse& r) {
    if (r.kind != ImapKind::Tagged) return {};
    if (r.status != ImapStatus::Ok) return secure_failure(with_server_words("the server refused STARTTLS", r.text));
    d.tlsStarted = true;
    // Nothing said before the handshake is believed after it (RFC 3501 6.2.1).
    d.capabilities.clear();
    d.capabilitiesKnown = false;
    set_step(d, ImapStep::TlsStarting);
    ImapOutcome outcome;
    outcome.startTls = true;
    return outcome;
}

void start_idle(ImapDialogue& d, ImapOutcome& outcome) { queue_simple(d, outcome, kImapIdle, ImapStep::IdleSent); }

void ask_search(ImapDialogue& d, ImapOutcome& outcome) {
    d.changed = false;
    d.unseen.reset();
    queue_simple(d, outcome, has(d, "ESEARCH") || has(d, "IMAP4rev2") ? kImapSearchCountUnseen : kImapSearchUnseen,
                 ImapStep::SearchSent);
}

bool is_change(const ImapResponse& r) {
    return r.kind == ImapKind::Untagged && r.number && (r.name == "EXISTS" || r.name == "EXPUNGE" || r.name == "FETCH");
}

// The words for a refused login, and whether it is the user's to put right.
// A server that asks for a secure connection (RFC 5530's PRIVACYREQUIRED,
// or its words) is told so: the login is not what is wrong.
ImapOutcome login_refused(const ImapResponse& r, const ImapAccount& account) {
    const std::string words = printable_words(r.text);
    if (r.status == ImapStatus::Bad) return failed_with(joined_words("the server refused the login command", words));
    if (r.code == "UNAVAILABLE" || r.code == "INUSE" || r.code == "LIMIT")
        return failed_with(refused_for_now_words(words));
    const bool securityAsked = r.code == "PRIVACYREQUIRED" || words_ask_for_security(words);
    if (securityAsked && !account.secure) return failed_with(refusal_words({}, words, securityAsked, account.secure));
    if (r.code == "PRIVACYREQUIRED")
        return failed_with(joined_words("the server takes the password only over a secure connection", words));
    ImapOutcome outcome = failed_with(joined_words("the server refused the user name or password", words));
    outcome.notice = ImapNotice::LoginRefused;
    return outcome;
}

// --- one handler per step ---

ImapOutcome on_greeting(ImapDialogue& d, const ImapResponse& r, const ImapAccount& account) {
    if (r.kind != ImapKind::Untagged) return greeting_not_imap(r);
    if (r.code == "CAPABILITY") learn_capabilities(d, r.codeValues);
    switch (r.status) {
    case ImapStatus::Ok: return go_on_knowing_capabilities(d, account);
    case ImapStatus::Preauth: d.loggedIn = true; return go_on_knowing_capabilities(d, account);
    case ImapStatus::Bye: return failed_with(with_server_words("the server refused the connection", r.text));
    default: return not_imap();
    }
}

ImapOutcome on_capability(ImapDialogue& d, const ImapResponse& r, const ImapAccount& account) {
    if (r.kind != ImapKind::Tagged) return {};
    if (r.status != ImapStatus::Ok) return failed_with(with_server_words("the server refused CAPABILITY", r.text));
    d.capabilitiesKnown = true;  // an answer without the list offers nothing beyond the base
    return go_on_knowing_capabilities(d, account);
}

// A refused access token: the server's error challenge told why (XOAUTH2,
// OAUTHBEARER), its tagged answer ends the exchange.
ImapOutcome token_refused(const ImapDialogue& d, const ImapResponse& r) {
    if (r.status == ImapStatus::Bad)
        return failed_with(with_server_words("the server refused the login command", r.text));
    if (r.code == "UNAVAILABLE" || r.code == "INUSE" || r.code == "LIMIT")
        return failed_with(refused_for_now_words(printable_words(r.text)));
    ImapOutcome outcome = failed_with(
        with_server_words(d.bearerWords.empty() ? "the server refused the access token" : d.bearerWords, r.text));
    outcome.notice = ImapNotice::TokenRefused;
    return outcome;
}

ImapOutcome on_login(ImapDialogue& d, const ImapResponse& r, const ImapAccount& account) {
    if (r.kind == ImapKind::Continuation && d.partsWaiting.empty() && d.bearer && d.bearerWords.empty()) {
        // The error challenge: answered as the mechanism requires, and the
        // tagged NO follows.
        d.bearerWords = bearer_challenge_words(r.text);
        ImapOutcome outcome;
        outcome.send = bearer_error_response(*d.bearer);
        return outcome;
    }
    if (r.kind == ImapKind::Continuation) {
        if (d.partsWaiting.empty()) return failed_with("the server asked for more than the login holds");
        ImapOutcome outcome;
        outcome.send = std::move(d.partsWaiting.front());
        outcome.carriesSecret = true;
        d.partsWaiting.erase(d.partsWaiting.begin());
        return outcome;
    }
    if (r.kind != ImapKind::Tagged) return {};
    for (std::string& part : d.partsWaiting) wipe_text(part);
    d.partsWaiting.clear();
    if (r.status != ImapStatus::Ok) return d.bearer ? token_refused(d, r) : login_refused(r, account);
    d.loggedIn = true;
    // What is offered may change once logged in: ask unless the answer told.
    d.capabilitiesKnown = false;
    if (r.code == "CAPABILITY") learn_capabilities(d, r.codeValues);
    return go_on_knowing_capabilities(d, account);
}

ImapOutcome on_status(ImapDialogue& d, const ImapResponse& r, const ImapAccount& account) {
    // Another mailbox's STATUS (a server may send one unasked) counts nothing.
    if (status_of_inbox(r) && r.data[1].type == ImapValue::Type::List) {
        d.messages = imap_number_after(r.data[1].items, "MESSAGES");
        d.unseen = imap_number_after(r.data[1].items, "UNSEEN");
        return {};
    }
    if (r.kind != ImapKind::Tagged) return {};
    ImapOutcome outcome = count_answered(d, r);
    if (outcome.failed) return outcome;
    if (account.idleWanted && has(d, "IDLE")) {
        d.exists.reset();
        queue_simple(d, outcome, kImapExamineInbox, ImapStep::ExamineSent);
    } else {
        queue_simple(d, outcome, kImapLogout, ImapStep::LogoutSent);
    }
    return outcome;
}

ImapOutcome on_logout(const ImapResponse& r) {
    ImapOutcome outcome;
    outcome.finished = r.kind == ImapKind::Tagged;
    return outcome;
}

ImapOutcome on_examine(ImapDialogue& d, const ImapResponse& r) {
    if (r.kind == ImapKind::Untagged && r.number && r.name == "EXISTS") {
        d.exists = r.number;
        return {};
    }
    if (r.kind != ImapKind::Tagged) return {};
    if (r.status != ImapStatus::Ok)
        return failed_with(with_server_words("the server could not open the inbox", r.text));
    // Mail that came between STATUS and EXAMINE is counted before idling.
    ImapOutcome outcome;
    if (d.exists != d.messages)
        ask_search(d, outcome);
    else
        start_idle(d, outcome);
    return outcome;
}

ImapOutcome on_idle_sent(ImapDialogue& d, const ImapResponse& r) {
    ImapOutcome outcome;
    if (is_change(r)) d.changed = true;
    if (r.kind == ImapKind::Continuation) {
        outcome.idling = true;
        set_step(d, ImapStep::Idling);
        if (d.changed) {
            outcome.send = std::string(kImapDone);
            set_step(d, ImapStep::DoneSent);
        }
        return outcome;
    }
    if (r.kind != ImapKind::Tagged) return outcome;
    // An IDLE refused: the account is polled instead.
    outcome.pollInstead = true;
    queue_simple(d, outcome, kImapLogout, ImapStep::LogoutSent);
    return outcome;
}

ImapOutcome on_idling(ImapDialogue& d, const ImapResponse& r) {
    if (r.kind == ImapKind::Tagged) return failed_with(with_server_words("the server ended the IDLE", r.text));
    if (!is_change(r)) return {};
    d.changed = true;
    ImapOutcome outcome;
    outcome.send = std::string(kImapDone);
    set_step(d, ImapStep::DoneSent);
    return outcome;
}

ImapOutcome on_done(ImapDialogue& d, const ImapResponse& r) {
    if (is_change(r)) d.changed = true;
    if (r.kind != ImapKind::Tagged) return {};
    if (r.status != ImapStatus::Ok) return failed_with(with_server_words("the server refused to end the IDLE", r.text));
    ImapOutcome outcome;
    if (d.changed)
        ask_search(d, outcome);
    else
        start_idle(d, outcome);
    return outcome;
}

// ESEARCH names the command it answers; one for another command is not ours.
bool answers(const ImapResponse& r, const std::string& tag) {
    if (r.data.empty() || r.data.front().type != ImapValue::Type::List) return true;
    const std::vector<ImapValue>& correlator = r.data.front().items;
    return correlator.size() != 2 || correlator[1].text == tag;
}

ImapOutcome on_search(ImapDialogue& d, const ImapResponse& r) {
    if (is_change(r)) d.changed = true;
    if (r.kind == ImapKind::Untagged && r.name == "SEARCH") {
        d.unseen = r.searchCount;
        return {};
    }
    if (r.kind == ImapKind::Untagged && r.name == "ESEARCH" && answers(r, d.awaitedTag)) {
        d.unseen = imap_number_after(r.data, "COUNT").value_or(0);
        return {};
    }
    if (r.kind != ImapKind::Tagged) return {};
    ImapOutcome outcome = count_answered(d, r);
    if (outcome.failed) return outcome;
    if (d.changed)
        ask_search(d, outcome);
    else
        start_idle(d, outcome);
    return outcome;
}

// What every step shares: the capabilities, a BYE, an answer out of turn.
std::optional<ImapOutcome> common_outcome(ImapDialogue& d, const ImapResponse& r) {
    if (r.kind == ImapKind::Malformed) return not_imap();
    if (r.kind == ImapKind::Untagged && r.name == "CAPABILITY") learn_capabilities(d, r.data);
    if (r.kind == ImapKind::Untagged && r.status == ImapStatus::Bye) {
        if (d.step == ImapStep::LogoutSent) return ImapOutcome{};
        return failed_with(with_server_words("the server ended the session", r.text));
    }
    if (r.kind == ImapKind::Tagged && r.tag != d.awaitedTag)
        return failed_with("the server answered a command not sent");
    if (r.kind == ImapKind::Continuation && d.step != ImapStep::LoginSent && d.step != ImapStep::IdleSent)
        return failed_with("the server asked for more than the command holds");
    return std::nullopt;
}

}  // namespace

ImapOutcome imap_response_outcome(ImapDialogue& d, const ImapResponse& r, const ImapAccount& account) {
    if (d.step == ImapStep::AwaitGreeting) return on_greeting(d, r, account);
    if (std::optional<ImapOutcome> shared = common_outcome(d, r)) return *shared;
    switch (d.step) {
    case ImapStep::AwaitGreeting: return on_greeting(d, r, account);
    case ImapStep::CapabilitySent: return on_capability(d, r, account);
    case ImapStep::LoginSent: return on_login(d, r, account);
    case ImapStep::StatusSent: return on_status(d, r, account);
    case ImapStep::LogoutSent: return on_logout(r);
    case ImapStep::ExamineSent: return on_examine(d, r);
    case ImapStep::IdleSent: return on_idle_sent(d, r);
    case ImapStep::Idling: return on_idling(d, r);
    case ImapStep::DoneSent: return on_done(d, r);
    case ImapStep::SearchSent: return on_search(d, r);
    case ImapStep::StartTlsSent: return on_start_tls(d, r);
    case ImapStep::TlsStarting: return secure_failure("the server sent data before the TLS handshake began");
    }
    return not_imap();
}

ImapOutcome imap_tls_ready(ImapDialogue& d) {
    ImapOutcome outcome;
    if (d.step != ImapStep::TlsStarting) return outcome;
    d.capabilities.clear();
    d.capabilitiesKnown = false;
    queue_simple(d, outcome, kImapCapability, ImapStep::CapabilitySent);
    return outcome;
}

ImapOutcome imap_renew_idle(ImapDialogue& d, bool recount) {
    ImapOutcome outcome;
    if (d.step != ImapStep::Idling) return outcome;
    if (recount) d.changed = true;
    outcome.send = std::string(kImapDone);
    set_step(d, ImapStep::DoneSent);
    return outcome;
}

bool imap_close_expected(const ImapDialogue& d) { return d.step == ImapStep::LogoutSent; }

void imap_restart(ImapDialogue& d) {
    for (std::string& part : d.partsWaiting) wipe_text(part);
    const int lastCount = d.lastCount;
    d = ImapDialogue{};
    d.lastCount = lastCount;
}

std::string imap_goodbye(const ImapDialogue& d) {
    if (d.step == ImapStep::AwaitGreeting || d.step == ImapStep::LogoutSent || d.step == ImapStep::TlsStarting)
        return {};
    std::string goodbye = d.step == ImapStep::Idling ? std::string(kImapDone) : std::string();
    return goodbye + imap_simple(imap_tag(d.commandsSent + 1), kImapLogout).parts.front();
}
