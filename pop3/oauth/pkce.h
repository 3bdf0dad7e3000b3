// Proof Key for Code Exchange (RFC 7636, S256) and the `state` of a
// sign-in. The random bytes come from the caller (the system's generator on
// Windows), so that the rules here are pure and testable.
#pragma once

#include <string>
#include <string_view>

// The verifier: base64url without padding of 32 random bytes (43 characters).
constexpr std::size_t kVerifierRandomBytes = 32;
std::string pkce_verifier(std::string_view randomBytes);

// The challenge: base64url without padding of SHA-256 of the verifier.
std::string pkce_challenge(std::string_view verifier);

// The `state`: base64url without padding of 16 random bytes.
constexpr std::size_t kStateRandomBytes = 16;
std::string oauth_state(std::string_view randomBytes);

// Compares two texts in a time that does not depend on where they differ.
bool same_secret_text(std::string_view a, std::string_view b);
