// The proxy the development host hands to the plug-ins, as its command line
// names it. Pure: no <windows.h>.
#pragma once

#include <string>

struct ProxyConfig {
    bool enabled = false;
    int type = 0;  // 1 SOCKS4, 2 SOCKS5, 3 HTTP
    std::string host;
    std::string port;
    std::string user;
    std::string password;  // never written to the transcript
    bool remoteNames = false;
};

// Parses socks4://[user:pass@]host:port, socks5://..., http://... (the user
// and password percent-encoded). False with `error` in words when the address
// is not one of those; `config` keeps its remoteNames and is replaced only
// on success.
bool parse_proxy_url(const std::string& url, ProxyConfig& config, std::string& error);
