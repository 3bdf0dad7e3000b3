// Reading the browser's request on the loopback redirect. The input is the
// bytes as they arrive, cut into receives by 0x1E; the head is read once
// whole (or past its bound), as the listener does. A code is taken only
// with the sign-in's own state, and the answer page is well framed.
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "pop3/oauth/redirect_request.h"
#include "pop3/oauth/token_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr std::string_view kState = "S1";
    std::string arrived;
    for (const std::string_view piece : split_at_cuts(input_text(data, size))) {
        arrived += piece;
        const std::optional<std::size_t> end = redirect_head_end(arrived);
        if (!end && arrived.size() <= kMaxRedirectHead) continue;
        const std::string_view head = end ? std::string_view(arrived).substr(0, *end) : std::string_view(arrived);
        const RedirectRequest request = read_redirect_request(head, "/", kState);
        if (request.kind == RedirectRequest::Kind::Code) {
            FUZZ_CHECK(!request.code.empty() && request.code.size() <= kMaxTokenBytes);
            FUZZ_CHECK(head.find("state=S1") != std::string_view::npos);
        }
        if (request.kind == RedirectRequest::Kind::Refused) FUZZ_CHECK(!request.refusal.empty());
        const std::string page = redirect_answer(400, not_signed_in_words("a@b", request.errorDescription));
        const std::size_t bodyStart = page.find("\r\n\r\n");
        FUZZ_CHECK(bodyStart != std::string::npos);
        FUZZ_CHECK(page.find("Content-Length: " + std::to_string(page.size() - bodyStart - 4) + "\r\n") !=
                   std::string::npos);
        FUZZ_CHECK(page.find('<', page.find("<p>") + 1) == page.find("</p>"));
        break;
    }
    return 0;
}
