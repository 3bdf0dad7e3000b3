/*
 * Derives the PKCE texts and the state from the caller's random bytes, and compares secrets.
 */
#include "pop3/oauth/pkce.h"

#include "frame/text/base64.h"
#include "pop3/oauth/sha256.h"

std::string pkce_verifier(std::string_view randomBytes) { return base64url_encode(randomBytes); }

// Hashes the verifier's text, not the random bytes behind it, and encodes the raw digest rather
// than its hex form.
std::string pkce_challenge(std::string_view verifier) {
    const Sha256Digest digest = sha256(verifier);
    return base64url_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::string oauth_state(std::string_view randomBytes) { return base64url_encode(randomBytes); }

bool same_secret_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    // Collects differences without leaving early; only unequal lengths return sooner.
    for (std::size_t i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i]) ^ static_cast<unsigned char>(b[i]);
    return difference == 0;
}
