#include "http_response.h"

#include <cstring>

namespace {

bool starts_with_ignoring_case(const char* text, const char* prefix)
{
    for (; *prefix != '\0'; ++text, ++prefix) {
        char a = *text;
        char b = *prefix;
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a != b) return false;  // also ends at the text's terminator
    }
    return true;
}

bool is_blank(char c)
{
    return c == ' ' || c == '\t';
}

}  // namespace

void response_reset(ResponseState& response)
{
    response = ResponseState{};
}

std::optional<int> content_length_of(const char* line)
{
    if (!starts_with_ignoring_case(line, "Content-Length:")) return std::nullopt;
    const char* p = std::strchr(line, ':') + 1;
    while (is_blank(*p)) ++p;
    if (*p == '-') return -1;
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > kMaxBodyBytes) return -1;
    }
    return static_cast<int>(value);
}

ResponseStep take_header_line(ResponseState& response, const char* line, bool cut)
{
    if (++response.headerLines > kMaxHeaderLines) return ResponseStep::Refused;
    if (cut) return ResponseStep::More;
    if (std::optional<int> length = content_length_of(line)) {
        if (*length < 0) return ResponseStep::Refused;
        response.contentLength = *length;
        response.body.emplace();
        response.body->reserve(static_cast<std::size_t>(*length));
        return ResponseStep::More;
    }
    if (line[0] == '\r' && line[1] == '\n') response.readPhase = 2;
    return ResponseStep::More;
}

ResponseStep take_body_bytes(ResponseState& response, const char* bytes, int count)
{
    if (count <= 0) return ResponseStep::More;
    if (count > kMaxBodyBytes - response.received) return ResponseStep::Refused;
    if (!response.body) response.body.emplace();
    response.body->append(bytes, static_cast<std::size_t>(count));
    response.received += count;
    return response.received == response.contentLength ? ResponseStep::Complete : ResponseStep::More;
}

ResponseStep take_body_end(const ResponseState& response)
{
    return response.received > 0 ? ResponseStep::Complete : ResponseStep::Refused;
}
