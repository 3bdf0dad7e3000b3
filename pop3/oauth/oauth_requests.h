// The requests of a sign-in (RFC 6749 with RFC 8252): the authorization
// page's address the browser opens, and the token endpoint's HTTPS request
// for the code and for a renewal. Every value is percent-encoded, so no
// value can change the address or the body it goes into. Pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "pop3/oauth/oauth_provider.h"

// RFC 3986's unreserved characters pass, every other byte becomes "%XX".
std::string percent_encode(std::string_view value);

// The loopback redirect: http://127.0.0.1:PORT/, the address the listener
// is on (RFC 8252 8.3: an address literal, not "localhost", which a browser
// may try on ::1 first). Providers take any port of a loopback redirect
// for a native program.
std::string redirect_uri(std::uint16_t port);
inline constexpr std::string_view kRedirectPath = "/";

struct SignInRequest {
    std::string redirectUri;
    std::string state;
    std::string challenge;
    std::string loginHint;  // the account's address; may be empty
};

// The authorization page's address: the provider's authorize URL with
// response_type=code, client_id, redirect_uri, scope, state,
// code_challenge, code_challenge_method=S256 and login_hint; Google is also
// asked for offline access with consent, the only way it grants a refresh
// token to a program that asks again.
std::string authorization_url(const OAuthClient& client, const SignInRequest& request);

// The token request bodies (application/x-www-form-urlencoded).
std::string code_exchange_body(const OAuthClient& client, std::string_view code, std::string_view verifier,
                               std::string_view redirectUri);
std::string refresh_body(const OAuthClient& client, std::string_view refreshToken);

// An https address split for a request: the host (a name or a dotted
// address), the port (443 unless given) and the path with its query.
struct HttpsTarget {
    std::string host;
    std::uint16_t port = 443;
    std::string path;
};
// None when the address is not https, or its host or port are not plain
// (no user info, no brackets, no character that could break a request line).
std::optional<HttpsTarget> https_target(std::string_view url);

// The whole POST of `body` to the token endpoint, HTTP/1.1, closed after the
// answer, with no content coding.
std::string token_http_request(const HttpsTarget& target, std::string_view body);

// Whether an address may be handed to the shell: https only, no byte below
// 0x21 or above 0x7E, no double quote (nothing can break out of quoting).
bool openable_https_address(std::string_view url);
