/*
 * Decides the next move of a POP3 check from one server reply, doing no I/O itself.
 * pop3_reply_outcome takes the step and the reply and returns either a command with the step that
 * follows it, or the end of the check with a count and perhaps a notice. The steps run greeting,
 * USER, PASS, STAT. No state is kept here, so the step and lastCount must come in with each reply.
 */
#include "pop3_dialogue.h"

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

// An unreadable count ends the check quietly and keeps the old one. Any other change to a nonzero
// count gives NewMail, 5 to 3 as much as 3 to 5.
Pop3Outcome judge_count(std::string_view reply, int lastCount) {
    const std::optional<int> count = stat_message_count(reply);
    if (!count || *count == lastCount) return finish(lastCount);
    return finish(*count, *count != 0 ? MailNotice::NewMail : MailNotice::MailboxEmpty);
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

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
    // No digits gives nullopt, not 0, so judge_count does not mistake it for an emptied mailbox.
    if (i == reply.size() || reply[i] < '0' || reply[i] > '9') return std::nullopt;
    // A hostile server's huge number is clamped rather than overflowing.
    long long value = 0;
    // Clamping at every digit keeps value at INT_MAX or less before the next multiplication, which
    // long long holds easily. "+OK 2 320" stops at the second blank and gives 2.
    for (; i < reply.size() && reply[i] >= '0' && reply[i] <= '9'; ++i)
        value = std::min<long long>(value * 10 + (reply[i] - '0'), INT_MAX);
    return static_cast<int>(value);
}

bool pop3_quit_on_close(Pop3Step step) { return step != Pop3Step::AwaitGreeting; }

Pop3Outcome pop3_reply_outcome(Pop3Step step, std::string_view reply, const std::string& username,
                               const std::string& password, int lastCount) {
    const bool positive = pop3_reply_positive(reply);
    switch (step) {
    case Pop3Step::AwaitGreeting:
        // A greeting that is not positive is ignored: wait for more.
        if (!positive) return send_and_go_on({}, Pop3Step::AwaitGreeting, lastCount);
        return send_and_go_on("USER " + username + "\r\n", Pop3Step::UserSent, lastCount);
    case Pop3Step::UserSent:
        // With the count back at 0, a later check that is given it reports any waiting mail as
        // new.
        if (!positive) return finish(0, MailNotice::UsernameRefused);
        return send_and_go_on("PASS " + password + "\r\n", Pop3Step::PassSent, lastCount);
    case Pop3Step::PassSent:
        if (!positive) return finish(0, MailNotice::PasswordRefused);
        return send_and_go_on("STAT\r\n", Pop3Step::StatSent, lastCount);
    case Pop3Step::StatSent:
        // A refused STAT resets the count without a notice, unlike a positive reply with no
        // number, which keeps lastCount.
        if (!positive) return finish(0);
        return judge_count(reply, lastCount);
    default:
        // Not a step of ours: end the check rather than guess.
        return finish(lastCount);
    }
}
