// The loopback redirect of a sign-in (RFC 8252 7.3): the browser's one GET
// on the redirect path, carrying code and state or the provider's error, and
// the small page it is answered with. Anything else is refused. Pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// A request head longer than this is no redirect of ours.
constexpr std::size_t kMaxRedirectHead = 8192;

// Where the head ends (the offset past its empty line), none while it has not
// all arrived; a head past kMaxRedirectHead without its end is refused by
// read_redirect_request on what has arrived.
std::optional<std::size_t> redirect_head_end(std::string_view bytes);

struct RedirectRequest {
    enum class Kind {
        Code,           // the code, with the sign-in's own state
        ProviderError,  // the provider's error, with the sign-in's own state
        OtherPath,      // a request for another path (a favicon): 404, keep listening
        Refused,        // malformed, or not this sign-in's: the sign-in ends
    };
    Kind kind = Kind::Refused;
    std::string code;
    std::string error;             // printable, cut
    std::string errorDescription;  // printable, cut
    std::string refusal;           // Refused: why, in words
};

// Reads the head: "GET <path>?<query> HTTP/1.x". `expectedState` is the
// sign-in's own; a request whose state differs (or is missing, or doubled)
// is refused, as is one with a method other than GET.
RedirectRequest read_redirect_request(std::string_view head, std::string_view path, std::string_view expectedState);

// "%XX" decoded, "+" a blank (a query's form encoding); none when a "%" is
// not followed by two hex digits or the value decodes to a NUL.
std::optional<std::string> query_decode(std::string_view text);

// The whole HTTP answer: status, a small HTML page with `words` escaped.
std::string redirect_answer(int status, std::string_view words);

// The page's words: "Velmora is signed in to ADDRESS. You can close this
// page." and "Velmora could not sign in to ADDRESS: WHY. You can close this
// page."
std::string signed_in_words(std::string_view address);
std::string not_signed_in_words(std::string_view address, std::string_view why);

// &, <, >, " and ' as HTML character references.
std::string html_escape(std::string_view text);
