/*
 * Takes a proxy address apart from the outside in: the scheme picks the type and default port, the
 * last '@' splits off the credentials, and what is left is host and port. The result is built in a
 * local ProxyConfig and assigned to the caller's one at the end, so a failed parse leaves that
 * unchanged. Once the decoded password is in the local copy, each return wipes it first.
 */
#include "tables/proxy_url.h"

#include <cctype>
#include <cstring>

#include "frame/host/host_records.h"
#include "frame/text/ascii.h"
#include "tables/proxy_messages.h"

namespace {

// Percent-decodes the user and password parts of a proxy address.
bool url_unescape(const std::string& in, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out.push_back(in[i]);
            continue;
        }
        // Two hex digits must follow within the text: in "a%4", i is 1 and i + 2 equals the size
        // 3, so decoding fails.
        if (i + 2 >= in.size() || !std::isxdigit(static_cast<unsigned char>(in[i + 1])) ||
            !std::isxdigit(static_cast<unsigned char>(in[i + 2])))
            return false;
        // "%40" gives 4 * 16 + 0 = 64, which is '@'.
        out.push_back(static_cast<char>(hex_digit_value(in[i + 1]) * 16 + hex_digit_value(in[i + 2])));
        i += 2;
    }
    return true;
}

// Only the text is lowered, so the prefix must be given in lower case.
bool starts_with_ignoring_case(const std::string& text, const char* prefix) {
    std::size_t n = std::strlen(prefix);
    if (text.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

}  // namespace

bool parse_proxy_url(const std::string& url, ProxyConfig& config, std::string& error) {
    static const struct {
        const char* scheme;
        int type;
        const char* defaultPort;
    } kSchemes[] = {
        {"socks4://", kProxySocks4, "1080"},
        {"socks5://", kProxySocks5, "1080"},
        {"http://", kProxyHttp, "8080"},
    };
    ProxyConfig parsed;
    std::string rest;
    const char* defaultPort = nullptr;
    for (const auto& s : kSchemes) {
        if (starts_with_ignoring_case(url, s.scheme)) {
            parsed.type = s.type;
            defaultPort = s.defaultPort;
            rest = url.substr(std::strlen(s.scheme));
        }
    }
    if (parsed.type == 0) {
        error = "the proxy address must start with socks4://, socks5:// or http://";
        return false;
    }
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    // The last '@' is taken, so one left unescaped in the password does not cut the host short.
    std::size_t at = rest.rfind('@');
    if (at != std::string::npos) {
        std::string credentials = rest.substr(0, at);
        rest = rest.substr(at + 1);
        // The first colon ends the user name: "u:a:b" is user "u" with password "a:b". Without a
        // colon the whole text is the user name.
        std::size_t colon = credentials.find(':');
        std::string user = credentials.substr(0, colon);
        std::string password = colon == std::string::npos ? "" : credentials.substr(colon + 1);
        bool decoded = url_unescape(user, parsed.user) && url_unescape(password, parsed.password);
        wipe_secret(credentials);
        wipe_secret(password);
        if (!decoded || parsed.user.empty()) {
            wipe_secret(parsed.password);
            error = "the proxy user name is missing or badly escaped";
            return false;
        }
    }
    std::size_t colon = rest.rfind(':');
    if (!rest.empty() && rest.front() == '[') {
        std::size_t close = rest.find(']');
        if (close == std::string::npos) {
            wipe_secret(parsed.password);
            error = "unclosed bracket in the proxy host";
            return false;
        }
        parsed.host = rest.substr(1, close - 1);
        // For "[::1]:1080" the bracket closes at 4 and the colon at 5 starts the port; the colons
        // inside the brackets are not taken for it.
        colon = rest.size() > close + 1 && rest[close + 1] == ':' ? close + 1 : std::string::npos;
    } else {
        parsed.host = rest.substr(0, colon);
    }
    // A trailing colon, as in "host:", gives an empty port, which is refused below instead of
    // becoming the default.
    parsed.port = colon == std::string::npos ? defaultPort : rest.substr(colon + 1);
    if (parsed.host.empty() || !http_host_acceptable(parsed.host.c_str())) {
        wipe_secret(parsed.password);
        error = "the proxy host is missing or not a host name";
        return false;
    }
    // At most five digits keeps the value within what std::stoi can return, so this must be tested
    // before the conversions.
    bool digits = !parsed.port.empty() && parsed.port.size() <= 5 &&
                  parsed.port.find_first_not_of("0123456789") == std::string::npos;
    if (!digits || std::stoi(parsed.port) < 1 || std::stoi(parsed.port) > 65535) {
        wipe_secret(parsed.password);
        error = "the proxy port must be a number from 1 to 65535";
        return false;
    }
    parsed.enabled = true;
    parsed.remoteNames = config.remoteNames;
    wipe_secret(config.password);
    config = parsed;
    wipe_secret(parsed.password);
    return true;
}
