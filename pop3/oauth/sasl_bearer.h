// Signing in to a mail server with an access token: the SASL mechanisms
// XOAUTH2 (Google's and Microsoft's) and OAUTHBEARER (RFC 7628), as IMAP's
// AUTHENTICATE and POP3's AUTH (RFC 5034) carry them. Pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

enum class BearerMechanism { XOAuth2, OAuthBearer };

// "XOAUTH2" or "OAUTHBEARER".
std::string_view mechanism_name(BearerMechanism mechanism);

// The mechanism to use of those the server offers: XOAUTH2 where offered
// (the one both big providers take), else OAUTHBEARER; none when neither is.
std::optional<BearerMechanism> chosen_mechanism(bool offersXOAuth2, bool offersOAuthBearer);

// The client's first response, base64:
// XOAUTH2 "user=" USER "\x01auth=Bearer " TOKEN "\x01\x01";
// OAUTHBEARER "n,a=" USER "," "\x01auth=Bearer " TOKEN "\x01\x01", the user
// name's "," and "=" written "=2C" and "=3D" (RFC 5801).
std::string bearer_initial_response(BearerMechanism mechanism, std::string_view user, std::string_view token);

// A server that refuses the token sends its error as a challenge; the
// client ends the exchange as the mechanism requires: XOAUTH2 with an empty
// response, OAUTHBEARER with a single 0x01 (RFC 7628 3.2.3), base64. The
// line to send, CR LF included.
std::string bearer_error_response(BearerMechanism mechanism);

// The words of such a challenge (base64 of a JSON object with "status",
// "scope", "schemes"): "the server refused the access token (status 401)";
// without a readable status, "the server refused the access token".
std::string bearer_challenge_words(std::string_view base64Challenge);
