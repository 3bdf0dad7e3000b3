// The development host's command line. Pure.
#pragma once

#include <string>
#include <vector>

struct HostOptions {
    std::vector<std::string> plugins;  // DLL paths, in load order
    std::string settingsDir;           // always ends with a backslash once parsed
    std::string transcript;            // empty: no transcript
    int seconds = -1;                  // -1: until the window is closed
    std::string script;                // empty: none; "-": standard input
    std::string proxy;                 // proxy URL, empty for none
    bool proxyRemoteNames = false;
    bool noProxyTable = false;
    bool testMode = false;
    bool noWindow = false;
};

// False with `error` set when an argument is unknown, a value is missing
// or malformed, or no plug-in or settings folder is named.
bool parse_host_options(const std::vector<std::string>& args, HostOptions& options, std::string& error);

extern const char kHostUsage[];
