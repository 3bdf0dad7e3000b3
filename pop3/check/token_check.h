// The token side of an OAuth 2.0 account's checks: before a mail check the
// access token is made usable (the sign-in's code exchanged, or the refresh
// token used shortly before the access token runs out), as an exchange of
// its own on the account's connection, over HTTPS to the provider's token
// endpoint through the engine (the user's proxy, the certificate checked).
// One exchange at a time per account, since an account has one connection.
#pragma once

#include "frame/engine/connection_engine.h"
#include "pop3/accounts/mail_connection.h"

// What this check of the account is to be.
enum class OAuthStart {
    Password,       // not an OAuth 2.0 account: the check goes on as it always did
    MailCheck,      // the access token is usable: the mail check signs in with it
    TokenExchange,  // the token endpoint is asked first (c.serverName and c.port point at it)
    Nothing,        // no usable grant, or the request cannot be made: told on the tooltip
};

// Chooses, after begin_mail_check took the account's settings (worker).
OAuthStart begin_oauth_check(Connection& c);

// A password account keeps no token: whatever a former sign-in left is
// wiped. The caller holds the list's lock.
void drop_oauth_hold(Connection& c);

// Whether the running exchange is a token exchange.
bool exchanging_token(const Connection& c);

// The route is ready: the token request goes out (wiped once sent).
bool send_token_request(Connection& c);

// The token endpoint's answer as it arrives; Finished once it is judged.
ReadOutcome read_token_response(Connection& c);

// The token exchange failed (the engine's failed hook) or ends (closing).
void token_exchange_failed(Connection& c, const std::string& words);
void end_token_exchange(Connection& c);

// The mail server refused the access token: it is dropped, and renewed at
// once unless it was new.
void drop_refused_token(Connection& c);

// The access token for the mail check (empty for a password account).
std::string_view access_token(const Connection& c);
