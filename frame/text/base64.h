// Base64 (RFC 4648): the standard alphabet with padding for SASL and the
// settings file, and the URL-safe alphabet without padding for PKCE and
// `state`. Pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

std::string base64_encode(std::string_view bytes);
std::string base64url_encode(std::string_view bytes);

// The bytes of a padded standard base64 text; none when it holds any other
// character, a misplaced "=", or a length that is not a multiple of four.
std::optional<std::string> base64_decode(std::string_view text);
