// SHA-256 (FIPS 180-4), for the PKCE challenge. Small and pure, so that the
// challenge is built and tested the same way natively and in the DLL; the
// random bytes it hashes come from the system (oauth_random on Windows).
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::string_view bytes);
