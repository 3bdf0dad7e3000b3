// The function tables the development host hands to the plug-ins at
// "pluginFunctions": "proxy" (real SOCKS4, SOCKS5 and HTTP CONNECT handshakes)
// and "xml" (Windows' own XmlLite reader building the host's node records).
// The "events" table lives with the host core.
#pragma once

#include <string>

#include "frame/host/host_records.h"
#include "tables/proxy_url.h"

// The settings that getProxySettings hands out from now on.
void proxy_table_configure(const ProxyConfig& config);

// The twelve proxy slots, in the order of ProxyFunctions.
void** proxy_table();

// The three xml slots, in the order of XmlFunctions.
void** xml_table();
