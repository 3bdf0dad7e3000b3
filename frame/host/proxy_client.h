// Who a plug-in is to the host's proxy functions: stated once, in the
// plug-in's Deliverable (deliverable.h), and read by the connection engine.
#pragma once

struct ProxyClient {
    int clientId;                 // 1000 pop3, 1002 skyvane
    const char* tag;              // registered when the "proxy" table arrives
    const char* label;            // given to the SOCKS5 and HTTP proxy functions
    bool reportSocksHostFailure;  // skyvane stays silent for SOCKS hosts
};
