// The mail checker's connections: one per checked account, in the frame's
// connection list (connection_list.h) under "POP3mtx" (mail_list_lock.h).
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frame/engine/connection.h"
#include "frame/engine/exchange_failure.h"
#include "frame/http/http_response.h"
#include "pop3/accounts/mail_account.h"
#include "pop3/accounts/mail_list_lock.h"
#include "pop3/oauth/oauth_provider.h"
#include "pop3/oauth/oauth_requests.h"
#include "pop3/protocol/imap_session.h"
#include "pop3/protocol/pop3_dialogue.h"

// What a sign-in waits for once its code is handed over: the outcome of the
// code's exchange, told by the worker.
struct SignInWait {
    enum class State { Waiting, SignedIn, Failed };
    std::atomic<State> state{State::Waiting};
    std::string words;  // Failed: why; written before `state`
};

// An OAuth 2.0 account's tokens and its token exchange. The access token is
// kept here only, in memory, and wiped when replaced or dropped.
struct OAuthHold {
    OAuthHold() = default;
    OAuthHold(const OAuthHold&) = delete;
    OAuthHold& operator=(const OAuthHold&) = delete;
    ~OAuthHold();  // every secret it holds is wiped

    // Worker only.
    std::string accessToken;
    std::int64_t obtainedAt = 0;
    std::int64_t renewAt = 0;
    bool exchanging = false;  // this check is a token exchange, not a mail check
    bool forCode = false;     // ... for a sign-in's code, not a renewal
    std::string request;      // the token request, wiped once sent
    ResponseState response;
    LineAssembler line;
    std::shared_ptr<SignInWait> waiting;  // the sign-in of the code being exchanged
    // Handed over by a sign-in under the list lock: the code with its
    // verifier and redirect, or the words of a sign-in that failed.
    std::string code;
    std::string verifier;
    std::string redirectUri;
    std::shared_ptr<SignInWait> handedWait;
    std::string signInFailure;
    // The grant was refused (invalid_grant): "sign in again", told once, and
    // no tries until the user signs in. Under the list lock.
    bool grantRefused = false;
};

struct Connection : ConnectionCore {
    std::string address;  // copy of the account's key
    // What the running exchange uses, copied from the account when it starts
    // (take_exchange_settings): an edit meanwhile never reaches it, it ends
    // it. The password is wiped when the exchange ends. Worker only, but for
    // the start of the first check on the host's thread before linking.
    std::string username;
    std::string password;
    std::string serverName;
    std::string port;
    int useTls = 0;
    MailProtocol protocol = MailProtocol::Pop3;
    // lastCheck as this check's start stamped it: the end stamps its time
    // only over that, never over a due mark set meanwhile.
    std::int32_t checkStamp = 0;
    Pop3Step pop3Step = Pop3Step::AwaitGreeting;
    Pop3Session pop3Session;        // what a POP3 check keeps besides its step
    Pop3Bearer pop3Bearer;          // an OAuth 2.0 account's SASL side of the POP3 dialogue
    std::atomic<int> lastCount{0};  // the count last shown: the host thread reads it
    // A command is being sent (send_command), for an edit to wait for.
    std::atomic<bool> sending{false};
    LineAssembler reply;  // the server's reply line as it arrives
    // An IMAP exchange's reading and dialogue, from its start to its end.
    std::unique_ptr<ImapSession> imap;
    // The account's IMAP connection is held (it reached IDLE): when it breaks
    // or is refused, the next attempt waits a back-off that doubles with each
    // failure in a row, up to the interval. Worker only.
    bool imapHeld = false;
    int heldFailures = 0;
    // The refused-login alert of an IMAP account was raised and no check has
    // succeeded since: it is not raised again. Worker only.
    bool loginAlertRaised = false;
    MailAccount* account = nullptr;
    std::atomic<Connection*> next{nullptr};  // the list's link (connection_list.h)
    // The last check's outcome as its tooltip line tells it (empty before
    // the first), and the tooltip the entry was last given: an unchanged
    // one is not sent again. Both under the list mutex.
    std::string outcomeLine;
    std::string shownTooltip;
    // The count the entry shows (a failed check may forget lastCount while
    // the entry keeps its count). Under the list mutex.
    int shownCount = 0;
    // The secure-connection alert was raised and no check has succeeded
    // since: the next failure is told on the tooltip only. Worker only.
    bool secureAlertRaised = false;
    // OAuth 2.0 accounts only (made at their first check or sign-in).
    std::unique_ptr<OAuthHold> oauth;
};

// The head of the connection list (null when empty).
Connection* first_connection();

// A new connection for the account with `address`, linked at the head and
// due at the worker's next pass, whose check copies the account's settings;
// null when the address is missing or the account is unknown. An account
// without a password is checked all the same (with an empty one): the
// server's refusal tells the user what is missing.
Connection* create_connection(const char* address);

// A connection for each of the accounts, as create_connection makes one,
// linked in one hold of the list's lock and the worker woken once.
void create_connections(const std::vector<MailAccount*>& accounts);

// Unlinks and frees the connection; one not in the list is ignored. Worker only.
void remove_connection(Connection* c);

// Frees every connection (at "unload", once the worker has ended).
void remove_all_connections();

// The worker's removal pass: frees every connection marked for removal.
void remove_marked_connections();

// "stop": every connection is marked for removal.
void mark_all_connections_removed();

// Lookups; the caller holds a MailListLock while it uses the record found.
// Addresses match as accounts do (spaces and letter case do not count).
// Both return not_found<Connection>() when nothing matches.
Connection* find_connection_by_id(int id);
Connection* find_connection_by_address(const char* address);

// "Check for mail now!": the check becomes due at the worker's next pass, by
// moving lastCheck back by twice the interval. The caller wakes the worker
// (worker_wake) once it has let go of the list.
void make_check_due(Connection& c);

// An edit changed what a check uses: a running exchange ends without another
// byte (a command being sent is waited for), and a check with the new settings
// starts at the worker's next pass.
// The caller holds the list and wakes the worker once it has let go of it.
void restart_check(Connection& c);
