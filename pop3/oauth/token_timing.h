// When an access token is renewed: shortly before its lifetime runs out, so
// that a check never goes out with a token about to expire. Pure.
#pragma once

#include <cstdint>
#include <optional>

// A lifetime the answer does not tell is taken as an hour (RFC 6749 leaves
// it to the server; both big providers give an hour).
constexpr std::int64_t kAssumedLifetime = 3600;

// The renewal comes this long before the end: a quarter of the lifetime, at
// most five minutes.
std::int64_t renewal_margin(std::int64_t lifetime);

// The time (seconds since 1970) from which the token is renewed before use.
std::int64_t renewal_due_at(std::int64_t obtainedAt, std::optional<long> expiresIn);

// Whether a token obtained so is still to be used at `now`; a clock set back
// before `obtainedAt` renews it as well.
bool token_fresh(std::int64_t now, std::int64_t obtainedAt, std::int64_t renewAt);
