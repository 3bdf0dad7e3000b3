// Reading the token endpoint's answers and a mail server's bearer error
// challenge. The reading never fails hard; tokens it takes are printable
// and within their bound, words within theirs.
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "pop3/oauth/sasl_bearer.h"
#include "pop3/oauth/token_answer.h"

// Feeds one input to two separate readers: read_token_answer, whose result is checked by the rules
// for its kind, and bearer_challenge_words, whose sentence must keep its fixed opening and stay
// within 100 bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body = input_text(data, size);
    const TokenAnswer answer = read_token_answer(body);
    // Passes 0x20 to 0x7E only, so CR, LF, NUL and bytes from 0x80 up fail. An empty text passes,
    // which lets an answer without a refresh token through.
    const auto printable = [](const std::string& text) {
        for (const char c : text)
            if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return false;
        return true;
    };
    switch (answer.kind) {
    case TokenAnswer::Kind::Tokens:
        FUZZ_CHECK(!answer.accessToken.empty() && answer.accessToken.size() <= kMaxTokenBytes);
        FUZZ_CHECK(printable(answer.accessToken) && printable(answer.refreshToken));
        // A blank is 0x20 and passes printable, so it needs its own check.
        FUZZ_CHECK(answer.accessToken.find(' ') == std::string::npos);
        FUZZ_CHECK(!answer.expiresIn || *answer.expiresIn >= 0);
        break;
    case TokenAnswer::Kind::Error:
        FUZZ_CHECK(!answer.error.empty() && answer.error.size() <= 64);
        FUZZ_CHECK(answer.errorDescription.size() <= kMaxErrorWords);
        FUZZ_CHECK(printable(token_error_words(answer)));
        break;
    case TokenAnswer::Kind::Unreadable: FUZZ_CHECK(!answer.reason.empty()); break;
    }
    // Runs for every input, whatever kind the token reading gave.
    const std::string words = bearer_challenge_words(body);
    FUZZ_CHECK(words.rfind("the server refused the access token", 0) == 0 && words.size() <= 100);
    return 0;
}
