// The mail checker's pure rules: the reply rules of a check, the texts it
// shows, the account lookup and the pop3.ini value codecs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

#include "frame/host/host_abi.h"
#include "frame/text/text_routines.h"
#include "pop3/accounts/account_edit.h"
#include "pop3/accounts/mail_account.h"
#include "pop3/accounts/mail_values.h"
#include "pop3/prefs/account_fields.h"
#include "pop3/protocol/pop3_dialogue.h"
#include "pop3/shown/mail_texts.h"

namespace {

// One row of the reply table: a step, the server's reply and the remembered count, then what must
// follow. An empty command means that nothing is sent, and newCount is the count to remember
// afterwards. Rows that finish carry AwaitGreeting as their next step, ready for another check.
struct ReplyCase {
    Pop3Step step;
    std::string reply;
    int lastCount;
    std::string command;
    Pop3Step nextStep;
    bool finished;
    int newCount;
    MailNotice notice;
};

// The remembered count decides what is told. A count above zero that differs from it is new mail,
// even 3 after 5; the same count is silent; 0 is told as an empty mailbox only if there was mail
// before. A refused login resets the count to 0, while an answer that can't be read leaves it
// alone, so a garbled reply does not cause a second alert for the same mail.
TEST(Pop3Dialogue, EachReplyLeadsToItsAction) {
    const ReplyCase cases[] = {
        // The greeting: a positive one is answered with USER and CR LF.
        {Pop3Step::AwaitGreeting, "+OK ready\r\n", 0, "USER ann\r\n", Pop3Step::UserSent, false, 0, MailNotice::None},
        {Pop3Step::AwaitGreeting, "+OK ready\n", 0, "USER ann\r\n", Pop3Step::UserSent, false, 0, MailNotice::None},
        // A negative greeting, or one that is not POP3, ends the check at once.
        {Pop3Step::AwaitGreeting, "-ERR busy\r\n", 4, "", Pop3Step::AwaitGreeting, true, 4, MailNotice::CheckFailed},
        {Pop3Step::AwaitGreeting, "", 0, "", Pop3Step::AwaitGreeting, true, 0, MailNotice::CheckFailed},
        {Pop3Step::UserSent, "+OK\r\n", 2, "PASS s3cret\r\n", Pop3Step::PassSent, false, 2, MailNotice::None},
        {Pop3Step::UserSent, "-ERR who?\r\n", 2, "", Pop3Step::AwaitGreeting, true, 0, MailNotice::UsernameRefused},
        {Pop3Step::PassSent, "+OK logged in\r\n", 2, "STAT\r\n", Pop3Step::StatSent, false, 2, MailNotice::None},
        {Pop3Step::PassSent, "-ERR [AUTH] failed\r\n", 2, "", Pop3Step::AwaitGreeting, true, 0,
         MailNotice::PasswordRefused},
        // STAT: the count right after "+OK" and its blanks decides.
        {Pop3Step::StatSent, "+OK 3 900\r\n", 0, "", Pop3Step::AwaitGreeting, true, 3, MailNotice::NewMail},
        {Pop3Step::StatSent, "+OK 3 900\r\n", 3, "", Pop3Step::AwaitGreeting, true, 3, MailNotice::None},
        {Pop3Step::StatSent, "+OK 3 900\r\n", 5, "", Pop3Step::AwaitGreeting, true, 3, MailNotice::NewMail},
        {Pop3Step::StatSent, "+OK 0 0\r\n", 3, "", Pop3Step::AwaitGreeting, true, 0, MailNotice::MailboxEmpty},
        {Pop3Step::StatSent, "+OK 0 0\r\n", 0, "", Pop3Step::AwaitGreeting, true, 0, MailNotice::None},
        {Pop3Step::StatSent, "+OK\r\n", 7, "", Pop3Step::AwaitGreeting, true, 7, MailNotice::CheckFailed},
        {Pop3Step::StatSent, "+OK  \t12 0\r\n", 0, "", Pop3Step::AwaitGreeting, true, 12, MailNotice::NewMail},
        {Pop3Step::StatSent, "+OK\t4 80\r\n", 0, "", Pop3Step::AwaitGreeting, true, 4, MailNotice::NewMail},
        // Not a count: the count stays, the check failed. A refused STAT
        // forgets it, so the next count with mail is new mail again.
        {Pop3Step::StatSent, "+OK -5 0\r\n", 2, "", Pop3Step::AwaitGreeting, true, 2, MailNotice::CheckFailed},
        {Pop3Step::StatSent, "+OK many\r\n", 2, "", Pop3Step::AwaitGreeting, true, 2, MailNotice::CheckFailed},
        {Pop3Step::StatSent, "-ERR no\r\n", 7, "", Pop3Step::AwaitGreeting, true, 0, MailNotice::CheckFailed},
        // Status indicators in upper case only, as RFC 1939 writes them.
        {Pop3Step::StatSent, "+ok 4 40\r\n", 2, "", Pop3Step::AwaitGreeting, true, 2, MailNotice::CheckFailed},
        {Pop3Step::UserSent, "+Ok\r\n", 2, "", Pop3Step::AwaitGreeting, true, 2, MailNotice::CheckFailed},
        {Pop3Step::PassSent, "-err no\r\n", 2, "", Pop3Step::AwaitGreeting, true, 2, MailNotice::CheckFailed},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE("step " + std::to_string(static_cast<int>(c.step)) + " reply " + c.reply);
        // No session is passed, which is the plain dialogue: the greeting leads straight to USER.
        // Each row is judged by itself, since the outcome depends on the arguments alone.
        const Pop3Outcome out = pop3_reply_outcome(c.step, c.reply, "ann", "s3cret", c.lastCount);
        EXPECT_EQ(out.command, c.command);
        EXPECT_EQ(out.nextStep, c.nextStep);
        EXPECT_EQ(out.finished, c.finished);
        EXPECT_EQ(out.lastCount, c.newCount);
        EXPECT_EQ(out.notice, c.notice);
    }
}

// A STARTTLS account's check as the server's lines and what each leads to:
// "<tls>" is the handshake standing. Nothing of the login goes before it.
TEST(Pop3Dialogue, StartTlsIsRequiredNeverOpportunistic) {
    // One line from the server and what it must lead to. The defaults describe a check that goes
    // on, so only an ending line names a notice and the words that explain it.
    struct Line {
        std::string server;
        std::string command;
        Pop3Step next;
        MailNotice notice = MailNotice::None;  // at the end: why it finished
        std::string words = "";
        bool startTls = false;
    };
    // A whole conversation, played in order over one session. believed is compared with the
    // session's capabilities once the last line has been played.
    struct Script {
        const char* name;
        std::vector<Line> lines;
        std::vector<std::string> believed;  // the capabilities held at the end
    };
    // A refused CAPA and a list without STLS end in the same words, as the user can do nothing
    // different about them.
    const std::string noStls = "the server does not offer STARTTLS";
    // The capabilities are kept as the first word of each line, spelled as sent. Those heard
    // before the handshake came over an open connection, so they must be gone after it: the first
    // script ends with USER and SASL from the second list and without TOP or STLS. STLS has to be
    // the whole first word in either case, so neither "STLSX" nor "X-STLS STLS" offers it.
    const Script scripts[] = {
        {"offered: CAPA, STLS, the handshake, CAPA again, then the login",
         {{"+OK Dovecot ready.\r\n", "CAPA\r\n", Pop3Step::CapaSent},
          {"+OK\r\n", "", Pop3Step::CapaListing},
          {"CAPA\r\n", "", Pop3Step::CapaListing},
          {"TOP\r\n", "", Pop3Step::CapaListing},
          {"STLS\r\n", "", Pop3Step::CapaListing},
          {"SASL PLAIN\r\n", "", Pop3Step::CapaListing},
          {".\r\n", "STLS\r\n", Pop3Step::StlsSent},
          {"+OK Begin TLS negotiation now.\r\n", "", Pop3Step::TlsStarting, MailNotice::None, "", true},
          {"<tls>", "CAPA\r\n", Pop3Step::SecureCapaSent},
          {"+OK\r\n", "", Pop3Step::SecureCapaListing},
          {"USER\r\n", "", Pop3Step::SecureCapaListing},
          {"SASL PLAIN LOGIN\r\n", "", Pop3Step::SecureCapaListing},
          {".\r\n", "USER ann\r\n", Pop3Step::UserSent},
          {"+OK\r\n", "PASS s3cret\r\n", Pop3Step::PassSent}},
         {"USER", "SASL"}},
        {"stls in lower case and bare line feeds",
         {{"+OK\n", "CAPA\r\n", Pop3Step::CapaSent},
          {"+OK list\n", "", Pop3Step::CapaListing},
          {"stls\n", "", Pop3Step::CapaListing},
          {".\n", "STLS\r\n", Pop3Step::StlsSent}},
         {"stls"}},
        {"not listed: nothing of the login",
         {{"+OK\r\n", "CAPA\r\n", Pop3Step::CapaSent},
          {"+OK\r\n", "", Pop3Step::CapaListing},
          {"USER\r\n", "", Pop3Step::CapaListing},
          {"STLSX\r\n", "", Pop3Step::CapaListing},
          {"X-STLS STLS\r\n", "", Pop3Step::CapaListing},
          {".\r\n", "", Pop3Step::AwaitGreeting, MailNotice::SecureRefused, noStls}},
         {"USER", "STLSX", "X-STLS"}},
        {"no CAPA at all",
         {{"+OK\r\n", "CAPA\r\n", Pop3Step::CapaSent},
          {"-ERR unknown command\r\n", "", Pop3Step::AwaitGreeting, MailNotice::SecureRefused, noStls}},
         {}},
        {"STLS refused, the server's words told",
         {{"+OK\r\n", "CAPA\r\n", Pop3Step::CapaSent},
          {"+OK\r\n", "", Pop3Step::CapaListing},
          {"STLS\r\n", "", Pop3Step::CapaListing},
          {".\r\n", "STLS\r\n", Pop3Step::StlsSent},
          {"-ERR [SYS/TEMP] TLS not\x01 ready\r\n", "", Pop3Step::AwaitGreeting, MailNotice::SecureRefused,
           "the server refused STARTTLS: TLS not  ready"}},
         {"STLS"}},
        {"STLS refused without words",
         {{"+OK\r\n", "CAPA\r\n", Pop3Step::CapaSent},
          {"+OK\r\n", "", Pop3Step::CapaListing},
          {"STLS\r\n", "", Pop3Step::CapaListing},
          {".\r\n", "STLS\r\n", Pop3Step::StlsSent},
          {"-ERR\r\n", "", Pop3Step::AwaitGreeting, MailNotice::SecureRefused, "the server refused STARTTLS"}},
         {"STLS"}},
        {"a line while the handshake should run",
         {{"+OK\r\n", "CAPA\r\n", Pop3Step::CapaSent},
          {"+OK\r\n", "", Pop3Step::CapaListing},
          {"STLS\r\n", "", Pop3Step::CapaListing},
          {".\r\n", "STLS\r\n", Pop3Step::StlsSent},
          {"+OK\r\n", "", Pop3Step::TlsStarting, MailNotice::None, "", true},
          {"+OK injected\r\n", "", Pop3Step::AwaitGreeting, MailNotice::SecureRefused,
           "the server sent data before the TLS handshake began"}},
         {"STLS"}},
        {"CAPA refused under TLS: the login goes on, believing nothing",
         {{"+OK\r\n", "CAPA\r\n", Pop3Step::CapaSent},
          {"+OK\r\n", "", Pop3Step::CapaListing},
          {"STLS\r\n", "", Pop3Step::CapaListing},
          {".\r\n", "STLS\r\n", Pop3Step::StlsSent},
          {"+OK\r\n", "", Pop3Step::TlsStarting, MailNotice::None, "", true},
          {"<tls>", "CAPA\r\n", Pop3Step::SecureCapaSent},
          {"-ERR\r\n", "USER ann\r\n", Pop3Step::UserSent}},
         {}},
    };
    for (const Script& script : scripts) {
        SCOPED_TRACE(script.name);
        Pop3Session session;
        // Set before the greeting, this makes the answer CAPA instead of USER. The session lives
        // through all of a script's lines, because the capability list is gathered over several
        // calls.
        session.startTls = true;
        Pop3Step step = Pop3Step::AwaitGreeting;
        for (const Line& line : script.lines) {
            SCOPED_TRACE(line.server);
            // The handshake's end is no reply from the server, so it has a call of its own. It
            // moves TlsStarting on to the second CAPA; a real line at that step ends the check,
            // because data before the handshake did not come through TLS.
            const Pop3Outcome out = line.server == "<tls>"
                                        ? pop3_tls_ready(step, session, 4)
                                        : pop3_reply_outcome(step, line.server, "ann", "s3cret", 4, session);
            EXPECT_EQ(out.command, line.command);
            EXPECT_EQ(out.startTls, line.startTls);
            EXPECT_EQ(out.notice, line.notice);
            EXPECT_EQ(out.serverWords, line.words);
            // The remembered 4 must come out of every line unchanged. A connection that could not
            // be secured says nothing about the mailbox, and a lost count would announce old mail
            // as new at the next check.
            EXPECT_EQ(out.lastCount, 4) << "STARTTLS's end keeps the count";
            // Ending and giving a reason belong together here: a script's line finishes exactly
            // when it names a notice.
            EXPECT_EQ(out.finished, line.notice != MailNotice::None);
            // A finished outcome is mapped to AwaitGreeting by the test itself, so the nextStep of
            // a finished outcome is not checked in these scripts.
            step = out.finished ? Pop3Step::AwaitGreeting : out.nextStep;
            EXPECT_EQ(step, line.next);
        }
        EXPECT_EQ(session.capabilities, script.believed);
    }
    // QUIT ends a greeted dialogue, never one whose handshake runs.
    EXPECT_TRUE(pop3_quit_on_close(Pop3Step::StlsSent));
    // At this step the connection carries the handshake's bytes, and a plain QUIT line would land
    // among them.
    EXPECT_FALSE(pop3_quit_on_close(Pop3Step::TlsStarting));
    // The handshake's end asks nothing outside STARTTLS.
    Pop3Session plain;
    EXPECT_EQ(pop3_tls_ready(Pop3Step::UserSent, plain, 0).command, "");
    // A plain account's greeting is answered with USER, as it always was.
    EXPECT_EQ(pop3_reply_outcome(Pop3Step::AwaitGreeting, "+OK\r\n", "ann", "s3cret", 0, plain).command,
              "USER ann\r\n");
    // An endless CAPA list is kept to its bound.
    Pop3Session flooded;
    // Every line names a new capability, X0 to X999, so the list can't stay short by dropping
    // duplicates. The check below needs kMaxCapabilities to be no more than 1000.
    for (int i = 0; i < 1000; ++i)
        pop3_reply_outcome(Pop3Step::CapaListing, "X" + std::to_string(i) + "\r\n", "ann", "s3cret", 0, flooded);
    EXPECT_EQ(flooded.capabilities.size(), kMaxCapabilities);
}

// The code in brackets decides between two kinds of refusal. IN-USE, LOGIN-DELAY and SYS/TEMP may
// pass by themselves, so the count stays at 5 and the login is not called wrong. Any other code,
// or none, is a wrong login and sets the count to 0. Codes match in any case and as a whole:
// "IN-USEX" is another code, while "sys/temp/quota" still belongs to SYS/TEMP.
TEST(Pop3Dialogue, ResponseCodesTellARefusalForNowFromAWrongLogin) {
    struct Case {
        Pop3Step step;
        const char* reply;
        Pop3Code code;
        MailNotice notice;
        int newCount;  // with 5 remembered: a refusal for now keeps it
        // What is left after the status and the code, with control characters turned into blanks
        // and the ends trimmed. In the row with \x01\x7f, two replaced bytes and one real blank
        // give "a   b". A bracket that is never closed is no code, so it stays in the words.
        const char* words;
    };
    const Case cases[] = {
        {Pop3Step::PassSent, "-ERR [IN-USE] Internal login failure. Refer to server log for more information.\r\n",
         Pop3Code::InUse, MailNotice::RefusedForNow, 5,
         "Internal login failure. Refer to server log for more information."},
        {Pop3Step::UserSent, "-ERR [IN-USE] mailbox locked\r\n", Pop3Code::InUse, MailNotice::RefusedForNow, 5,
         "mailbox locked"},
        {Pop3Step::PassSent, "-ERR [LOGIN-DELAY] wait 10 minutes\r\n", Pop3Code::LoginDelay, MailNotice::RefusedForNow,
         5, "wait 10 minutes"},
        {Pop3Step::PassSent, "-ERR [SYS/TEMP] disk full\n", Pop3Code::SysTemp, MailNotice::RefusedForNow, 5,
         "disk full"},
        {Pop3Step::PassSent, "-ERR [sys/temp/quota] later\r\n", Pop3Code::SysTemp, MailNotice::RefusedForNow, 5,
         "later"},
        {Pop3Step::PassSent, "-ERR [IN-USE]\r\n", Pop3Code::InUse, MailNotice::RefusedForNow, 5, ""},
        {Pop3Step::PassSent, "-ERR\t[IN-USE] a\x01\x7f b \r\n", Pop3Code::InUse, MailNotice::RefusedForNow, 5, "a   b"},
        // Today's behaviour: the login-failure alert, the count forgotten.
        {Pop3Step::PassSent, "-ERR [SYS/PERM] account disabled\r\n", Pop3Code::SysPerm, MailNotice::PasswordRefused, 0,
         "account disabled"},
        {Pop3Step::PassSent, "-ERR [AUTH] wrong\r\n", Pop3Code::Auth, MailNotice::PasswordRefused, 0, "wrong"},
        {Pop3Step::PassSent, "-ERR wrong\r\n", Pop3Code::None, MailNotice::PasswordRefused, 0, "wrong"},
        {Pop3Step::PassSent, "-ERR [IN-USEX] no\r\n", Pop3Code::Other, MailNotice::PasswordRefused, 0, "no"},
        {Pop3Step::PassSent, "-ERR [IN-USE no end\r\n", Pop3Code::None, MailNotice::PasswordRefused, 0,
         "[IN-USE no end"},
        // Not a POP3 status at all: an answer the plug-in cannot use.
        {Pop3Step::PassSent, "- [IN-USE] not -ERR\r\n", Pop3Code::None, MailNotice::CheckFailed, 5,
         "- [IN-USE] not -ERR"},
        {Pop3Step::UserSent, "-ERR [AUTH] who?\r\n", Pop3Code::Auth, MailNotice::UsernameRefused, 0, "who?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        // The code is read once by itself and once through the whole outcome, so that a failure
        // shows whether the reading or the decision is wrong.
        EXPECT_EQ(pop3_response_code(c.reply), c.code);
        const Pop3Outcome out = pop3_reply_outcome(c.step, c.reply, "ann", "s3cret", 5);
        EXPECT_TRUE(out.finished);
        EXPECT_EQ(out.command, "");
        EXPECT_EQ(out.notice, c.notice);
        EXPECT_EQ(out.lastCount, c.newCount);
        EXPECT_EQ(out.serverWords, c.words);
    }
    // The colon belongs to the server's words and goes when there are none.
    EXPECT_EQ(refused_for_now_words("mailbox locked"), "the server refused the login for now: mailbox locked");
    EXPECT_EQ(refused_for_now_words(""), "the server refused the login for now");
    // A server's endless words are cut for the tooltip.
    EXPECT_EQ(pop3_reply_words("-ERR [IN-USE] " + std::string(5000, 'w')).size(), kMaxServerWords);
}

// The same refusal can need two explanations. If the server's words ask for encryption and the
// connection is plain, the text begins with kWantsTlsWords, because the remedy is a setting and
// not another password. Over TLS that advice would mislead, so the refused step is named instead.
TEST(Pop3Dialogue, EveryRefusalIsToldWithTheServersWords) {
    struct Case {
        Pop3Step step;
        std::string reply;
        std::string plain;   // the words told over a plain connection
        std::string secure;  // over TLS
    };
    const std::string tls = kWantsTlsWords;
    const std::string dovecot = "Plaintext authentication disallowed on non-secure (SSL/TLS) connections.";
    // IMAP is recognised by "* OK" or "* PREAUTH" as whole words, so "* OKAY" is merely not POP3.
    // An answer that can't be used is quoted whole, status included, while a proper refusal gives
    // only the words after its status and code.
    const Case cases[] = {
        {Pop3Step::AwaitGreeting, "-ERR too many connections\r\n",
         "the server refused the connection: too many connections",
         "the server refused the connection: too many connections"},
        {Pop3Step::AwaitGreeting, "-ERR\r\n", "the server refused the connection", "the server refused the connection"},
        {Pop3Step::AwaitGreeting, "* OK [CAPABILITY IMAP4rev1] Dovecot ready.\r\n",
         "the server does not speak POP3 (it looks like IMAP)", "the server does not speak POP3 (it looks like IMAP)"},
        {Pop3Step::AwaitGreeting, "* PREAUTH hello\r\n", "the server does not speak POP3 (it looks like IMAP)",
         "the server does not speak POP3 (it looks like IMAP)"},
        {Pop3Step::AwaitGreeting, "SSH-2.0-OpenSSH_9.2\r\n", "the server does not speak POP3",
         "the server does not speak POP3"},
        {Pop3Step::AwaitGreeting, "* OKAY\r\n", "the server does not speak POP3", "the server does not speak POP3"},
        {Pop3Step::UserSent, "-ERR " + dovecot + "\r\n", tls + ": " + dovecot,
         "the server refused the user name: " + dovecot},
        {Pop3Step::UserSent, "-ERR no such user\r\n", "the server refused the user name: no such user",
         "the server refused the user name: no such user"},
        {Pop3Step::PassSent, "-ERR [AUTH] Authentication failed.\r\n",
         "the server refused the password: Authentication failed.",
         "the server refused the password: Authentication failed."},
        {Pop3Step::PassSent, "-ERR [AUTH] TLS required\r\n", tls + ": TLS required",
         "the server refused the password: TLS required"},
        {Pop3Step::PassSent, "-ERR [SYS/PERM] Account disabled\r\n",
         "the server refused the password: Account disabled", "the server refused the password: Account disabled"},
        {Pop3Step::PassSent, "-ERR [IN-USE] locked\r\n", "the server refused the login for now: locked",
         "the server refused the login for now: locked"},
        {Pop3Step::StatSent, "-ERR [SYS/TEMP] mailbox busy\r\n",
         "the server refused to count the mailbox: mailbox busy",
         "the server refused to count the mailbox: mailbox busy"},
        {Pop3Step::StatSent, "+ok 4 40\r\n", "the server gave an answer the plug-in cannot use: +ok 4 40",
         "the server gave an answer the plug-in cannot use: +ok 4 40"},
        {Pop3Step::StatSent, "+OK\r\n", "the server's count could not be read: +OK",
         "the server's count could not be read: +OK"},
        {Pop3Step::StatSent, "+OK -3 0\r\n", "the server's count could not be read: +OK -3 0",
         "the server's count could not be read: +OK -3 0"},
        // UTF-8 words in the host's code page.
        {Pop3Step::PassSent, "-ERR [SYS/PERM] Bitte sp\xC3\xA4ter \xE2\x82\xAC \xE2\x9C\x93\r\n",
         "the server refused the password: Bitte sp\xE4ter \x80 ?",
         "the server refused the password: Bitte sp\xE4ter \x80 ?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        const Pop3Outcome out = pop3_reply_outcome(c.step, c.reply, "ann", "s3cret", 5);
        EXPECT_TRUE(out.finished);
        // Only this call learns whether the connection was secure; the outcome itself is the same
        // for both texts.
        EXPECT_EQ(pop3_failure_words(out, false), c.plain);
        EXPECT_EQ(pop3_failure_words(out, true), c.secure);
    }
}

TEST(ServerWords, Utf8InTheHostsCodePageOtherBytesAsTheyCame) {
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"plain ASCII", "plain ASCII"},
        {"sp\xC3\xA4ter", "sp\xE4ter"},                                                        // U+00E4
        {"\xE2\x82\xAC 5 \xE2\x80\x94 \xE2\x80\x9Cok\xE2\x80\x9D", "\x80 5 \x97 \x93ok\x94"},  // euro, dash, quotes
        {"\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80", "?? ?"},                                 // none in Windows-1252
        {"\xC2\x81", "?"},                           // U+0081: the code page lacks it
        {"sp\xE4ter", "sp\xE4ter"},                  // Latin-1 bytes: not UTF-8, kept
        {"\xC3\xA4 and \xE4", "\xC3\xA4 and \xE4"},  // one stray byte: all kept as bytes
        {"\xC0\xAF", "\xC0\xAF"},                    // overlong
        {"\xED\xA0\x80", "\xED\xA0\x80"},            // a surrogate
        {"\xE2\x82", "\xE2\x82"},                    // cut short
        {"a\tb\x01"
         "c\r\nsecond line",
         "a b c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(printable_words(c.text), c.shown);
    }
    // A character is one byte of the code page: the bound still holds.
    std::string many;
    // The 300 characters take 600 bytes on arrival. The cut has to be made after conversion; made
    // before, only half as many characters would be left. The expected text holds as long as
    // kMaxServerWords is no more than 300.
    for (int i = 0; i < 300; ++i) many += "\xC3\xA4";
    EXPECT_EQ(printable_words(many), std::string(kMaxServerWords, '\xE4'));
}

// A hit puts the advice to use TLS in front of the refusal on a plain connection, so a false one
// would send the user to the wrong setting. The word has to stand by itself: "tlsx" does not
// count, nor do "required" or a web address beginning with https.
TEST(ServerWords, WordsThatAskForASecureConnection) {
    const struct {
        const char* words;
        bool asks;
    } cases[] = {
        {"Plaintext authentication disallowed on non-secure (SSL/TLS) connections.", true},
        {"Plaintext authentication not allowed without SSL/TLS", true},
        {"TLS required", true},
        {"Must issue a STARTTLS command first", true},
        {"Please use an encrypted connection (unencrypted logins refused)", true},
        {"login on insecure channel refused", true},
        {"Authentication failed.", false},
        {"Account disabled", false},
        {"Web login required: https://mail.example/", false},
        {"Bottles, not tlsx", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words);
        EXPECT_EQ(words_ask_for_security(c.words), c.asks);
    }
}

// The limit comes from the command line. "PASS " is 5 characters and CR LF 2, so with
// kMaxLoginText at 248 the line is 5 + 248 + 2 = 255. Raising the limit by itself would break the
// size check below.
TEST(Pop3Dialogue, LoginTextsFitACommandOfTheirLimitWhole) {
    const std::string longest(kMaxLoginText, 'p');
    EXPECT_TRUE(fits_login_command(longest));
    EXPECT_FALSE(fits_login_command(longest + "p"));
    // The longest PASS command is the longest line RFC 2449 allows, sent whole.
    const Pop3Outcome out = pop3_reply_outcome(Pop3Step::UserSent, "+OK\r\n", "ann", longest, 0);
    EXPECT_EQ(out.command, "PASS " + longest + "\r\n");
    EXPECT_EQ(out.command.size(), static_cast<std::size_t>(kMaxCommandLine));
    // The message names the field and its limit but not the text that was too long, which here is
    // a password.
    EXPECT_EQ(not_checked_text("Work", "password", WireFault::TooLong, kMaxLoginText),
              "Work: not checked: its password is longer than 248 characters.");
}

// An OAuth 2.0 account's check, reply by reply: what is written back, and
// how the check ends ("" while it goes on).
struct BearerExchange {
    const char* server;
    const char* written;
    MailNotice notice = MailNotice::None;
    const char* words = "";
    bool finished = false;
};

// Plays a script against pop3_bearer_reply_outcome. Two things pass from one call to the next: the
// step, taken from each outcome, and sasl, which the calls update with what they learn on the way.
// Both start fresh for each script.
void run_bearer_script(const char* name, bool secure, std::vector<BearerExchange> steps) {
    SCOPED_TRACE(name);
    const std::string token = "at1";
    const Pop3BearerAccount account{"ann", token, secure};
    Pop3Bearer sasl;
    Pop3Step step = Pop3Step::AwaitGreeting;
    for (const BearerExchange& exchange : steps) {
        SCOPED_TRACE(exchange.server);
        // The remembered count is 2, so "+OK 5 1200" at the end of the first script is new mail.
        const Pop3Outcome outcome = pop3_bearer_reply_outcome(step, sasl, exchange.server, account, 2);
        EXPECT_EQ(outcome.command, exchange.written);
        EXPECT_EQ(outcome.notice, exchange.notice);
        EXPECT_EQ(outcome.failureWords, exchange.words);
        EXPECT_EQ(outcome.finished, exchange.finished);
        // find giving 0 means "begins with". The two texts are the beginnings of the two first
        // responses that carry the token, so the mark must be set on those commands and on nothing
        // else, such as AUTH, STAT or the answer to an error challenge.
        EXPECT_EQ(outcome.carriesSecret,
                  outcome.command.find("dXNlcj1") == 0 || outcome.command.find("bixhPWFubiwB") == 0);
        // A finished exchange ends the script at once. Any lines after it would go unchecked, so
        // it has to be the last one.
        if (outcome.finished) return;
        step = outcome.nextStep;
    }
}

// The token waits for its turn: greeting, CAPA, the SASL line, AUTH with the mechanism's name, and
// only after a "+" challenge the token itself. A server that refuses the mechanism therefore
// doesn't get to see it.
TEST(Pop3Dialogue, AccessTokenSignInWithAuth) {
    // The names on the SASL line match in any case. XOAUTH2 is taken although OAUTHBEARER is
    // offered as well, and PLAIN is passed over, as it would need a password.
    run_bearer_script("XOAUTH2 from CAPA's SASL line, the token after the empty challenge", true,
                      {{"+OK ready\r\n", "CAPA\r\n"},
                       {"+OK Capability list follows\r\n", ""},
                       {"TOP\r\n", ""},
                       {"SASL PLAIN xoauth2 OAUTHBEARER\r\n", ""},
                       {".\r\n", "AUTH XOAUTH2\r\n"},
                       {"+ \r\n", "dXNlcj1hbm4BYXV0aD1CZWFyZXIgYXQxAQE=\r\n"},
                       {"+OK Logged in.\r\n", "STAT\r\n"},
                       {"+OK 5 1200\r\n", "", MailNotice::NewMail, "", true}});
    run_bearer_script("OAUTHBEARER where it is the only one; a bare + is a continuation", true,
                      {{"+OK ready\r\n", "CAPA\r\n"},
                       {"+OK\r\n", ""},
                       {"SASL OAUTHBEARER\r\n", ""},
                       {".\r\n", "AUTH OAUTHBEARER\r\n"},
                       {"+\r\n", "bixhPWFubiwBYXV0aD1CZWFyZXIgYXQxAQE=\r\n"},
                       {"+OK\r\n", "STAT\r\n"}});
    // A second challenge means that the token was refused, but the server still waits for a line
    // before its -ERR. The status from the challenge is therefore kept in sasl until then: "status
    // 401" and "Authentication failed." arrive in two replies and are told in one sentence.
    run_bearer_script("XOAUTH2's error challenge: an empty answer, then the -ERR in words", true,
                      {{"+OK ready\r\n", "CAPA\r\n"},
                       {"+OK\r\n", ""},
                       {"SASL XOAUTH2\r\n", ""},
                       {".\r\n", "AUTH XOAUTH2\r\n"},
                       {"+ \r\n", "dXNlcj1hbm4BYXV0aD1CZWFyZXIgYXQxAQE=\r\n"},
                       {"+ eyJzdGF0dXMiOiI0MDEiLCJzY2hlbWVzIjoiYmVhcmVyIn0=\r\n", "\r\n"},
                       {"-ERR [AUTH] Authentication failed.\r\n", "", MailNotice::TokenRefused,
                        "the server refused the access token (status 401): Authentication failed.", true}});
    run_bearer_script("OAUTHBEARER's error challenge is answered with 0x01", true,
                      {{"+OK\r\n", "CAPA\r\n"},
                       {"+OK\r\n", ""},
                       {"SASL OAUTHBEARER\r\n", ""},
                       {".\r\n", "AUTH OAUTHBEARER\r\n"},
                       {"+ \r\n", "bixhPWFubiwBYXV0aD1CZWFyZXIgYXQxAQE=\r\n"},
                       {"+ eyJzdGF0dXMiOiJpbnZhbGlkX3Rva2VuIiwic2NvcGUiOiJ4In0=\r\n", "AQ==\r\n"},
                       {"-ERR no\r\n", "", MailNotice::TokenRefused,
                        "the server refused the access token (status invalid_token): no", true}});
    // A refused CAPA does not end the check: XOAUTH2 is tried without a list. The code SYS/TEMP
    // then makes the refusal a passing one, so the token is not declared bad.
    run_bearer_script("a token refused for now keeps trying when next due", true,
                      {{"+OK\r\n", "CAPA\r\n"},
                       {"-ERR no CAPA\r\n", "AUTH XOAUTH2\r\n"},
                       {"+ \r\n", "dXNlcj1hbm4BYXV0aD1CZWFyZXIgYXQxAQE=\r\n"},
                       {"-ERR [SYS/TEMP] busy\r\n", "", MailNotice::RefusedForNow, "", true}});
    // Without a bearer mechanism the check ends before AUTH. It does not fall back to USER and
    // PASS, which an account of this kind has no password for.
    run_bearer_script("no bearer mechanism: nothing of the token is sent", true,
                      {{"+OK\r\n", "CAPA\r\n"},
                       {"+OK\r\n", ""},
                       {"SASL PLAIN LOGIN\r\n", ""},
                       {".\r\n", "", MailNotice::SignInFailed,
                        "the server offers no OAuth 2.0 sign-in (XOAUTH2 or OAUTHBEARER)", true}});
    run_bearer_script(
        "AUTH refused", true,
        {{"+OK\r\n", "CAPA\r\n"},
         {"+OK\r\n", ""},
         {"SASL XOAUTH2\r\n", ""},
         {".\r\n", "AUTH XOAUTH2\r\n"},
         {"-ERR Unsupported\r\n", "", MailNotice::SignInFailed, "the server refused AUTH XOAUTH2: Unsupported", true}});
    // "+OK" starts with the same sign as a challenge but is a final answer. If the two were
    // confused, the token would be sent to a server that has not asked for it.
    run_bearer_script(
        "+OK to AUTH is no place for a token", true,
        {{"+OK\r\n", "CAPA\r\n"},
         {"-ERR\r\n", "AUTH XOAUTH2\r\n"},
         {"+OK welcome\r\n", "", MailNotice::SignInFailed, "the server signed in without the access token", true}});
    // The check ends at the greeting, before CAPA, since no list of capabilities could make a
    // plain connection fit for a token.
    run_bearer_script(
        "a plain connection gets no token", false,
        {{"+OK\r\n", "", MailNotice::SignInFailed, "the server takes no access token over a plain connection", true}});
}

// account_settings_from gives either the settings or a refusal with its message. signIn 0 means a
// password, 1 Microsoft and 2 Google. With a provider chosen, the password field is neither
// required nor read, so even a text with a line break in it causes no refusal.
TEST(AccountFields, AProvidersSignInNeedsNoPasswordAndKeepsNone) {
    AccountFieldTexts texts;
    texts.address = "work@example.com";
    texts.username = "work@example.com";
    texts.serverName = "outlook.office365.com";
    texts.port = "993";
    texts.interval = "5";
    texts.protocol = 1;
    const auto password = account_settings_from(texts);
    // The kind is asserted first because std::get throws if the variant holds the other one.
    ASSERT_TRUE(std::holds_alternative<FieldRefusal>(password));
    EXPECT_STREQ(std::get<FieldRefusal>(password).message, "Please enter a password!");
    texts.signIn = 1;
    texts.password = "left\nover";  // a disabled field's text is not taken
    const auto microsoft = account_settings_from(texts);
    ASSERT_TRUE(std::holds_alternative<AccountSettings>(microsoft));
    EXPECT_EQ(std::get<AccountSettings>(microsoft).oauthProvider, 1);
    EXPECT_EQ(std::get<AccountSettings>(microsoft).password, "");

    // Starts as a password account that has a leftover grant. Storing the provider's settings must
    // clear both: the password ends up without a value, which is not the same as an empty one, and
    // the grant goes because the provider has changed.
    MailAccount account;
    account.password = "old";
    account.protectedRefresh = "AQAAANCMnd8B";
    store_account_settings(account, std::get<AccountSettings>(microsoft));
    EXPECT_FALSE(account.password);
    EXPECT_EQ(account_provider(account), OAuthProvider::Microsoft);
    EXPECT_EQ(account.protectedRefresh, "");  // a grant of no provider, or another's, is dropped
    account.protectedRefresh = "AQAAANCMnd8B";
    store_account_settings(account, std::get<AccountSettings>(microsoft));
    EXPECT_EQ(account.protectedRefresh, "AQAAANCMnd8B");  // the same provider keeps its grant
    // Settings that have just been stored compare as unchanged. Otherwise every press of OK would
    // look like a new login.
    EXPECT_FALSE(account_change(account, std::get<AccountSettings>(microsoft)).exchange);

    // The arguments are the provider and the protocol, where 0 is POP3 and 1 is IMAP. Microsoft's
    // IMAP server comes with port 993 and Google's POP3 server with 995. Provider 0, a password
    // account, has no server to suggest.
    EXPECT_EQ(provider_server(1, 1).serverName, "outlook.office365.com");
    EXPECT_EQ(provider_server(1, 1).port, 993);
    EXPECT_EQ(provider_server(2, 0).serverName, "pop.gmail.com");
    EXPECT_EQ(provider_server(2, 0).port, 995);
    EXPECT_EQ(provider_server(2, 1).serverName, "imap.gmail.com");
    EXPECT_EQ(provider_server(0, 1).serverName, "");
}

// account_change splits an edit in two: alias for the shown name, exchange for whatever alters the
// talk with the server, namely server, port, TLS, user name and password. The interval and the
// program belong to neither, so changing them does not make the account look like another mailbox.
TEST(AccountEdit, WhatAnEditChanges) {
    MailAccount account;
    account.address = "ann@work.test";
    account.serverName = "pop.work.test";
    account.port = "110";
    account.username = "ann";
    account.password = "s3cret";
    account.display = "Work";
    // Repeats the account field by field, so that each case differs from it only in what its edit
    // changes. The case "nothing" proves that the starting point is equal.
    AccountSettings same;
    same.address = account.address;
    same.alias = "Work";
    same.username = "ann";
    same.password = "s3cret";
    same.serverName = "pop.work.test";
    same.port = "110";
    same.interval = 300;
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*edit)(AccountSettings&);
        bool alias;
        bool exchange;
    };
    const Case cases[] = {
        {"nothing", [](AccountSettings&) {}, false, false},
        {"alias", [](AccountSettings& s) { s.alias = "Home"; }, true, false},
        {"interval and program", [](AccountSettings& s) { s.interval = 600, s.program = "mail.exe"; }, false, false},
        {"server", [](AccountSettings& s) { s.serverName = "other.test"; }, false, true},
        {"port", [](AccountSettings& s) { s.port = "995"; }, false, true},
        {"TLS", [](AccountSettings& s) { s.useTls = 1; }, false, true},
        {"user name", [](AccountSettings& s) { s.username = "bob"; }, false, true},
        {"password", [](AccountSettings& s) { s.password = "n3w"; }, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AccountSettings edited = same;
        c.edit(edited);
        const AccountChange change = account_change(account, edited);
        EXPECT_EQ(change.alias, c.alias);
        EXPECT_EQ(change.exchange, c.exchange);
    }
    // An account without a password (from a file) gets one: a change.
    MailAccount bare;
    // The settings hold an empty password and the account holds none at all. The two count as
    // different.
    EXPECT_TRUE(account_change(bare, AccountSettings{}).exchange);
    AccountSettings edited = same;
    // An empty program is stored as no value, so later code can ask whether there is one. After
    // storing, the comparison must find nothing left to change, which ties store_account_settings
    // to account_change.
    edited.program = "";
    edited.useTls = 1;
    store_account_settings(account, edited);
    EXPECT_FALSE(account.program.has_value());
    EXPECT_EQ(account.useTls.load(), 1);
    EXPECT_FALSE(account_change(account, edited).exchange);
}

// The count is the run of digits after "+OK" and at least one blank or tab. A sign is refused,
// even in "-0", and so is a digit on the next line; what follows the digits is ignored. A number
// too large stops at 2147483647 instead of wrapping round. The two strings with a stated length
// hold a zero byte: before the number it prevents a count, after it the 5 still stands.
TEST(Pop3Dialogue, StatCountVariants) {
    const struct {
        std::string reply;
        std::optional<int> count;
    } cases[] = {
        {"+OK 3 900\r\n", 3},
        {"+OK 3\r\n", 3},
        {"+OK 3", 3},
        {"+OK\t3 900\r\n", 3},
        {"+OK \t \t17 0\r\n", 17},
        {"+OK 0 0\r\n", 0},
        {"+OK 007 1\r\n", 7},
        {"+OK 12messages\r\n", 12},
        {"+OK 99999999999999999999 1\r\n", 2147483647},
        {"+OK -5 0\r\n", std::nullopt},
        {"+OK -0 0\r\n", std::nullopt},
        {"+OK +8\r\n", std::nullopt},
        {"+OK\r\n", std::nullopt},
        {"+OK", std::nullopt},
        {"+OK \r\n", std::nullopt},
        {"+OK x 3\r\n", std::nullopt},
        {"+OK\v3\r\n", std::nullopt},
        {"+OK\r\n3\r\n", std::nullopt},
        {"+ 3 900\r\n", std::nullopt},
        {"-ERR 3\r\n", std::nullopt},
        {std::string("+OK\0 5", 6), std::nullopt},
        {std::string("+OK 5\0 6", 8), 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        // The optional keeps apart "no mail" and "no count": "+OK 0 0" gives 0 and a bare "+OK"
        // gives nothing, which the dialogue tells as a failed check.
        EXPECT_EQ(stat_message_count(c.reply), c.count);
    }
}

TEST(MailTexts, EntryAndAlertTexts) {
    EXPECT_EQ(entry_text("Work", 3), "Work (3)");
    // A missing name is shown as an empty one. The limit of 1023 characters holds for the whole
    // text, not for the name alone.
    EXPECT_EQ(entry_text(nullptr, 0), " (0)");
    EXPECT_EQ(entry_text(std::string(2000, 'a').c_str(), 1).size(), 1023u);
    EXPECT_EQ(new_mail_alert_text("Work", 3), "Work: You have 3 messages in your inbox.");
    EXPECT_EQ(new_mail_alert_text("Work", 1), "Work: You have 1 message in your inbox.");
    EXPECT_EQ(new_mail_alert_text("Work", 2), "Work: You have 2 messages in your inbox.");
    // The flag tells which part of the login was refused: false the user name, true the password.
    EXPECT_EQ(login_failure_text("Work", false), "Work: Login failure.  Invalid username.");
    EXPECT_EQ(login_failure_text("Work", true), "Work: Login failure.  Invalid password.");
}

// The order matters. If "<" were replaced first, the "&" of its "&lt;" would be escaped again and
// "<" would end up as "&amp;lt;". A ">" stays as it is.
TEST(MailTexts, AlertMarkupEscapesAmpersandThenLessThan) {
    EXPECT_EQ(escape_alert_markup("A&B <x>"), "A&amp;B &lt;x>");
    EXPECT_EQ(escape_alert_markup("<<"), "&lt;&lt;");
    EXPECT_EQ(escape_alert_markup("plain"), "plain");
}

// The fields follow std::tm: months count from 0 and years from 1900, so 11 is December and 124 is
// 2024. Unlike ctime itself, the text pads the day with a zero and has no line feed at its end.
TEST(MailTexts, LastCheckedInCtimeForm) {
    std::tm t{};
    t.tm_wday = 4;
    t.tm_mon = 0;
    t.tm_mday = 1;
    t.tm_year = 70;
    EXPECT_EQ(ctime_text(t), "Thu Jan 01 00:00:00 1970");
    t = std::tm{};
    t.tm_wday = 2;
    t.tm_mon = 11;
    t.tm_mday = 31;
    t.tm_hour = 23;
    t.tm_min = 5;
    t.tm_sec = 9;
    t.tm_year = 124;
    EXPECT_EQ(ctime_text(t), "Tue Dec 31 23:05:09 2024");
}

// The pointer carries the result: null means that the check went well, and a text is the reason
// why it did not. Hours and minutes keep two digits, so 9:05 shows as 09:05.
TEST(MailTexts, CheckOutcomeOnTheTooltip) {
    std::tm t{};
    t.tm_hour = 9;
    t.tm_min = 5;
    const std::string refused = "the server refused the connection";
    EXPECT_EQ(check_outcome_line(t, nullptr), "Checked at 09:05");
    EXPECT_EQ(check_outcome_line(t, &refused), "Check failed at 09:05: the server refused the connection");
    EXPECT_EQ(entry_tooltip("Work", 3, "Checked at 09:05"), "Work (3)\r\nChecked at 09:05");
    // With no outcome yet, the tooltip is the entry's text alone, without an empty second line.
    EXPECT_EQ(entry_tooltip("Work", 0, ""), "Work (0)");
    // The name and " (1)" come to 1024 characters, one over the limit, before the outcome line is
    // counted. The limit therefore covers the finished tooltip.
    EXPECT_EQ(entry_tooltip(std::string(1020, 'a').c_str(), 1, "Checked at 09:05").size(), 1023u);
}

// The reason may or may not bring its own period. It is added only where it is missing, so the
// sentence does not end in two.
TEST(MailTexts, SecureConnectionAlertEndsWithOnePeriod) {
    EXPECT_EQ(secure_connection_failed_text("Work", "the certificate is not trusted"),
              "Work: Secure connection failed: the certificate is not trusted.");
    EXPECT_EQ(secure_connection_failed_text("Work", "the certificate has expired."),
              "Work: Secure connection failed: the certificate has expired.");
}

// Showing an interval rounds down to whole minutes, so 90 seconds appear as 1 and read back as 60.
// Reading takes the number at the start of the field, as in " 2x", and 0 where there is none. A
// product too large stops at the limits of int. The lowest one is written as a subtraction because
// 2147483648 does not fit an int literal.
TEST(MailTexts, IntervalInMinutes) {
    const struct {
        int seconds;
        const char* shown;
    } shown[] = {{90, "1"}, {300, "5"}, {59, "0"}, {0, "0"}};
    for (const auto& c : shown) EXPECT_EQ(interval_minutes_text(c.seconds), c.shown) << c.seconds;
    const struct {
        const char* field;
        int seconds;
    } read[] = {{"5", 300},
                {" 2x", 120},
                {"abc", 0},
                {"", 0},
                {"-1", -60},
                {"99999999999", 2147483647},
                {"-99999999999", -2147483647 - 1}};
    for (const auto& c : read) EXPECT_EQ(interval_seconds_from_field(c.field), c.seconds) << c.field;
}

// Digits only, so blanks, signs and the letter O are refused. Leading zeros pass in "00995", but
// "0000110" is refused for its length although its value would do.
TEST(MailTexts, PortFieldTakesOneTo65535Only) {
    const struct {
        const char* field;
        bool port;
    } cases[] = {{"110", true},    {"1", true},    {"65535", true},   {"00995", true},   {"0", false},
                 {"65536", false}, {"", false},    {" 110", false},   {"110 ", false},   {"+110", false},
                 {"-1", false},    {"11O", false}, {"100000", false}, {"0000110", false}};
    for (const auto& c : cases) EXPECT_EQ(is_port_text(c.field), c.port) << c.field;
    EXPECT_FALSE(is_port_text(nullptr));
}

// The floor is needed because interval_seconds_from_field can give 0 or less: "abc" gives 0 and
// "-1" gives -60. Without it such an account would be checked without a pause.
TEST(MailAccounts, CheckedIntervalHasAOneMinuteFloor) {
    EXPECT_EQ(checked_interval(0), 60);
    EXPECT_EQ(checked_interval(-300), 60);
    EXPECT_EQ(checked_interval(59), 60);
    EXPECT_EQ(checked_interval(60), 60);
    EXPECT_EQ(checked_interval(90), 90);
}

// New accounts go to the front of the list, so home, made second, comes first and points to work.
// Each account owns the next one, which is why clearing the list ends all of them.
TEST(MailAccounts, AddressesMatchWithoutSpacesAndCase) {
    // The list is shared by the whole program and outlives a test, so it is emptied before and
    // after. work and home must not be used once it has been cleared.
    clear_accounts();
    MailAccount* work = new_account("ann@work.test");
    MailAccount* home = new_account("ann@home.test");
    EXPECT_EQ(first_account(), home);
    EXPECT_EQ(home->next.get(), work);
    // A new account starts with five minutes between checks, no entry (-1) and no password.
    EXPECT_EQ(work->interval, 300);
    EXPECT_EQ(work->entryId, -1);
    EXPECT_FALSE(work->password.has_value());

    const struct {
        const char* wanted;
        MailAccount* found;
    } cases[] = {
        {"ann@work.test", work},
        {"ANN@Work.Test", work},
        {" ann @work. test ", work},
        {"ann@home.test", home},
        {"ann@work.tes", not_found<MailAccount>()},
        {"", not_found<MailAccount>()},
        {nullptr, not_found<MailAccount>()},
    };
    // A null address is tried as well, and the message has to replace it, because writing a null
    // char pointer to a stream is undefined. A miss is compared with not_found and not with
    // nullptr, the value first_account gives for an empty list.
    for (const auto& c : cases) EXPECT_EQ(find_account(c.wanted), c.found) << (c.wanted ? c.wanted : "(null)");
    // Asking for an address that is already there returns its account instead of making a second
    // one, and the spelling first given stays.
    EXPECT_EQ(new_account("ANN@WORK.TEST"), work);
    EXPECT_EQ(work->address, "ann@work.test");
    clear_accounts();
    EXPECT_EQ(first_account(), nullptr);
}

// Each byte becomes two digits, so "abc" takes six. The empty password is an empty text both ways.
TEST(MailValues, PasswordIsWrittenAsUpperCaseHex) {
    const std::string hex = password_to_file("abc");
    ASSERT_EQ(hex.size(), 6u);
    for (char c : hex) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << hex;
    EXPECT_NE(hex, "616263");  // scrambled, not the plain bytes
    EXPECT_EQ(password_from_file(hex.c_str()), "abc");
    EXPECT_EQ(password_to_file(""), "");
    EXPECT_EQ(password_from_file(""), "");
}

// The password grows by one character a round, so each of the positions up to 40 is scrambled at
// least once. The formula stays between 32 and 121 and so yields no zero byte, which could not
// come back, as a pair that decodes to zero adds nothing.
TEST(MailValues, PasswordsRoundTripAtEveryLength) {
    std::string password;
    for (int length = 1; length <= 40; ++length) {
        password += static_cast<char>(' ' + (length * 7) % 90);
        EXPECT_EQ(password_from_file(password_to_file(password).c_str()), password) << length;
    }
    // Bytes above 0x7F are negative where char is signed, so they show whether the digits are made
    // from the unsigned value.
    const std::string high = "\xe9t\xe9 \xfc";
    EXPECT_EQ(password_from_file(password_to_file(high).c_str()), high);
}

// Reading knows the digits 0 to 9 and A to F; a lower-case letter counts as 0. A file edited by
// hand into lower case therefore gives another password without any error. The test shows it by
// comparing the lowered text with one whose letters are replaced by "0".
TEST(MailValues, LowerCaseHexDigitsReadAsZero) {
    // Find a password whose file form holds a letter, then lower its case.
    std::string hex;
    std::string password = "a";
    // Which passwords give a letter depends on the scrambling, so the test searches for one. The
    // break keeps password and hex as a matching pair for the checks below.
    for (char c = 'a'; c <= 'z'; ++c) {
        password = std::string(3, c);
        hex = password_to_file(password);
        if (hex.find_first_of("ABCDEF") != std::string::npos) break;
    }
    std::string lower = hex;
    for (char& c : lower)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    std::string zeroed = hex;
    for (char& c : zeroed)
        if (c >= 'A' && c <= 'F') c = '0';
    EXPECT_NE(password_from_file(lower.c_str()), password);
    EXPECT_EQ(password_from_file(lower.c_str()), password_from_file(zeroed.c_str()));
}

TEST(MailValues, OddLengthAndZeroBytes) {
    // A pair that decodes to zero adds nothing but uses up its key position.
    const std::string hex = password_to_file("xyz");
    const std::string first = password_to_file("x");
    std::string zeroFirst = hex;
    char zeroPair[3];
    // The key byte of position 0, written as a pair, decodes to zero there. The buffer holds its
    // two digits and the terminating zero. That "yz" still comes out right shows that the dropped
    // byte has used up its position, as otherwise the later bytes would be read with the wrong
    // keys.
    std::snprintf(zeroPair, sizeof zeroPair, "%02X", scramble_key_byte(0));
    zeroFirst.replace(0, 2, zeroPair);
    EXPECT_EQ(password_from_file(zeroFirst.c_str()), "yz");
    // A last single digit pairs with 0.
    const std::string odd = hex.substr(0, 5);
    const std::string padded = odd + "0";
    EXPECT_EQ(password_from_file(odd.c_str()), password_from_file(padded.c_str()));
    EXPECT_EQ(password_from_file(first.c_str()), "x");
}

// Blanks, colons, backslashes and even the dot are encoded, each as "%" and two upper-case digits.
// When reading, a "%" at the end with no digits after it is dropped, so "100%" gives "100".
TEST(MailValues, FreeTextsArePercentEncoded) {
    EXPECT_EQ(encoded_text("C:\\Program Files\\mail.exe"), "C%3A%5CProgram%20Files%5Cmail%2Eexe");
    EXPECT_EQ(decoded_text("C%3A%5CProgram%20Files%5Cmail%2Eexe"), "C:\\Program Files\\mail.exe");
    EXPECT_EQ(decoded_text("100%"), "100");
    EXPECT_EQ(encoded_text(""), "");
}

}  // namespace
