// The rules of one IMAP account's connection: what each response of the
// server leads to. A polled check is greeting, CAPABILITY where the greeting
// did not tell, LOGIN (or AUTHENTICATE PLAIN), STATUS of the inbox, LOGOUT.
// Where the server offers IDLE the connection stays: EXAMINE INBOX, IDLE; a
// change ends the IDLE (DONE), the unseen messages are counted again and the
// IDLE starts anew. Nothing in the mailbox is changed: it is only examined.
// Pure: the caller receives, hands each whole response here, and carries out
// the outcome.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pop3/oauth/sasl_bearer.h"
#include "pop3/protocol/imap_response.h"

enum class ImapStep {
    AwaitGreeting,
    CapabilitySent,
    LoginSent,  // LOGIN or AUTHENTICATE, with its literals or its response
    StatusSent,
    LogoutSent,
    ExamineSent,
    IdleSent,  // waiting for the continuation that starts the IDLE
    Idling,
    DoneSent,
    SearchSent,
    StartTlsSent,  // STARTTLS, before any of the login
    TlsStarting,   // the server said yes: the handshake runs, nothing is read
};

// What the user is told of a response.
enum class ImapNotice {
    None,
    CountUp,       // the entry shows the count with the new-mail icon; the alert, the event
    CountDown,     // the entry shows the lower count (the no-mail icon at 0)
    LoginRefused,  // the refused-login alert
    TokenRefused   // the access token was refused: it is renewed before the next check
};

// The account's side of the dialogue: views of the exchange's own copies,
// so that no further copy of the password is made.
struct ImapAccount {
    std::string_view username;
    std::string_view password;
    bool secure = false;     // TLS carries the connection: a password may go
    bool idleWanted = true;  // hold the connection and IDLE where offered
    // STARTTLS is required: nothing of the login before TLS stands, and
    // only the capabilities the server lists under TLS are believed.
    bool startTls = false;
    // An OAuth 2.0 account signs in with its access token (XOAUTH2 or
    // OAUTHBEARER), never with a password, and only inside TLS.
    bool bearer = false;
    std::string_view accessToken;
};

struct ImapDialogue {
    ImapStep step = ImapStep::AwaitGreeting;  // set only by the dialogue
    int commandsSent = 0;
    std::string awaitedTag;  // the command whose tagged answer is awaited
    // Parts of the command in flight that wait for the server's "+".
    std::vector<std::string> partsWaiting;
    std::vector<ImapValue> capabilities;
    bool capabilitiesKnown = false;
    bool loggedIn = false;
    int lastCount = 0;  // the unseen count shown
    // What the answers in flight said so far.
    std::optional<std::uint32_t> messages;  // STATUS MESSAGES
    std::optional<std::uint32_t> unseen;    // STATUS UNSEEN, or the SEARCH count
    std::optional<std::uint32_t> exists;    // EXAMINE's EXISTS
    bool changed = false;                   // the mailbox changed since the last count was asked
    bool tlsStarted = false;                // the server agreed to STARTTLS on this connection
    // The bearer mechanism of the AUTHENTICATE in flight, and the words of
    // the error challenge the server answered it with.
    std::optional<BearerMechanism> bearer;
    std::string bearerWords;
};

struct ImapOutcome {
    std::string send;            // bytes to send now; empty when nothing is sent
    bool carriesSecret = false;  // `send` holds the password: wipe it once sent
    bool counted = false;        // the unseen count was read: the check succeeded
    ImapNotice notice = ImapNotice::None;
    bool idling = false;    // the IDLE has just begun: no answer is due until a change
    bool finished = false;  // the check is done: stamp the times and close
    // Ends the exchange without its answer; the words say why.
    bool failed = false;
    std::string failureWords;
    bool pollInstead = false;  // the server refused the IDLE: poll at the interval
    // The words are a secure connection's failure (STARTTLS could not be
    // had), told as such.
    bool secureFailure = false;
    // The server agreed to STARTTLS: the TLS handshake starts now, before
    // anything more is read or sent.
    bool startTls = false;
};

// One whole response at the dialogue's step.
ImapOutcome imap_response_outcome(ImapDialogue& dialogue, const ImapResponse& response, const ImapAccount& account);

// The IDLE has lasted its renewal period: DONE, and IDLE again once it is
// answered; with `recount` (a check asked for) the unseen messages are
// counted in between. Nothing outside the IDLE.
ImapOutcome imap_renew_idle(ImapDialogue& dialogue, bool recount = false);

// The TLS handshake after STARTTLS stands: what the server listed before it
// is forgotten and CAPABILITY is asked again. Nothing at any other step.
ImapOutcome imap_tls_ready(ImapDialogue& dialogue);

// Whether the server closing now ends the check as it should (after LOGOUT).
bool imap_close_expected(const ImapDialogue& dialogue);

// The dialogue of a new connection, keeping the count shown.
void imap_restart(ImapDialogue& dialogue);

// The goodbye of a connection ended before its dialogue was (the plug-in
// stops, the check is given up): DONE for an IDLE, then LOGOUT; nothing
// before the greeting or after LOGOUT.
std::string imap_goodbye(const ImapDialogue& dialogue);
