/*
 * Builds the texts a sign-in sends: the query of the authorization page, the form bodies for the
 * token endpoint and the HTTP request that carries them. Both query and bodies grow through
 * add_parameter, which encodes each value with percent_encode. https_target splits and checks the
 * token address first, and token_http_request then writes its parts into the request unencoded,
 * relying on those checks. No function here does any network work or keeps state.
 */
#include "pop3/oauth/oauth_requests.h"

namespace {

bool unreserved(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

void add_parameter(std::string& to, std::string_view name, std::string_view value) {
    if (!to.empty() && to.back() != '?' && to.back() != '&') to += '&';
    to += name;
    to += '=';
    to += percent_encode(value);
}

// Leaves out "@", "[", "]" and "%", which is how user info and bracketed IPv6 addresses are turned
// away.
bool host_character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

}  // namespace

std::string percent_encode(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        if (unreserved(c)) {
            out += c;
            continue;
        }
        // The cast comes before the shift because char may be signed, and a negative value would
        // index outside kHex. Byte 0xE9 gives digits 14 and 9, so "%E9"; a blank becomes "%20",
        // not "+".
        const auto byte = static_cast<unsigned char>(c);
        out += '%';
        out += kHex[byte >> 4];
        out += kHex[byte & 0x0F];
    }
    return out;
}

std::string redirect_uri(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port) + "/"; }

std::string authorization_url(const OAuthClient& client, const SignInRequest& request) {
    std::string url = client.authorizeUrl;
    if (url.find('?') == std::string::npos) url += '?';
    add_parameter(url, "response_type", "code");
    add_parameter(url, "client_id", client.clientId);
    add_parameter(url, "redirect_uri", request.redirectUri);
    add_parameter(url, "scope", client.scope);
    add_parameter(url, "state", request.state);
    add_parameter(url, "code_challenge", request.challenge);
    add_parameter(url, "code_challenge_method", "S256");
    if (!request.loginHint.empty()) add_parameter(url, "login_hint", request.loginHint);
    if (client.provider == OAuthProvider::Google) {
        add_parameter(url, "access_type", "offline");
        add_parameter(url, "prompt", "consent");
    }
    return url;
}

// RFC 6749 and RFC 7636 tie this body to the authorization request: redirectUri must be the same
// text that was sent there, and verifier the one its challenge was made from.
std::string code_exchange_body(const OAuthClient& client, std::string_view code, std::string_view verifier,
                               std::string_view redirectUri) {
    std::string body;
    add_parameter(body, "grant_type", "authorization_code");
    add_parameter(body, "code", code);
    add_parameter(body, "redirect_uri", redirectUri);
    add_parameter(body, "client_id", client.clientId);
    add_parameter(body, "code_verifier", verifier);
    if (!client.clientSecret.empty()) add_parameter(body, "client_secret", client.clientSecret);
    return body;
}

std::string refresh_body(const OAuthClient& client, std::string_view refreshToken) {
    std::string body;
    add_parameter(body, "grant_type", "refresh_token");
    add_parameter(body, "refresh_token", refreshToken);
    add_parameter(body, "client_id", client.clientId);
    if (!client.clientSecret.empty()) add_parameter(body, "client_secret", client.clientSecret);
    return body;
}

std::optional<HttpsTarget> https_target(std::string_view url) {
    constexpr std::string_view kScheme = "https://";
    if (url.substr(0, kScheme.size()) != kScheme) return std::nullopt;
    url.remove_prefix(kScheme.size());
    const std::size_t pathStart = url.find_first_of("/?");
    std::string_view authority = url.substr(0, pathStart);
    std::string_view path = pathStart == std::string_view::npos ? std::string_view() : url.substr(pathStart);
    HttpsTarget target;
    if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
        const std::string_view digits = authority.substr(colon + 1);
        // Five digits at most keep the sum at 99999 or below, so it cannot overflow before the
        // range check.
        if (digits.empty() || digits.size() > 5) return std::nullopt;
        unsigned long port = 0;
        for (const char c : digits) {
            if (c < '0' || c > '9') return std::nullopt;
            port = port * 10 + static_cast<unsigned long>(c - '0');
        }
        if (port == 0 || port > 65535) return std::nullopt;
        target.port = static_cast<std::uint16_t>(port);
        authority = authority.substr(0, colon);
    }
    if (authority.empty()) return std::nullopt;
    for (const char c : authority)
        if (!host_character(c)) return std::nullopt;
    // A blank or line break in the path would end the request line early, and a fragment is not
    // part of what HTTP sends to a server.
    for (const char c : path)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F || c == '#')
            return std::nullopt;
    target.host = authority;
    target.path = path.empty() ? "/" : std::string(path);
    // A path that begins with its query gets its "/" in front; built anew, as
    // an insert into the string makes GCC 12 warn of an overlap (-Wrestrict).
    if (target.path[0] == '?') target.path = std::string("/").append(target.path);
    return target;
}

std::string token_http_request(const HttpsTarget& target, std::string_view body) {
    // Appended piece by piece: "literal" + std::string&& makes GCC 12 warn of
    // an overlapping copy that cannot happen (-Wrestrict).
    std::string request = "POST ";
    request.append(target.path).append(" HTTP/1.1\r\nHost: ").append(target.host);
    // The Host field names the port only when it is not the default of https.
    if (target.port != 443) request.append(":").append(std::to_string(target.port));
    // Content-Length counts the bytes of body, which is appended unchanged; it must already be
    // form-encoded.
    request +=
        "\r\nUser-Agent: Velmora-pop3\r\nAccept: application/json\r\nAccept-Encoding: identity\r\n"
        "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    request += body;
    return request;
}

bool openable_https_address(std::string_view url) {
    if (url.substr(0, 8) != "https://" || url.size() <= 8) return false;
    for (const char c : url)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F || c == '"') return false;
    return true;
}
