// The token endpoint's answer (RFC 6749 5.1 and 5.2): the tokens of a
// success, or the error of a refusal. Read with nlohmann-json. Pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

struct TokenAnswer {
    enum class Kind { Tokens, Error, Unreadable };
    Kind kind = Kind::Unreadable;
    std::string accessToken;
    std::optional<long> expiresIn;  // seconds, when the answer tells
    std::string refreshToken;       // empty when the answer brings none (keep the one held)
    std::string error;              // the error code, e.g. "invalid_grant"
    std::string errorDescription;   // printable, cut to kMaxErrorWords
    std::string reason;             // Unreadable: why, in words
};

constexpr std::size_t kMaxErrorWords = 200;
// A token longer than this is no token we take (providers' are 1 to 3 KiB).
constexpr std::size_t kMaxTokenBytes = 16384;

// `body` is the answer's body, whatever its status: a 2xx one is expected to
// hold tokens, a 400 or 401 an error object.
TokenAnswer read_token_answer(std::string_view body);

// The grant is gone (revoked, expired, the password changed): only a new
// sign-in helps.
bool grant_refused(const TokenAnswer& answer);

// What the user is told of an error answer: "the sign-in server refused:
// invalid_grant (the description)".
std::string token_error_words(const TokenAnswer& answer);

// A text of outside origin as one line of printable ASCII, cut to `limit`.
std::string printable_ascii(std::string_view text, std::size_t limit);
