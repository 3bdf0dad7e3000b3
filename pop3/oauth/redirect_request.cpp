/*
 * Reads the request a browser makes to the loopback address at the end of a sign-in and writes the
 * page it gets back. The caller gathers bytes until redirect_head_end finds the end, then passes
 * the head to read_redirect_request, which checks the request line, path, method, parameters and
 * state in that order before it looks at an error or a code. Each failed check becomes a Refused
 * result with its reason in words. redirect_answer wraps the closing words in HTML and HTTP.
 */
#include "pop3/oauth/redirect_request.h"

#include <vector>

#include "pop3/oauth/pkce.h"
#include "pop3/oauth/token_answer.h"

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

RedirectRequest refused(std::string why) {
    RedirectRequest request;
    request.refusal = std::move(why);
    return request;
}

// The name is a view into the head and stays undecoded, so the head must outlive it; the value is
// a copy, since decoding changes it.
struct Parameter {
    std::string_view name;
    std::string value;
};

}  // namespace

std::optional<std::size_t> redirect_head_end(std::string_view bytes) {
    // Bare LF line ends are taken as RFC 9112 allows.
    const std::size_t crlf = bytes.find("\r\n\r\n");
    const std::size_t lf = bytes.find("\n\n");
    if (crlf == std::string_view::npos && lf == std::string_view::npos) return std::nullopt;
    // The earlier of the two endings wins, so an empty line in bytes after the head cannot move
    // its end. For "GET / HTTP/1.1\r\n\r\n" the match is at 14 and the result 18.
    if (lf == std::string_view::npos || (crlf != std::string_view::npos && crlf < lf)) return crlf + 4;
    return lf + 2;
}

std::optional<std::string> query_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            // The "%" and two digits must all be there: "a%4" has two characters left at the "%"
            // and is refused. "%41" gives 4 * 16 + 1 = 65, an "A".
            if (text.size() - i < 3) return std::nullopt;
            const int high = hex_digit(text[i + 1]);
            const int low = hex_digit(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            const char byte = static_cast<char>(high * 16 + low);
            if (byte == '\0') return std::nullopt;
            out += byte;
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

RedirectRequest read_redirect_request(std::string_view head, std::string_view path, std::string_view expectedState) {
    if (head.size() > kMaxRedirectHead) return refused("the request is too long");
    // Only the first line is read; header fields have no influence on the result.
    const std::size_t lineEnd = head.find('\n');
    if (lineEnd == std::string_view::npos) return refused("the request is incomplete");
    std::string_view line = head.substr(0, lineEnd);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Splitting at the first and the last blank leaves any further blank inside the target, where
    // the character check below refuses it.
    const std::size_t firstBlank = line.find(' ');
    const std::size_t lastBlank = line.rfind(' ');
    if (firstBlank == std::string_view::npos || lastBlank == firstBlank)
        return refused("the request line is malformed");
    const std::string_view method = line.substr(0, firstBlank);
    const std::string_view target = line.substr(firstBlank + 1, lastBlank - firstBlank - 1);
    const std::string_view version = line.substr(lastBlank + 1);
    if (version != "HTTP/1.1" && version != "HTTP/1.0") return refused("the request line is malformed");
    for (const char c : target)
        if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            return refused("the request line is malformed");
    const std::size_t question = target.find('?');
    const std::string_view targetPath = target.substr(0, question);
    // The path is compared before the method, so a request for another path, whatever its method,
    // does not end the sign-in.
    if (targetPath != path) {
        RedirectRequest other;
        other.kind = RedirectRequest::Kind::OtherPath;
        return other;
    }
    if (method != "GET") return refused("the request is not a GET");
    std::string_view query = question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
    std::vector<Parameter> parameters;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        // Skips the empty pieces of a query such as "a=1&&b=2". A piece without "=" is a name with
        // an empty value.
        if (pair.empty()) continue;
        const std::size_t equals = pair.find('=');
        std::optional<std::string> value =
            query_decode(equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1));
        if (!value) return refused("the request's parameters are malformed");
        const std::string_view name = pair.substr(0, equals);
        // Applies to every name, not just state and code, so the lookup below has one possible
        // match and the order of parameters does not matter.
        for (const Parameter& seen : parameters)
            if (seen.name == name) return refused("the request repeats a parameter");
        parameters.push_back({name, std::move(*value)});
    }
    const auto find = [&](std::string_view name) -> const std::string* {
        for (const Parameter& p : parameters)
            if (p.name == name) return &p.value;
        return nullptr;
    };
    const std::string* state = find("state");
    // Comes before error and code are read, so that a request from elsewhere can neither supply a
    // code nor report a failure for this sign-in.
    if (state == nullptr || !same_secret_text(*state, expectedState))
        return refused("the answer's state does not belong to this sign-in");
    RedirectRequest request;
    // An error takes precedence over a code in the same request. Its text comes from outside, so
    // it goes through printable_ascii; a missing description stays empty.
    if (const std::string* error = find("error")) {
        request.kind = RedirectRequest::Kind::ProviderError;
        request.error = printable_ascii(*error, 64);
        if (const std::string* description = find("error_description"))
            request.errorDescription = printable_ascii(*description, kMaxErrorWords);
        return request;
    }
    const std::string* code = find("code");
    if (code == nullptr || code->empty()) return refused("the answer holds no code");
    if (code->size() > kMaxTokenBytes) return refused("the answer's code is too long");
    request.kind = RedirectRequest::Kind::Code;
    request.code = *code;
    return request;
}

// Works through the input once, so the "&" of a reference it has just written is not escaped
// again.
std::string html_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// Any status but 200 and 404 gets the reason "Bad Request". The words are escaped here, so callers
// pass plain text, in windows-1252 as the page declares.
std::string redirect_answer(int status, std::string_view words) {
    const char* reason = status == 200 ? "OK" : status == 404 ? "Not Found" : "Bad Request";
    const std::string body =
        "<!DOCTYPE html>\n<html><head><meta charset=\"windows-1252\"><title>Velmora</title></head>"
        "<body><p>" +
        html_escape(words) + "</p></body></html>\n";
    // The length is taken from the finished body, after escaping has made it longer.
    return "HTTP/1.1 " + std::to_string(status) + " " + reason +
           "\r\nContent-Type: text/html; charset=windows-1252\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body;
}

std::string signed_in_words(std::string_view address) {
    return "Velmora is signed in to " + std::string(address) + ". You can close this page.";
}

// The full stop after why is added here, so a reason is passed without one, as the refusals above
// are worded.
std::string not_signed_in_words(std::string_view address, std::string_view why) {
    return "Velmora could not sign in to " + std::string(address) + ": " + std::string(why) +
           ". You can close this page.";
}
