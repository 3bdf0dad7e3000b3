// TLS under the transport seam: Windows' SChannel through TlsSession, the
// handshake driven by the engine's readable and writable reports, the
// certificate checked before the transport is Ready.
#pragma once

#include <memory>

#include "frame/transport/transport.h"

std::unique_ptr<Transport> make_tls_transport(SocketHandle s);
