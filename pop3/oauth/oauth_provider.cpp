/*
 * Maps an OAuthProvider to the fixed texts that belong to it and assembles the OAuthClient from
 * which the sign-in and renewal requests are built. oauth_client starts with the endpoints and
 * scope written here, takes the registration through chosen, and lets the URL overrides have the
 * last word. missing_registration_words then judges the finished client, so give it what
 * oauth_client returned. Nothing is kept between calls.
 */
#include "pop3/oauth/oauth_provider.h"

#ifndef VELMORA_OAUTH_MICROSOFT_CLIENT_ID
// Applies only when the build defines no value itself; a definition on the compiler's command line
// wins.
#define VELMORA_OAUTH_MICROSOFT_CLIENT_ID ""
#endif
#ifndef VELMORA_OAUTH_GOOGLE_CLIENT_ID
#define VELMORA_OAUTH_GOOGLE_CLIENT_ID ""
#endif
#ifndef VELMORA_OAUTH_GOOGLE_CLIENT_SECRET
#define VELMORA_OAUTH_GOOGLE_CLIENT_SECRET ""
#endif

// None leaves the switch and yields the empty view. Without a default label, a compiler that
// checks enum switches can point out a provider added later but not handled here.
std::string_view provider_key(OAuthProvider provider) {
    switch (provider) {
    case OAuthProvider::Microsoft: return "microsoft";
    case OAuthProvider::Google: return "google";
    case OAuthProvider::None: break;
    }
    return {};
}

// The match is exact and case-sensitive, so "Google" gives nullopt. None has no key: an empty text
// gives nullopt too, and the caller decides what that means.
std::optional<OAuthProvider> provider_from_key(std::string_view key) {
    if (key == "microsoft") return OAuthProvider::Microsoft;
    if (key == "google") return OAuthProvider::Google;
    return std::nullopt;
}

std::string_view provider_name(OAuthProvider provider) {
    switch (provider) {
    case OAuthProvider::Microsoft: return "Microsoft";
    case OAuthProvider::Google: return "Google";
    case OAuthProvider::None: break;
    }
    return {};
}

std::string_view provider_imap_server(OAuthProvider provider) {
    switch (provider) {
    case OAuthProvider::Microsoft: return "outlook.office365.com";
    case OAuthProvider::Google: return "imap.gmail.com";
    case OAuthProvider::None: break;
    }
    return {};
}

std::string_view provider_pop3_server(OAuthProvider provider) {
    switch (provider) {
    case OAuthProvider::Microsoft: return "outlook.office365.com";
    case OAuthProvider::Google: return "pop.gmail.com";
    case OAuthProvider::None: break;
    }
    return {};
}

std::string_view built_in_client_id(OAuthProvider provider) {
    switch (provider) {
    case OAuthProvider::Microsoft: return VELMORA_OAUTH_MICROSOFT_CLIENT_ID;
    case OAuthProvider::Google: return VELMORA_OAUTH_GOOGLE_CLIENT_ID;
    case OAuthProvider::None: break;
    }
    return {};
}

std::string_view built_in_client_secret(OAuthProvider provider) {
    return provider == OAuthProvider::Google ? VELMORA_OAUTH_GOOGLE_CLIENT_SECRET : "";
}

namespace {

// An empty override counts as not set, so an override can replace a built-in value but cannot
// blank it.
std::string chosen(const std::string& override, std::string_view builtIn) {
    return override.empty() ? std::string(builtIn) : override;
}

}  // namespace

OAuthClient oauth_client(OAuthProvider provider, const OAuthOverrides& overrides) {
    OAuthClient client;
    client.provider = provider;
    switch (provider) {
    case OAuthProvider::Microsoft:
        client.authorizeUrl = "https://login.microsoftonline.com/common/oauth2/v2.0/authorize";
        client.tokenUrl = "https://login.microsoftonline.com/common/oauth2/v2.0/token";
        // offline_access is what makes Microsoft hand out a refresh token.
        client.scope =
            "https://outlook.office.com/IMAP.AccessAsUser.All https://outlook.office.com/POP.AccessAsUser.All "
            "offline_access";
        client.clientId = chosen(overrides.microsoftClientId, built_in_client_id(provider));
        break;
    case OAuthProvider::Google:
        client.authorizeUrl = "https://accounts.google.com/o/oauth2/v2/auth";
        client.tokenUrl = "https://oauth2.googleapis.com/token";
        client.scope = "https://mail.google.com/";
        client.clientId = chosen(overrides.googleClientId, built_in_client_id(provider));
        client.clientSecret = chosen(overrides.googleClientSecret, built_in_client_secret(provider));
        break;
    // Returns before the URL overrides are applied, so a client without a provider never has an
    // endpoint.
    case OAuthProvider::None: return client;
    }
    // These overrides belong to no particular provider: they replace the endpoints of whichever
    // one was chosen, each independently of the other.
    if (!overrides.authorizeUrl.empty()) client.authorizeUrl = overrides.authorizeUrl;
    if (!overrides.tokenUrl.empty()) client.tokenUrl = overrides.tokenUrl;
    return client;
}

std::string missing_registration_words(const OAuthClient& client) {
    // Tested first because a client of None has no id either and would otherwise be described
    // below as Google's.
    if (client.provider == OAuthProvider::None) return "no sign-in provider is chosen";
    if (!client.clientId.empty()) return {};
    const std::string key =
        client.provider == OAuthProvider::Microsoft ? "oauth_microsoft_client_id" : "oauth_google_client_id";
    return "This build has no " + std::string(provider_name(client.provider)) +
           " client id: the packager sets one, or " + key + " in pop3.ini names one (see the README)";
}
