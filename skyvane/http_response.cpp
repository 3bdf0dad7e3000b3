/*
 * Advances a caller-owned ResponseState through one HTTP response and says after each step whether
 * to read on, show the body or give up. Header lines go to take_header_line until the empty line
 * fixes the framing and sets readPhase to 2; from then on blocks go to take_body_bytes. When no
 * block completes the body, take_body_end or take_overdue_end judges what has arrived. The state
 * must go through response_reset before it serves another attempt.
 */
#include "http_response.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

// Folds ASCII letters only, so header names compare alike in every locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_ignoring_case(const char* text, const char* prefix) {
    for (; *prefix != '\0'; ++text, ++prefix)
        if (lower(*text) != lower(*prefix)) return false;  // also ends at the text's terminator
    return true;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A line without its line feed and a carriage return before it.
std::string_view without_line_end(const char* line) {
    // Strips at most one line feed and then one carriage return, so both "\r\n" and "\n" become
    // empty, which is how the end of the headers is recognised.
    std::string_view text = line;
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    return text;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// At the empty line: the coding wins over a length; a coding other than
// chunked last leaves the close to end the body.
BodyFraming framing_of(const ResponseState& response) {
    if (response.coding == ResponseState::Coding::Chunked) return BodyFraming::Chunked;
    if (response.coding == ResponseState::Coding::Other) return BodyFraming::UntilClose;
    return response.lengthGiven ? BodyFraming::Length : BodyFraming::UntilClose;
}

ResponseStep end_headers(ResponseState& response) {
    response.readPhase = 2;
    response.framing = framing_of(response);
    // Only a given length can show here that the body is empty; the other framings find out when
    // the body ends.
    if (response.framing == BodyFraming::Length && response.contentLength == 0) return ResponseStep::Refused;
    return ResponseStep::More;
}

std::string& body_of(ResponseState& response) {
    // A Content-Length line has already created the body with its space reserved; otherwise the
    // first block creates it.
    if (!response.body) response.body.emplace();
    return *response.body;
}

ResponseStep take_length_framed(ResponseState& response, const char* bytes, int count) {
    // Takes no more than is still owed. With a length of 10 and 8 received, a block of 5 adds 2
    // bytes and completes the body.
    const int take = std::min(count, response.contentLength - response.received);
    body_of(response).append(bytes, static_cast<std::size_t>(take));
    response.received += take;
    return response.received == response.contentLength ? ResponseStep::Complete : ResponseStep::More;
}

ResponseStep take_until_close(ResponseState& response, const char* bytes, int count) {
    // Subtracting from the limit avoids the overflow that adding count to received could cause. A
    // block that would pass the limit is refused whole, not cut.
    if (count > kMaxBodyBytes - response.received) return ResponseStep::Refused;
    body_of(response).append(bytes, static_cast<std::size_t>(count));
    response.received += count;
    return ResponseStep::More;
}

ResponseStep take_chunked(ResponseState& response, const char* bytes, int count) {
    std::string& body = body_of(response);
    std::size_t used = 0;
    // The decoder's state lives in the response, so a chunk may be split across blocks. The used
    // count is not needed, since bytes after the last chunk are ignored.
    const ChunkedStep step = decode_chunked(response.chunks, std::string_view(bytes, static_cast<std::size_t>(count)),
                                            body, kMaxBodyBytes, used);
    response.received = static_cast<int>(body.size());
    if (step == ChunkedStep::Malformed) return ResponseStep::Refused;
    if (step == ChunkedStep::More) return ResponseStep::More;
    // The last chunk has come; a body that decoded to nothing is refused, as a zero length is.
    return response.received > 0 ? ResponseStep::Complete : ResponseStep::Refused;
}

}  // namespace

// A fresh value also drops the body and the chunk decoder's progress, so nothing leaks into the
// next response.
void response_reset(ResponseState& response) { response = ResponseState{}; }

std::optional<int> content_length_of(const char* line) {
    if (!starts_with_ignoring_case(line, "Content-Length:")) return std::nullopt;
    // The matched prefix contains the colon, so strchr cannot return null here.
    const char* p = std::strchr(line, ':') + 1;
    while (is_blank(*p)) ++p;
    if (*p == '-') return -1;
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // Testing after each digit stops a long run of digits before it can overflow. 1048576 is
        // the largest length accepted.
        if (value > kMaxBodyBytes) return -1;
    }
    return static_cast<int>(value);
}

std::optional<bool> ends_in_chunked(const char* line) {
    if (!starts_with_ignoring_case(line, "Transfer-Encoding:")) return std::nullopt;
    std::string_view codings = without_line_end(line);
    codings.remove_prefix(std::strlen("Transfer-Encoding:"));
    std::size_t comma = codings.rfind(',');
    // Empty list elements at the end are dropped one by one: "gzip, chunked, ," shrinks to "gzip,
    // chunked", whose last coding is "chunked".
    while (comma != std::string_view::npos && trimmed(codings.substr(comma + 1)).empty()) {
        codings = codings.substr(0, comma);  // an empty element of the list
        comma = codings.rfind(',');
    }
    const std::string_view last = trimmed(comma == std::string_view::npos ? codings : codings.substr(comma + 1));
    return equals_ignoring_case(last, "chunked");
}

ResponseStep take_header_line(ResponseState& response, const char* line, bool cut) {
    // Counted before anything else, so cut and unknown lines use up the allowance too; the 201st
    // line is refused.
    if (++response.headerLines > kMaxHeaderLines) return ResponseStep::Refused;
    if (cut) return ResponseStep::More;
    // This tests whether a value is present, not whether it is nonzero, so a length of 0 enters
    // the branch as well.
    if (std::optional<int> length = content_length_of(line)) {
        if (*length < 0) return ResponseStep::Refused;
        response.contentLength = *length;
        response.lengthGiven = true;
        response.body.emplace();
        // The length was checked against kMaxBodyBytes, so a server cannot make this reserve more
        // than 1 MiB.
        response.body->reserve(static_cast<std::size_t>(*length));
        return ResponseStep::More;
    }
    // Presence is tested here too: a false answer still enters and records Other, which later
    // outranks any length. With several such lines, the last one decides.
    if (std::optional<bool> chunked = ends_in_chunked(line)) {
        response.coding = *chunked ? ResponseState::Coding::Chunked : ResponseState::Coding::Other;
        return ResponseStep::More;
    }
    if (without_line_end(line).empty()) return end_headers(response);
    return ResponseStep::More;
}

ResponseStep take_body_bytes(ResponseState& response, const char* bytes, int count) {
    // An empty read changes nothing; the end of the stream is reported through take_body_end.
    if (count <= 0) return ResponseStep::More;
    switch (response.framing) {
    case BodyFraming::Length: return take_length_framed(response, bytes, count);
    case BodyFraming::Chunked: return take_chunked(response, bytes, count);
    case BodyFraming::UntilClose: break;
    }
    return take_until_close(response, bytes, count);
}

ResponseStep take_body_end(const ResponseState& response) {
    // The framing is not consulted: any byte received makes the body complete, and none refuses
    // it.
    return response.received > 0 ? ResponseStep::Complete : ResponseStep::Refused;
}

ResponseStep take_overdue_end(const ResponseState& response) {
    // Unlike a close, a timeout does not complete a body that had a length or chunks to wait for.
    if (response.framing != BodyFraming::UntilClose) return ResponseStep::Refused;
    return take_body_end(response);
}
