// The rules of one POP3 check: what each reply of the server leads to. Pure,
// so that every step can be judged without a socket: the caller receives,
// hands the reply bytes here, and carries out the outcome.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "pop3/oauth/sasl_bearer.h"
#include "pop3/protocol/server_words.h"

// Where the dialogue stands; the end of a check puts it back to the greeting.
// An OAuth 2.0 account asks CAPA for the SASL mechanisms and signs in with
// AUTH (RFC 5034) instead of USER and PASS.
enum class Pop3Step {
    AwaitGreeting,
    UserSent,
    PassSent,
    StatSent,
    CapaSent,       // CAPA sent, its status line awaited
    CapaListing,    // the capability lines, up to "."
    AuthSent,       // AUTH MECHANISM sent, the empty challenge awaited
    TokenSent,      // the initial response sent
    ErrorAnswered,  // the server's error challenge answered, its -ERR awaited
};

// A reply is one line up to its line feed, however many receives it took.
// A line longer than this (the frame's line buffer, ample for the 512 bytes
// a POP3 reply may hold) ends the check unjudged and without an alert.
constexpr int kMaxReplyLine = 1024;

// A command line is at most 255 octets, CR LF included (RFC 2449): USER and
// PASS leave this much for the user name and the password. A longer one is
// never sent, as no server need take it whole.
constexpr int kMaxCommandLine = 255;
constexpr int kMaxLoginText = kMaxCommandLine - 7;  // "USER " or "PASS ", and CR LF
bool fits_login_command(std::string_view text);

// The response code in brackets that may follow "-ERR " (RFC 2449, 3206).
enum class Pop3Code { None, InUse, LoginDelay, SysTemp, SysPerm, Auth, Other };
Pop3Code pop3_response_code(std::string_view reply);

// A refusal of USER or PASS that says the login may work later: the
// mailbox is busy, logins come too often, or the server has a passing fault.
bool refused_for_now(Pop3Code code);

// The words of a negative reply after "-ERR" and its code, for a tooltip:
// one line of printable text, cut to kMaxServerWords bytes.
std::string pop3_reply_words(std::string_view reply);

// What the user is told about a finished step.
enum class MailNotice {
    None,
    UsernameRefused,  // "Login failure.  Invalid username." alert
    PasswordRefused,  // "Login failure.  Invalid password." alert
    RefusedForNow,    // "the server refused the login for now: TEXT" on the tooltip, no alert
    NewMail,          // entry shows the count with the new-mail icon, alert, event
    MailboxEmpty,     // entry shows 0 with the no-mail icon
    SignInFailed,     // `failureWords` on the tooltip, no alert
    TokenRefused,     // `failureWords` on the tooltip; the token is renewed before the next check
};

struct Pop3Outcome {
    std::string command;  // to send now, ending in CR LF; empty when nothing is sent
    Pop3Step nextStep = Pop3Step::AwaitGreeting;
    bool finished = false;  // stamp the check times and close
    int lastCount = 0;      // the count remembered from now on
    MailNotice notice = MailNotice::None;
    std::string serverWords;     // RefusedForNow: what the server said
    std::string failureWords;    // SignInFailed, TokenRefused: why, in words
    bool carriesSecret = false;  // `command` holds the access token
};

// A reply is positive when its first byte is "+".
bool pop3_reply_positive(std::string_view reply);

// The message count of a STAT reply: the decimal number right after "+OK"
// and the blanks (spaces or tabs) that follow it, clamped to the int range.
// None when the reply does not begin so, or when no digit follows: a
// negative number is not a count.
std::optional<int> stat_message_count(std::string_view reply);

// Only a dialogue that has been greeted is ended with QUIT: not a tunnel the
// proxy refused, not a server that never said "+".
bool pop3_quit_on_close(Pop3Step step);

// One whole reply line at `step`. `username` and `password` are the texts
// the check started with; `lastCount` is the count remembered from the
// previous check. A USER or PASS command holds the text as it is: the caller
// wipes it once sent.
Pop3Outcome pop3_reply_outcome(Pop3Step step, std::string_view reply, const std::string& username,
                               const std::string& password, int lastCount);

// The SASL side of an OAuth 2.0 account's dialogue: what CAPA offered, the
// mechanism in flight and the words of the server's error challenge.
struct Pop3Bearer {
    bool offersXOAuth2 = false;
    bool offersOAuthBearer = false;
    std::optional<BearerMechanism> mechanism;
    std::string challengeWords;
};

// The account's side: views of the exchange's own copies.
struct Pop3BearerAccount {
    std::string_view username;
    std::string_view accessToken;
    bool secure = false;  // TLS carries the connection: the token may go
};

// One whole reply line of an OAuth 2.0 account's check: greeting, CAPA,
// AUTH XOAUTH2 (or OAUTHBEARER), the token after the server's "+", STAT.
// The token goes only inside TLS, after the empty challenge (it is far
// longer than a command line may be); a server's error challenge is
// answered as the mechanism requires and its -ERR told in words.
Pop3Outcome pop3_bearer_reply_outcome(Pop3Step step, Pop3Bearer& sasl, std::string_view reply,
                                      const Pop3BearerAccount& account, int lastCount);
