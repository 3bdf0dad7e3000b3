/*
 * Works out when a token is due for renewal from times the caller passes in.
 */
#include "pop3/oauth/token_timing.h"

std::int64_t renewal_margin(std::int64_t lifetime) {
    const std::int64_t quarter = lifetime / 4;
    return quarter < 300 ? quarter : 300;
}

std::int64_t renewal_due_at(std::int64_t obtainedAt, std::optional<long> expiresIn) {
    const std::int64_t lifetime = expiresIn ? *expiresIn : kAssumedLifetime;
    // A lifetime of 3600 gives obtainedAt + 3300; one of 600 gives obtainedAt + 450.
    return obtainedAt + lifetime - renewal_margin(lifetime);
}

bool token_fresh(std::int64_t now, std::int64_t obtainedAt, std::int64_t renewAt) {
    return now >= obtainedAt && now < renewAt;
}
