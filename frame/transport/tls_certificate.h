// The server certificate check of a TLS session: the chain built against the
// system's trusted roots and judged by the SSL policy for the server's name.
#pragma once

#include <cstdint>
#include <string>

#include <windows.h>
#include <wincrypt.h>

#include "frame/transport/tls_records.h"

struct CertificateVerdict {
    TlsFailure failure = TlsFailure::None;
    std::uint32_t status = 0;  // the Windows code behind it
};

// None when the certificate chains to a trusted root, is valid now, is meant
// for server authentication and names `serverName`.
CertificateVerdict check_server_certificate(PCCERT_CONTEXT certificate, const std::string& serverName);
