// The providers an account may sign in with, where each one's sign-in and
// token endpoints are, what it is asked for, and the client registration
// the requests name. Pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

enum class OAuthProvider { None, Microsoft, Google };

// The value of `oauth_provider` in pop3.ini: "microsoft" or "google".
std::string_view provider_key(OAuthProvider provider);
std::optional<OAuthProvider> provider_from_key(std::string_view key);

// "Microsoft" or "Google", for the user's words.
std::string_view provider_name(OAuthProvider provider);

// The provider's mail servers, which the account dialog fills in until the
// user types others; their ports are those of TLS from the first byte.
std::string_view provider_imap_server(OAuthProvider provider);
std::string_view provider_pop3_server(OAuthProvider provider);

// Everything a sign-in and a renewal need to know of the provider.
struct OAuthClient {
    OAuthProvider provider = OAuthProvider::None;
    std::string authorizeUrl;
    std::string tokenUrl;
    std::string scope;
    std::string clientId;
    std::string clientSecret;  // Google's, which is no secret for a desktop program
};

// The `[pop3]` keys that point a provider at another registration or
// server; an empty one leaves the built-in value.
struct OAuthOverrides {
    std::string microsoftClientId;
    std::string googleClientId;
    std::string googleClientSecret;
    std::string authorizeUrl;
    std::string tokenUrl;
};

// The build's own registration (CMake cache values, empty by default).
std::string_view built_in_client_id(OAuthProvider provider);
std::string_view built_in_client_secret(OAuthProvider provider);

OAuthClient oauth_client(OAuthProvider provider, const OAuthOverrides& overrides);

// Empty when the client can sign in; otherwise what is missing, in words,
// for the account dialog and the entry's tooltip.
std::string missing_registration_words(const OAuthClient& client);
