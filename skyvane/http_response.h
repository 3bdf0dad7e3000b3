// Reading the weather service's HTTP response, as steps over bytes: header
// lines one by one, then body blocks, framed as HTTP/1.1 frames a response:
// the chunked coding when the server uses it, else Content-Length, else the
// server's close. Pure: the worker feeds it what the socket delivered and
// acts on the outcome.
#pragma once

#include <optional>
#include <string>

#include "chunked_body.h"

// Bounds against a hostile or broken server. A response that passes one is
// refused: the connection is reset and tried again when next due.
constexpr int kMaxBodyBytes = 1 << 20;
constexpr int kMaxHeaderLines = 200;
// A header line may be longer than the line buffer (its head is kept), up to
// this many bytes; a line that goes on past it is refused, so that a server
// sending one line without end cannot hold the exchange while it "progresses".
constexpr int kMaxHeaderLineBytes = 64 * 1024;

// How the end of the body is known.
enum class BodyFraming {
    UntilClose,  // no length and no chunked coding: the server's close ends it
    Length,      // Content-Length bytes, not one more
    Chunked,     // the last chunk ends it
};

struct ResponseState {
    int readPhase = 1;      // 1 header lines, 2 body
    int contentLength = 0;  // of the last "Content-Length:" line, 0 when none came
    int received = 0;       // body bytes so far (decoded when chunked)
    // The body so far; std::string keeps one zero byte after it. Absent until
    // a "Content-Length:" line or the first body bytes arrive.
    std::optional<std::string> body;
    int headerLines = 0;
    bool lengthGiven = false;
    // From the "Transfer-Encoding:" lines: none, chunked last, or another.
    enum class Coding { None, Chunked, Other } coding = Coding::None;
    BodyFraming framing = BodyFraming::UntilClose;  // decided at the empty line
    ChunkedDecoder chunks;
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

// For a "Transfer-Encoding:" line (the name in any letter case): whether
// "chunked" is its last coding. Nothing when the line is another header.
std::optional<bool> ends_in_chunked(const char* line);

// One header line as received, ending in its line feed (CR LF or a bare
// LF). `cut` marks a line that did not fit the line buffer: it is ignored
// whatever it begins with. The empty line ends the headers; a body framed
// as empty is refused there, as there is nothing to show.
ResponseStep take_header_line(ResponseState& response, const char* line, bool cut);

// A block of body bytes. Bytes past the framed end are not part of the body.
ResponseStep take_body_bytes(ResponseState& response, const char* bytes, int count);

// The server closed (or the read failed) while the body was being read:
// what has arrived is the body.
ResponseStep take_body_end(const ResponseState& response);

// The exchange's time limit ended the body. A body whose end the server
// never marks (no length, no chunked coding) is whole with what has arrived;
// one whose length or last chunk never came is not.
ResponseStep take_overdue_end(const ResponseState& response);
