// The POP3 reply rules under a hostile or broken server: the input is what
// the server sent, cut into receives at 0x1E; each whole line is one reply,
// as in the worker (take_pop3_line). The dialogue runs check after check over
// the whole stream, carrying the count from one check to the next, and the
// texts the entry and the alert would show are built for every notice.
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "pop3/shown/mail_texts.h"
#include "pop3_checks.h"

namespace {

const std::string kUsername = "user";
const std::string kPassword = "secret";
const char* const kDisplay = "Work & <Home>";

void check_outcome(Pop3Step step, std::string_view reply, int lastCount, const Pop3Outcome& outcome) {
    FUZZ_CHECK(outcome.nextStep >= Pop3Step::AwaitGreeting && outcome.nextStep <= Pop3Step::StatSent);
    FUZZ_CHECK(!reply.empty() && reply.back() == '\n' && reply.size() < kMaxReplyLine);
    // A command is one line: its only CR and LF are its end.
    if (!outcome.command.empty()) {
        const std::string_view command = outcome.command;
        FUZZ_CHECK(command.size() >= 2 && command.substr(command.size() - 2) == "\r\n");
        FUZZ_CHECK(command.find_first_of("\r\n") == command.size() - 2);
    }
    if (outcome.finished) {
        FUZZ_CHECK(outcome.command.empty());
        FUZZ_CHECK(outcome.nextStep == Pop3Step::AwaitGreeting);
    } else {
        FUZZ_CHECK(outcome.notice == MailNotice::None);
        FUZZ_CHECK(outcome.lastCount == lastCount);
    }
    const Pop3Status status = pop3_reply_status(reply);
    const bool positive = status == Pop3Status::Positive;
    // Only "+OK" and "-ERR" as RFC 1939 writes them are read.
    if (positive) FUZZ_CHECK(reply.substr(0, 3) == "+OK");
    if (status == Pop3Status::Negative) FUZZ_CHECK(reply.substr(0, 4) == "-ERR");
    // The server's words, wherever they are kept: one bounded line of
    // printable bytes, for the tooltip; and the words told with them too.
    FUZZ_CHECK(outcome.serverWords.size() <= kMaxServerWords);
    for (char c : outcome.serverWords) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
    const bool failedStep = outcome.notice == MailNotice::RefusedForNow || outcome.notice == MailNotice::CheckFailed ||
                            outcome.notice == MailNotice::UsernameRefused ||
                            outcome.notice == MailNotice::PasswordRefused;
    if (failedStep) {
        for (bool secure : {false, true}) {
            const std::string words = pop3_failure_words(outcome, secure);
            FUZZ_CHECK(!words.empty() && words.size() < 1024);
            FUZZ_CHECK(words.find_first_of("\r\n") == std::string::npos);
            if (secure) FUZZ_CHECK(words.rfind(kWantsTlsWords, 0) != 0);  // our words, not the server's
        }
    } else {
        FUZZ_CHECK(outcome.serverWords.empty() && outcome.failureWords.empty());
    }
    // An answer that is not POP3, a refused step and an unreadable count end
    // the check as a failure; a refused count is forgotten, any other kept.
    if (status == Pop3Status::Unknown) FUZZ_CHECK(outcome.finished && outcome.notice == MailNotice::CheckFailed);
    const bool forNow = status == Pop3Status::Negative && refused_for_now(pop3_response_code(reply));
    if (outcome.notice == MailNotice::RefusedForNow) FUZZ_CHECK(outcome.lastCount == lastCount);
    switch (step) {
    case Pop3Step::AwaitGreeting:
        FUZZ_CHECK(outcome.finished != positive);
        FUZZ_CHECK(outcome.command == (positive ? "USER " + kUsername + "\r\n" : std::string()));
        if (!positive) FUZZ_CHECK(outcome.notice == MailNotice::CheckFailed && outcome.lastCount == lastCount);
        break;
    case Pop3Step::UserSent:
        if (positive)
            FUZZ_CHECK(outcome.command == "PASS " + kPassword + "\r\n");
        else if (status == Pop3Status::Unknown)
            FUZZ_CHECK(outcome.lastCount == lastCount);
        else if (forNow)
            FUZZ_CHECK(outcome.finished && outcome.notice == MailNotice::RefusedForNow);
        else
            FUZZ_CHECK(outcome.finished && outcome.notice == MailNotice::UsernameRefused && outcome.lastCount == 0);
        break;
    case Pop3Step::PassSent:
        if (positive)
            FUZZ_CHECK(outcome.command == "STAT\r\n");
        else if (status == Pop3Status::Unknown)
            FUZZ_CHECK(outcome.lastCount == lastCount);
        else if (forNow)
            FUZZ_CHECK(outcome.finished && outcome.notice == MailNotice::RefusedForNow);
        else
            FUZZ_CHECK(outcome.finished && outcome.notice == MailNotice::PasswordRefused && outcome.lastCount == 0);
        break;
    case Pop3Step::StatSent:
        FUZZ_CHECK(outcome.finished);
        if (outcome.notice == MailNotice::NewMail) FUZZ_CHECK(outcome.lastCount != 0 && outcome.lastCount != lastCount);
        if (outcome.notice == MailNotice::MailboxEmpty) FUZZ_CHECK(outcome.lastCount == 0 && lastCount != 0);
        if (status == Pop3Status::Negative)
            FUZZ_CHECK(outcome.lastCount == 0 && outcome.notice == MailNotice::CheckFailed);
        if (status == Pop3Status::Unknown) FUZZ_CHECK(outcome.lastCount == lastCount);
        if (positive && !stat_message_count(reply))
            FUZZ_CHECK(outcome.lastCount == lastCount && outcome.notice == MailNotice::CheckFailed);
        if (const std::optional<int> count = stat_message_count(reply)) FUZZ_CHECK(*count >= 0);
        break;
    case Pop3Step::CapaSent:
    case Pop3Step::CapaListing:
    case Pop3Step::StlsSent:
    case Pop3Step::TlsStarting:
    case Pop3Step::SecureCapaSent:
    case Pop3Step::SecureCapaListing:
        // The STARTTLS steps: a plain account never reaches them.
        FUZZ_CHECK(!"a plain check in a STARTTLS step");
        break;
    case Pop3Step::BearerCapaSent:
    case Pop3Step::BearerCapaListing:
    case Pop3Step::AuthSent:
    case Pop3Step::TokenSent:
    case Pop3Step::ErrorAnswered: FUZZ_CHECK(!"a password account's dialogue reached a sign-in step of OAuth"); break;
    }
}

// The texts the worker builds for a notice; each must fit its 1024-byte form.
void build_notice_texts(MailNotice notice, int count, const std::string& serverWords) {
    std::string text;
    switch (notice) {
    case MailNotice::NewMail:
        FUZZ_CHECK(entry_text(kDisplay, count).size() < 1024);
        text = new_mail_alert_text(kDisplay, count);
        break;
    case MailNotice::MailboxEmpty: FUZZ_CHECK(entry_text(kDisplay, 0).size() < 1024); return;
    case MailNotice::UsernameRefused:
    case MailNotice::PasswordRefused: text = login_failure_text(kDisplay, notice == MailNotice::PasswordRefused); break;
    case MailNotice::RefusedForNow: FUZZ_CHECK(refused_for_now_words(serverWords).size() < 1024); return;
    case MailNotice::SecureRefused: FUZZ_CHECK(!"a plain check refused STARTTLS"); return;
    case MailNotice::SignInFailed:
    case MailNotice::TokenRefused: FUZZ_CHECK(!"a password account's dialogue told an OAuth outcome"); return;
    case MailNotice::CheckFailed:
    case MailNotice::None: return;
    }
    FUZZ_CHECK(text.size() < 1024);
    FUZZ_CHECK(escape_alert_markup(text).find('<') == std::string::npos);
}

// An OAuth 2.0 account's dialogue over the same lines: the token leaves
// only after the server's "+" to AUTH, in one line; the count only after a
// positive answer to it; nothing is sent after the check has finished.
void run_bearer_dialogue(std::string_view stream) {
    const std::string kToken = "ya29.token";
    const Pop3BearerAccount account{kUsername, kToken, true};
    Pop3Bearer sasl;
    Pop3Step step = Pop3Step::AwaitGreeting;
    int lastCount = 0;
    while (!stream.empty()) {
        const std::size_t end = stream.find('\n');
        if (end == std::string_view::npos || end + 1 >= static_cast<std::size_t>(kMaxReplyLine)) return;
        const std::string_view reply = stream.substr(0, end + 1);
        stream.remove_prefix(end + 1);
        const Pop3Outcome outcome = pop3_bearer_reply_outcome(step, sasl, reply, account, lastCount);
        if (!outcome.command.empty()) {
            const std::string_view command = outcome.command;
            FUZZ_CHECK(command.size() >= 2 && command.substr(command.size() - 2) == "\r\n");
            FUZZ_CHECK(command.find_first_of("\r\n") == command.size() - 2);
        }
        FUZZ_CHECK(outcome.carriesSecret == (step == Pop3Step::AuthSent && !outcome.finished));
        if (outcome.carriesSecret) FUZZ_CHECK(reply[0] == '+' && reply.substr(0, 3) != "+OK");
        if (outcome.finished) {
            FUZZ_CHECK(outcome.command.empty());
            if (outcome.notice == MailNotice::SignInFailed || outcome.notice == MailNotice::TokenRefused)
                FUZZ_CHECK(!outcome.failureWords.empty() && outcome.failureWords.size() < 1024);
            if (outcome.notice == MailNotice::NewMail || outcome.notice == MailNotice::MailboxEmpty)
                FUZZ_CHECK(step == Pop3Step::StatSent);
            step = Pop3Step::AwaitGreeting;
        } else {
            step = outcome.nextStep;
        }
        lastCount = outcome.lastCount;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Pop3Reader reader;
    reader.username = kUsername;
    reader.password = kPassword;
    reader.judged = [](std::string_view reply, Pop3Step step, int lastCount, const Pop3Outcome& outcome) {
        check_outcome(step, reply, lastCount, outcome);
        build_notice_texts(outcome.notice, outcome.lastCount, outcome.serverWords);
    };
    // The words' decoding: one byte of Windows-1252 for each character, so
    // never longer than the UTF-8 it came from.
    const std::string_view input = input_text(data, size);
    if (const std::optional<std::string> converted = utf8_to_windows_1252(input))
        FUZZ_CHECK(converted->size() <= input.size());
    for (std::string_view piece : split_at_cuts(input)) {
        // An empty receive is the server closing: the check ends unstamped.
        if (piece.empty()) {
            reader.closed();
            continue;
        }
        while (!piece.empty()) reader.readable(piece);
    }
    std::string whole;
    for (std::string_view piece : split_at_cuts(input_text(data, size))) whole += piece;
    run_bearer_dialogue(whole);
    return 0;
}
