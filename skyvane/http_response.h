// Reading the weather service's HTTP response, as steps over bytes: header
// lines one by one, then body blocks. Pure: the worker feeds it what the
// socket delivered and acts on the outcome.
#pragma once

#include <optional>
#include <string>

// Bounds against a hostile or broken server. A response that passes one is
// refused: the connection is reset and tried again when next due.
constexpr int kMaxBodyBytes = 1 << 20;
constexpr int kMaxHeaderLines = 200;

struct ResponseState {
    int readPhase = 1;        // 1 header lines, 2 body
    int contentLength = 0;    // of the last "Content-Length:" line, 0 when none came
    int received = 0;         // body bytes so far
    // The body so far; std::string keeps one zero byte after it. Absent until
    // a "Content-Length:" line or the first body bytes arrive.
    std::optional<std::string> body;
    int headerLines = 0;
};

enum class ResponseStep {
    More,      // keep reading
    Complete,  // the body is whole: show it, then reset
    Refused,   // reset without showing anything
};

// Back to the state of a new attempt.
void response_reset(ResponseState& response);

// The value of a "Content-Length:" line (the name in any letter case, blanks
// after the colon optional). Nothing when the line is another header; -1 when
// the value is negative or beyond kMaxBodyBytes.
std::optional<int> content_length_of(const char* line);

// One header line as received, ending in its line feed. `cut` marks a line
// that did not fit the line buffer: it is ignored whatever it begins with.
ResponseStep take_header_line(ResponseState& response, const char* line, bool cut);

// A block of body bytes.
ResponseStep take_body_bytes(ResponseState& response, const char* bytes, int count);

// The server closed (or the read failed) while the body was being read.
ResponseStep take_body_end(const ResponseState& response);
