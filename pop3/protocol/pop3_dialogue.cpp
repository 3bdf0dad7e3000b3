#include "pop3/protocol/pop3_dialogue.h"

#include <algorithm>
#include <cassert>
#include <climits>

#include "frame/text/ascii.h"

namespace {

// Whether `text` begins with `word` and a blank or the line's end after it.
bool begins_with_word(std::string_view text, std::string_view word) {
    if (text.substr(0, word.size()) != word) return false;
    return text.size() == word.size() || is_blank_or_line_end(text[word.size()]);
}

Pop3Outcome send_and_go_on(std::string command, Pop3Step nextStep, int lastCount) {
    // Every command ends with CR LF and fits a command line (RFC 2449).
    assert(command.empty() || (command.size() <= kMaxCommandLine && command.ends_with("\r\n")));
    Pop3Outcome outcome;
    outcome.command = std::move(command);
    outcome.nextStep = nextStep;
    outcome.lastCount = lastCount;
    return outcome;
}

Pop3Outcome finish(int lastCount, MailNotice notice = MailNotice::None) {
    Pop3Outcome outcome;
    outcome.finished = true;
    outcome.lastCount = lastCount;
    outcome.notice = notice;
    return outcome;
}

// A check that ends without its count: told with our words for the step and
// the server's, the count remembered as `lastCount`.
Pop3Outcome failed(int lastCount, std::string words, std::string serverWords) {
    Pop3Outcome outcome = finish(lastCount, MailNotice::CheckFailed);
    outcome.failureWords = std::move(words);
    outcome.securityAsked = words_ask_for_security(serverWords);
    outcome.serverWords = std::move(serverWords);
    return outcome;
}

// A reply that is neither "+OK" nor "-ERR": quoted whole.
Pop3Outcome unusable(std::string_view reply, int lastCount) {
    return failed(lastCount, "the server gave an answer the plug-in cannot use", printable_words(reply));
}

// A count that cannot be read changes nothing but the tooltip.
Pop3Outcome judge_count(std::string_view reply, int lastCount) {
    const std::optional<int> count = stat_message_count(reply);
    if (!count) return failed(lastCount, "the server's count could not be read", printable_words(reply));
    Pop3Outcome outcome = *count == lastCount
                              ? finish(lastCount)
                              : finish(*count, *count != 0 ? MailNotice::NewMail : MailNotice::MailboxEmpty);
    outcome.counted = true;
    return outcome;
}

// A refused login: for now when its code says so (tried again when next
// due, the count kept), else the alert of today; either is told on the
// tooltip with the server's words.
Pop3Outcome refused_login(std::string_view reply, MailNotice notice, int lastCount) {
    Pop3Outcome outcome;
    if (refused_for_now(pop3_response_code(reply))) {
        outcome = finish(lastCount, MailNotice::RefusedForNow);
    } else {
        outcome = finish(0, notice);
        outcome.failureWords = notice == MailNotice::UsernameRefused ? "the server refused the user name"
                                                                     : "the server refused the password";
    }
    outcome.serverWords = pop3_reply_words(reply);
    outcome.securityAsked = words_ask_for_security(outcome.serverWords);
    return outcome;
}

// The first line of a server that is no POP3 server: an IMAP server's
// greeting is named, so the user sees the port or the type is wrong.
Pop3Outcome not_pop3(std::string_view reply, int lastCount) {
    const bool imap = begins_with_word(reply, "* OK") || begins_with_word(reply, "* PREAUTH");
    Pop3Outcome outcome = finish(lastCount, MailNotice::CheckFailed);
    outcome.failureWords =
        imap ? "the server does not speak POP3 (it looks like IMAP)" : "the server does not speak POP3";
    return outcome;
}

// A command whose text may be a secret: built in one buffer of its final
// size, so that no copy of the text is left behind by a reallocation.
std::string login_command(std::string_view verb, const std::string& text) {
    std::string command;
    command.reserve(verb.size() + text.size() + 2);
    command.append(verb).append(text).append("\r\n");
    return command;
}

constexpr std::string_view kNegative = "-ERR";

// What follows "-ERR" and its blanks.
std::string_view after_negative(std::string_view reply) {
    if (reply.substr(0, kNegative.size()) != kNegative) return {};
    std::size_t i = kNegative.size();
    while (i < reply.size() && is_space_or_tab(reply[i])) ++i;
    return reply.substr(i);
}

// The received bytes as the text they form: a zero byte ends it.
std::string_view reply_text(std::string_view reply) { return reply.substr(0, reply.find('\0')); }

constexpr const char* kNoStarttls = "the server does not offer STARTTLS";
constexpr std::string_view kBytesBeforeTls = "the server sent data before the TLS handshake began";
constexpr const char* kStarttlsRefused = "the server refused STARTTLS";

// STARTTLS could not be had: the check ends before any of the login, told
// as a secure connection's failure; the count is kept.
Pop3Outcome secure_refused(std::string words, int lastCount) {
    Pop3Outcome outcome = finish(lastCount, MailNotice::SecureRefused);
    outcome.serverWords = std::move(words);
    return outcome;
}

Pop3Outcome ask_capabilities(Pop3Session& session, Pop3Step next, int lastCount) {
    session.capabilities.clear();
    return send_and_go_on("CAPA\r\n", next, lastCount);
}

// The "." that ends a multi-line answer (RFC 1939).
bool is_list_end(std::string_view reply) {
    reply = reply_text(reply);
    return reply == ".\r\n" || reply == ".\n" || reply == ".";
}

// One line of CAPA's list: its first word is the capability's name (a
// line beginning with "." is byte-stuffed). No progress: a server that
// never ends its list meets the stall limit.
Pop3Outcome listed(Pop3Session& session, std::string_view reply, Pop3Step step, int lastCount) {
    reply = reply_text(reply);
    if (!reply.empty() && reply.front() == '.') reply.remove_prefix(1);
    std::size_t end = 0;
    while (end < reply.size() && !is_blank_or_line_end(reply[end])) ++end;
    if (end > 0 && session.capabilities.size() < kMaxCapabilities)
        session.capabilities.emplace_back(reply.substr(0, end));
    return send_and_go_on({}, step, lastCount);
}

}  // namespace

Pop3Outcome pop3_tls_ready(Pop3Step step, Pop3Session& session, int lastCount) {
    if (step != Pop3Step::TlsStarting) return send_and_go_on({}, step, lastCount);
    // Only what the server lists under TLS is believed (RFC 2595 section 4).
    return ask_capabilities(session, Pop3Step::SecureCapaSent, lastCount);
}

Pop3Status pop3_reply_status(std::string_view reply) {
    reply = reply_text(reply);
    if (begins_with_word(reply, "+OK")) return Pop3Status::Positive;
    if (begins_with_word(reply, kNegative)) return Pop3Status::Negative;
    return Pop3Status::Unknown;
}

bool pop3_reply_positive(std::string_view reply) { return pop3_reply_status(reply) == Pop3Status::Positive; }

std::string pop3_failure_words(const Pop3Outcome& outcome, bool secureConnection) {
    if (outcome.notice == MailNotice::RefusedForNow) return refused_for_now_words(outcome.serverWords);
    return refusal_words(outcome.failureWords, outcome.serverWords, outcome.securityAsked, secureConnection);
}

std::optional<int> stat_message_count(std::string_view reply) {
    reply = reply_text(reply);
    constexpr std::string_view kPositive = "+OK";
    if (reply.substr(0, kPositive.size()) != kPositive) return std::nullopt;
    std::size_t i = kPositive.size();
    while (i < reply.size() && is_space_or_tab(reply[i])) ++i;
    if (i == reply.size() || reply[i] < '0' || reply[i] > '9') return std::nullopt;
    // A hostile server's huge number is clamped rather than overflowing.
    long long value = 0;
    for (; i < reply.size() && reply[i] >= '0' && reply[i] <= '9'; ++i)
        value = std::min<long long>(value * 10 + (reply[i] - '0'), INT_MAX);
    return static_cast<int>(value);
}

bool fits_login_command(std::string_view text) { return text.size() <= static_cast<std::size_t>(kMaxLoginText); }

Pop3Code pop3_response_code(std::string_view reply) {
    reply = after_negative(reply_text(reply));
    if (reply.empty() || reply.front() != '[') return Pop3Code::None;
    const std::size_t end = reply.find(']');
    if (end == std::string_view::npos) return Pop3Code::None;
    const std::string_view code = reply.substr(1, end - 1);
    // Codes are hierarchical: "SYS/TEMP/DISK" is still SYS/TEMP.
    const auto is = [code](std::string_view name) {
        return ascii_iequals(code.substr(0, name.size()), name) &&
               (code.size() == name.size() || code[name.size()] == '/');
    };
    if (is("IN-USE")) return Pop3Code::InUse;
    if (is("LOGIN-DELAY")) return Pop3Code::LoginDelay;
    if (is("SYS/TEMP")) return Pop3Code::SysTemp;
    if (is("SYS/PERM")) return Pop3Code::SysPerm;
    if (is("AUTH")) return Pop3Code::Auth;
    return Pop3Code::Other;
}

bool refused_for_now(Pop3Code code) {
    return code == Pop3Code::InUse || code == Pop3Code::LoginDelay || code == Pop3Code::SysTemp;
}

std::string pop3_reply_words(std::string_view reply) {
    reply = after_negative(reply_text(reply));
    if (!reply.empty() && reply.front() == '[') {
        const std::size_t end = reply.find(']');
        if (end != std::string_view::npos) reply.remove_prefix(end + 1);
    }
    return printable_words(reply);
}

bool pop3_quit_on_close(Pop3Step step) { return step != Pop3Step::AwaitGreeting && step != Pop3Step::TlsStarting; }

bool pop3_has_capability(const Pop3Session& session, std::string_view name) {
    for (const std::string& listed : session.capabilities)
        if (ascii_iequals(listed, name)) return true;
    return false;
}

Pop3Outcome pop3_reply_outcome(Pop3Step step, std::string_view reply, const std::string& username,
                               const std::string& password, int lastCount) {
    Pop3Session plain;
    return pop3_reply_outcome(step, reply, username, password, lastCount, plain);
}

Pop3Outcome pop3_reply_outcome(Pop3Step step, std::string_view reply, const std::string& username,
                               const std::string& password, int lastCount, Pop3Session& session) {
    const Pop3Status status = pop3_reply_status(reply);
    const bool positive = status == Pop3Status::Positive;
    switch (step) {
    case Pop3Step::AwaitGreeting:
        // A server that refuses us, or speaks another protocol, is told at
        // once: waiting would only end at the stall limit.
        if (status == Pop3Status::Unknown) return not_pop3(reply_text(reply), lastCount);
        if (!positive) return failed(lastCount, "the server refused the connection", pop3_reply_words(reply));
        if (session.startTls) return ask_capabilities(session, Pop3Step::CapaSent, lastCount);
        return send_and_go_on(login_command("USER ", username), Pop3Step::UserSent, lastCount);
    case Pop3Step::CapaSent:
        // STLS is announced in CAPA alone (RFC 2595): a server without CAPA
        // offers no STARTTLS.
        if (!positive) return secure_refused(kNoStarttls, lastCount);
        return send_and_go_on({}, Pop3Step::CapaListing, lastCount);
    case Pop3Step::CapaListing:
        if (!is_list_end(reply)) return listed(session, reply, Pop3Step::CapaListing, lastCount);
        if (!pop3_has_capability(session, "STLS")) return secure_refused(kNoStarttls, lastCount);
        return send_and_go_on("STLS\r\n", Pop3Step::StlsSent, lastCount);
    case Pop3Step::StlsSent: {
        if (!positive) return secure_refused(with_server_words(kStarttlsRefused, pop3_reply_words(reply)), lastCount);
        Pop3Outcome outcome = send_and_go_on({}, Pop3Step::TlsStarting, lastCount);
        outcome.startTls = true;
        return outcome;
    }
    case Pop3Step::TlsStarting:
        // Nothing is read while the handshake runs; a reply here did not
        // come under TLS.
        return secure_refused(std::string(kBytesBeforeTls), lastCount);
    case Pop3Step::SecureCapaSent:
        // A server that lists nothing under TLS offers nothing beyond the
        // base: the login goes on.
        if (!positive) return send_and_go_on(login_command("USER ", username), Pop3Step::UserSent, lastCount);
        return send_and_go_on({}, Pop3Step::SecureCapaListing, lastCount);
    case Pop3Step::SecureCapaListing:
        if (!is_list_end(reply)) return listed(session, reply, Pop3Step::SecureCapaListing, lastCount);
        return send_and_go_on(login_command("USER ", username), Pop3Step::UserSent, lastCount);
    case Pop3Step::UserSent:
        if (status == Pop3Status::Unknown) return unusable(reply, lastCount);
        if (!positive) return refused_login(reply, MailNotice::UsernameRefused, lastCount);
        return send_and_go_on(login_command("PASS ", password), Pop3Step::PassSent, lastCount);
    case Pop3Step::PassSent:
        if (status == Pop3Status::Unknown) return unusable(reply, lastCount);
        if (!positive) return refused_login(reply, MailNotice::PasswordRefused, lastCount);
        return send_and_go_on("STAT\r\n", Pop3Step::StatSent, lastCount);
    case Pop3Step::StatSent:
        if (status == Pop3Status::Unknown) return unusable(reply, lastCount);
        // A refused count is forgotten: the next count with mail is new mail again.
        if (!positive) return failed(0, "the server refused to count the mailbox", pop3_reply_words(reply));
        return judge_count(reply, lastCount);
    default:
        // Not a step of ours: end the check rather than guess.
        return finish(lastCount);
    }
}

namespace {

Pop3Outcome sign_in_failed(std::string words, int lastCount, MailNotice notice = MailNotice::SignInFailed) {
    Pop3Outcome outcome = finish(lastCount, notice);
    outcome.failureWords = std::move(words);
    return outcome;
}

// The line without its line end.
std::string_view line_of(std::string_view reply) {
    reply = reply_text(reply);
    while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r')) reply.remove_suffix(1);
    return reply;
}

// A SASL continuation is "+" alone or "+ " and its base64; "+OK" is not one.
std::optional<std::string_view> continuation(std::string_view reply) {
    const std::string_view line = line_of(reply);
    if (line.empty() || line.front() != '+' || line.substr(0, 3) == "+OK") return std::nullopt;
    if (line.size() == 1) return std::string_view();
    if (line[1] != ' ') return std::nullopt;
    return line.substr(2);
}

// "SASL XOAUTH2 PLAIN": the mechanisms this plug-in can use.
void learn_mechanisms(Pop3Bearer& sasl, std::string_view line) {
    if (!ascii_iequals(line.substr(0, 5), "SASL ")) return;
    line.remove_prefix(5);
    while (!line.empty()) {
        const std::size_t blank = line.find(' ');
        const std::string_view word = line.substr(0, blank);
        if (ascii_iequals(word, "XOAUTH2")) sasl.offersXOAuth2 = true;
        if (ascii_iequals(word, "OAUTHBEARER")) sasl.offersOAuthBearer = true;
        line = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
    }
}

Pop3Outcome send_auth(Pop3Bearer& sasl, int lastCount) {
    const std::optional<BearerMechanism> mechanism = chosen_mechanism(sasl.offersXOAuth2, sasl.offersOAuthBearer);
    if (!mechanism) return sign_in_failed("the server offers no OAuth 2.0 sign-in (XOAUTH2 or OAUTHBEARER)", lastCount);
    sasl.mechanism = mechanism;
    sasl.challengeWords.clear();
    return send_and_go_on("AUTH " + std::string(mechanism_name(*mechanism)) + "\r\n", Pop3Step::AuthSent, lastCount);
}

// The token's refusal; a code that says "later" is not one.
Pop3Outcome token_refused(const Pop3Bearer& sasl, std::string_view reply, int lastCount) {
    if (refused_for_now(pop3_response_code(reply))) {
        Pop3Outcome outcome = finish(lastCount, MailNotice::RefusedForNow);
        outcome.serverWords = pop3_reply_words(reply);
        return outcome;
    }
    const std::string words = sasl.challengeWords.empty() ? "the server refused the access token" : sasl.challengeWords;
    return sign_in_failed(with_server_words(words, pop3_reply_words(reply)), lastCount, MailNotice::TokenRefused);
}

}  // namespace

Pop3Outcome pop3_bearer_reply_outcome(Pop3Step step, Pop3Bearer& sasl, std::string_view reply,
                                      const Pop3BearerAccount& account, int lastCount) {
    const bool positive = pop3_reply_positive(reply);
    switch (step) {
    case Pop3Step::AwaitGreeting:
        if (!positive) return send_and_go_on({}, Pop3Step::AwaitGreeting, lastCount);
        if (!account.secure)
            return sign_in_failed("the server takes no access token over a plain connection", lastCount);
        sasl = Pop3Bearer{};
        return send_and_go_on("CAPA\r\n", Pop3Step::BearerCapaSent, lastCount);
    case Pop3Step::BearerCapaSent:
        // A server without CAPA may still take XOAUTH2: it is tried.
        if (!positive) {
            sasl.offersXOAuth2 = true;
            return send_auth(sasl, lastCount);
        }
        return send_and_go_on({}, Pop3Step::BearerCapaListing, lastCount);
    case Pop3Step::BearerCapaListing:
        if (line_of(reply) == ".") return send_auth(sasl, lastCount);
        learn_mechanisms(sasl, line_of(reply));
        return send_and_go_on({}, Pop3Step::BearerCapaListing, lastCount);
    case Pop3Step::AuthSent: {
        if (!continuation(reply)) {
            if (!positive)
                return sign_in_failed(
                    with_server_words("the server refused AUTH " + std::string(mechanism_name(*sasl.mechanism)),
                                      pop3_reply_words(reply)),
                    lastCount);
            return sign_in_failed("the server signed in without the access token", lastCount);
        }
        std::string encoded = bearer_initial_response(*sasl.mechanism, account.username, account.accessToken);
        Pop3Outcome outcome = send_and_go_on({}, Pop3Step::TokenSent, lastCount);
        outcome.command.reserve(encoded.size() + 2);
        outcome.command.append(encoded).append("\r\n");
        outcome.carriesSecret = true;
        for (char& c : encoded) c = '\0';
        return outcome;
    }
    case Pop3Step::TokenSent:
        if (const std::optional<std::string_view> challenge = continuation(reply)) {
            sasl.challengeWords = bearer_challenge_words(*challenge);
            return send_and_go_on(bearer_error_response(*sasl.mechanism), Pop3Step::ErrorAnswered, lastCount);
        }
        [[fallthrough]];
    case Pop3Step::ErrorAnswered:
        if (!positive) return token_refused(sasl, reply, lastCount);
        if (continuation(reply)) return sign_in_failed("the server asked for more than the sign-in holds", lastCount);
        return send_and_go_on("STAT\r\n", Pop3Step::StatSent, lastCount);
    case Pop3Step::StatSent: return pop3_reply_outcome(step, reply, {}, {}, lastCount);
    default: return finish(lastCount);
    }
}
