// The rules of one POP3 check: what each reply of the server leads to. Pure,
// so that every step can be judged without a socket: the caller receives,
// hands the reply bytes here, and carries out the outcome.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pop3/oauth/sasl_bearer.h"
#include "pop3/protocol/server_words.h"

// Where the dialogue stands; the end of a check puts it back to the greeting.
// A STARTTLS account (RFC 2595) asks CAPA, sends STLS only where it is
// listed, waits for the handshake, and asks CAPA again under TLS before any
// of the login.
// An OAuth 2.0 account asks CAPA for the SASL mechanisms and signs in with
// AUTH (RFC 5034) instead of USER and PASS.
enum class Pop3Step {
    AwaitGreeting,
    UserSent,
    PassSent,
    StatSent,
    CapaSent,     // before STLS: is it offered?
    CapaListing,  // its lines, up to the "."
    StlsSent,
    TlsStarting,        // the server said yes: the handshake runs, nothing is read
    SecureCapaSent,     // CAPA again, under TLS
    SecureCapaListing,  // its lines: only these are believed
    BearerCapaSent,     // an OAuth 2.0 account's CAPA: which SASL mechanisms?
    BearerCapaListing,  // its lines, up to the "."
    AuthSent,           // AUTH MECHANISM sent, the empty challenge awaited
    TokenSent,          // the initial response sent
    ErrorAnswered,      // the server's error challenge answered, its -ERR awaited
};

// What one check keeps besides its step.
struct Pop3Session {
    bool startTls = false;  // the account's STARTTLS: no login before TLS stands
    // What CAPA listed (the first word of each line, as the server wrote it);
    // once TLS stands, only what the server listed under it.
    std::vector<std::string> capabilities;
};

// At most this many capability lines are kept: a server that lists more
// gains nothing by it.
constexpr std::size_t kMaxCapabilities = 64;
bool pop3_has_capability(const Pop3Session& session, std::string_view name);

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
    CheckFailed,      // the check failed (failureWords): told on the tooltip, no alert, the entry as it was
    SecureRefused,    // STARTTLS could not be had: told as a secure connection's failure (serverWords)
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
    bool counted = false;  // STAT's count was read: lastCount is the mailbox's count
    // RefusedForNow and refusals: what the server said, printable;
    // SecureRefused: why, in words.
    std::string serverWords;
    // A refused login or a failed check: our words for the step, told with
    // the server's by pop3_failure_words; and whether its words or its code
    // asked for a secure connection. SignInFailed, TokenRefused: the whole
    // words, the server's already in them.
    std::string failureWords;
    bool securityAsked = false;
    bool carriesSecret = false;  // `command` holds the access token
    // The server agreed to STLS: the TLS handshake starts now, before
    // anything more is read or sent (nextStep is TlsStarting).
    bool startTls = false;
};

// The words a failed step is told with: ours (or kWantsTlsWords where the
// server asked for security on a plain connection), then the server's.
std::string pop3_failure_words(const Pop3Outcome& outcome, bool secureConnection);

// A reply's status indicator, as RFC 1939 writes it: "+OK" or "-ERR" in
// upper case, followed by a blank or the line's end. Anything else is not
// a POP3 answer.
enum class Pop3Status { Positive, Negative, Unknown };
Pop3Status pop3_reply_status(std::string_view reply);

// A reply is positive when it begins with "+OK" (pop3_reply_status).
bool pop3_reply_positive(std::string_view reply);

// The message count of a STAT reply: the decimal number right after "+OK"
// and the blanks (spaces or tabs) that follow it, clamped to the int range.
// None when the reply does not begin so, or when no digit follows: a
// negative number is not a count.
std::optional<int> stat_message_count(std::string_view reply);

// Only a dialogue that has been greeted is ended with QUIT: not a tunnel the
// proxy refused, not a server that never said "+", nor one in the middle of
// its TLS handshake.
bool pop3_quit_on_close(Pop3Step step);

// One whole reply line at `step`. `username` and `password` are the texts
// the check started with; `lastCount` is the count remembered from the
// previous check. A USER or PASS command holds the text as it is: the caller
// wipes it once sent.
Pop3Outcome pop3_reply_outcome(Pop3Step step, std::string_view reply, const std::string& username,
                               const std::string& password, int lastCount);

// The same for a check that keeps `session`: with its startTls the greeting
// is answered with CAPA, not USER.
Pop3Outcome pop3_reply_outcome(Pop3Step step, std::string_view reply, const std::string& username,
                               const std::string& password, int lastCount, Pop3Session& session);

// The TLS handshake after STLS stands: what the server listed before it is
// forgotten and CAPA is asked again. Anything but TlsStarting sends nothing.
Pop3Outcome pop3_tls_ready(Pop3Step step, Pop3Session& session, int lastCount);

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
