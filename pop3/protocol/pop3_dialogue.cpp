#include "pop3/protocol/pop3_dialogue.h"

#include <algorithm>
#include <climits>

namespace {

Pop3Outcome send_and_go_on(std::string command, Pop3Step nextStep, int lastCount) {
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

Pop3Outcome judge_count(std::string_view reply, int lastCount) {
    const std::optional<int> count = stat_message_count(reply);
    if (!count || *count == lastCount) return finish(lastCount);
    return finish(*count, *count != 0 ? MailNotice::NewMail : MailNotice::MailboxEmpty);
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A refused login: for now when its code says so (tried again when next
// due, the count kept), else the alert of today.
Pop3Outcome refused_login(std::string_view reply, MailNotice notice, int lastCount) {
    if (!refused_for_now(pop3_response_code(reply))) return finish(0, notice);
    Pop3Outcome outcome = finish(lastCount, MailNotice::RefusedForNow);
    outcome.serverWords = pop3_reply_words(reply);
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
    while (i < reply.size() && is_blank(reply[i])) ++i;
    return reply.substr(i);
}

bool same_letters(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
        if (upper(a[i]) != upper(b[i])) return false;
    }
    return true;
}

// The received bytes as the text they form: a zero byte ends it.
std::string_view reply_text(std::string_view reply) { return reply.substr(0, reply.find('\0')); }

}  // namespace

bool pop3_reply_positive(std::string_view reply) { return !reply.empty() && reply.front() == '+'; }

std::optional<int> stat_message_count(std::string_view reply) {
    reply = reply_text(reply);
    constexpr std::string_view kPositive = "+OK";
    if (reply.substr(0, kPositive.size()) != kPositive) return std::nullopt;
    std::size_t i = kPositive.size();
    while (i < reply.size() && is_blank(reply[i])) ++i;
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
        return same_letters(code.substr(0, name.size()), name) &&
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

bool pop3_quit_on_close(Pop3Step step) { return step != Pop3Step::AwaitGreeting; }

Pop3Outcome pop3_reply_outcome(Pop3Step step, std::string_view reply, const std::string& username,
                               const std::string& password, int lastCount) {
    const bool positive = pop3_reply_positive(reply);
    switch (step) {
    case Pop3Step::AwaitGreeting:
        // A greeting that is not positive is ignored: wait for more.
        if (!positive) return send_and_go_on({}, Pop3Step::AwaitGreeting, lastCount);
        return send_and_go_on(login_command("USER ", username), Pop3Step::UserSent, lastCount);
    case Pop3Step::UserSent:
        if (!positive) return refused_login(reply, MailNotice::UsernameRefused, lastCount);
        return send_and_go_on(login_command("PASS ", password), Pop3Step::PassSent, lastCount);
    case Pop3Step::PassSent:
        if (!positive) return refused_login(reply, MailNotice::PasswordRefused, lastCount);
        return send_and_go_on("STAT\r\n", Pop3Step::StatSent, lastCount);
    case Pop3Step::StatSent:
        if (!positive) return finish(0);
        return judge_count(reply, lastCount);
    default:
        // Not a step of ours: end the check rather than guess.
        return finish(lastCount);
    }
}
