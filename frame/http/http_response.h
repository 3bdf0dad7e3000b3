// Reading an HTTP/1.1 response as RFC 9112 frames it, as steps over bytes:
// the status line, the header fields (obs-fold unfolded), interim 1xx
// answers skipped, then the body: the chunked coding when the server uses
// it, else Content-Length, else the server's close. Only a 2xx answer with
// content and no coding is taken; anything else is refused with the failure
// kind that tells why. Pure and not tied to one service: a worker feeds it
// what its socket delivered and acts on the outcome.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "frame/engine/exchange_failure.h"
#include "frame/engine/line_assembler.h"
#include "frame/http/chunked_body.h"

// Bounds against a hostile or broken server. A response that passes one is
// refused: the connection is reset and tried again when next due.
constexpr int kMaxBodyBytes = 1 << 20;
// Every line before the body counts, those of interim answers too.
constexpr int kMaxHeaderLines = 200;
// A header line may be longer than the line buffer (its head is kept), up to
// this many bytes; a line that goes on past it is refused, so that a server
// sending one line without end cannot hold the exchange while it "progresses".
constexpr int kMaxHeaderLineBytes = 64 * 1024;
// A field with its folded continuation lines; a longer one is cut.
constexpr std::size_t kMaxFieldBytes = 8 * 1024;
// The server's reason phrase and a coding's name reach a tooltip: cut there.
constexpr std::size_t kMaxShownWordBytes = 64;
// Retry-After is honoured up to this long.
constexpr std::int64_t kMaxRetryAfterSeconds = 3600;

// How the end of the body is known.
enum class BodyFraming {
    UntilClose,  // no length and no chunked coding: the server's close ends it
    Length,      // Content-Length bytes, not one more
    Chunked,     // the last chunk ends it
};

// A status line's code and reason phrase (printable, cut to kMaxShownWordBytes).
struct HttpStatus {
    int code = 0;  // 0 until the status line came
    std::string reason;
};

// What part of the answer the reader is in.
enum class ReadPhase {
    Head,  // the status line and the header lines (of interim answers too)
    Body,  // the final answer's body
};

struct ResponseState {
    ReadPhase phase = ReadPhase::Head;
    int contentLength = 0;  // of the Content-Length field, 0 when none came
    int received = 0;       // body bytes so far (decoded when chunked)
    std::string body;       // the body so far, with its length
    int headerLines = 0;
    bool lengthGiven = false;
    // From the Transfer-Encoding fields: none, chunked last, or identity last.
    enum class Coding { None, Chunked, Other } coding = Coding::None;
    BodyFraming framing = BodyFraming::UntilClose;  // decided at the empty line
    ChunkedDecoder chunks;
    HttpStatus status;                      // of the answer being read (interim ones are skipped)
    int interimAnswers = 0;                 // 1xx answers skipped before it
    std::string field;                      // the field line being read, folds joined by a blank
    bool fieldCut = false;                  // it did not fit: ignored, or refused for a framing field
    std::optional<std::string> retryAfter;  // the final answer's Retry-After value
    std::string refusedCoding;              // a content or transfer coding we cannot read
    // A framing fault of the final answer's fields, told at the empty line
    // unless the status is told instead.
    std::optional<ExchangeFailure> fieldFault;
    // Why the answer was refused, once a step returned Refused.
    ExchangeFailure failure = ExchangeFailure::AnswerRefused;
    // Set by a reader whose server explains a refused status in the body
    // (Open-Meteo's error object): that body is read too, within the same
    // framing and bounds, and the answer then ends Refused for its status.
    bool readsRefusedBody = false;
};

enum class ResponseStep {
    More,      // keep reading
    Complete,  // the body is whole: use it, then reset
    Refused,   // reset without using anything; `failure` tells why
};

// Back to the state of a new attempt.
void response_reset(ResponseState& response);

// A status line without its line end: "HTTP/1.1 503 Service Unavailable".
// Nothing when it is not one (the version, or a code outside 100 to 599).
std::optional<HttpStatus> parse_status_line(std::string_view line);

// One line as received, ending in its line feed (CR LF or a bare LF); `cut`
// marks a line that did not fit the line buffer (its head is given). The
// first line of an answer is its status line; an interim 1xx answer's header
// section is skipped and the next status line read. The empty line of the
// final answer decides: a status other than 2xx, a coding, two different
// lengths, an unreadable one or no content refuse it.
ResponseStep take_header_line(ResponseState& response, std::string_view line, bool cut);

// A block of body bytes. Bytes past the framed end are not part of the body.
ResponseStep take_body_bytes(ResponseState& response, const char* bytes, int count);

// Bytes as they arrived, in whatever pieces: the head's lines assembled in
// `line` and judged one by one (a line that goes on past kMaxHeaderLineBytes
// is refused), then the body. What is read is taken off the front of
// `arrived`; reading stops at the first step that is not More, whatever is
// left belonging to no answer of this exchange. The worker, the tests and the
// fuzzers all read an answer through this.
ResponseStep take_response_bytes(ResponseState& response, LineAssembler& line, std::string_view& arrived);

// The server closed (or the read failed) while the body was being read: a
// body ended by close is whole (empty: refused as such); one whose length or
// last chunk never came is incomplete.
ResponseStep take_body_end(ResponseState& response);

// The exchange's time limit ended the body. A body whose end the server never
// marks (no length, no chunked coding) is whole with what has arrived; one
// whose length or last chunk never came is not, and the limit is told.
ResponseStep take_overdue_end(ResponseState& response);

// The details of a refused answer for its words (they point into `response`).
void add_response_details(const ResponseState& response, FailureDetails& details);

// Whether the refused answer asks to be asked again later: a 429 or a 503.
bool asks_to_wait(const HttpStatus& status);

// A Retry-After value (delay-seconds or an HTTP-date in any of its three
// forms) as seconds to wait from `nowSeconds` (seconds since 1970), at most
// kMaxRetryAfterSeconds; 0 for a date already passed. Nothing when it is
// neither form.
std::optional<std::int64_t> retry_after_delay(std::string_view value, std::int64_t nowSeconds);

// An HTTP-date (IMF-fixdate, RFC 850 or asctime form) as seconds since 1970.
// A two-digit year is the latest one not more than 50 years after `nowSeconds`.
std::optional<std::int64_t> parse_http_date(std::string_view text, std::int64_t nowSeconds);
