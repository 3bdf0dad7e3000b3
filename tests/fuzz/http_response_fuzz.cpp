// An HTTP response read through the reader the workers use
// (take_response_bytes): the input is the server's byte stream, cut into what
// arrives per readable report at 0x1E, each report at most 1024 bytes; the
// stream's end is the server closing. An input whose first byte is odd is
// read as Open-Meteo reads, with the body of a refused answer read too. Several responses may
// follow each other, as after each reset a new attempt reads the rest. A
// complete body goes on to the XML text made for the host's reader; every
// Retry-After value met is read as a delay.
#include <cstdint>

#include "frame/engine/line_assembler.h"
#include "frame/http/http_response.h"
#include "fuzz_input.h"
#include "skyvane/service/xml_body.h"

namespace {

constexpr std::size_t kReceiveBuffer = 1024;
constexpr std::int64_t kNow = 1767225600;  // 2026-01-01

void check_state(const ResponseState& response) {
    FUZZ_CHECK(response.phase == ReadPhase::Head || response.phase == ReadPhase::Body);
    FUZZ_CHECK(response.received >= 0 && response.received <= kMaxBodyBytes);
    FUZZ_CHECK(response.contentLength >= 0 && response.contentLength <= kMaxBodyBytes);
    FUZZ_CHECK(response.headerLines <= kMaxHeaderLines + 1);
    FUZZ_CHECK(response.field.size() <= kMaxFieldBytes + LineAssembler::kCapacity);
    FUZZ_CHECK(response.status.reason.size() <= kMaxShownWordBytes);
    FUZZ_CHECK(response.refusedCoding.size() <= kMaxShownWordBytes + 7);
    FUZZ_CHECK(response.body.size() == static_cast<std::size_t>(response.received));
    // The body is read only for a final 2xx answer (or a refused one whose
    // body was asked for), never past its length.
    if (response.phase == ReadPhase::Body) {
        FUZZ_CHECK(response.readsRefusedBody || (response.status.code >= 200 && response.status.code <= 299));
        FUZZ_CHECK(response.status.code != 204 && response.status.code != 205);
        FUZZ_CHECK(response.refusedCoding.empty() && !response.fieldFault);
        if (response.framing == BodyFraming::Length) FUZZ_CHECK(response.received <= response.contentLength);
    }
}

void check_refusal(const ResponseState& response) {
    FailureDetails details;
    add_response_details(response, details);
    FUZZ_CHECK(!exchange_failure_words(response.failure, details).empty());
    if (response.failure == ExchangeFailure::AnswerStatus) {
        FUZZ_CHECK(response.status.code >= 100 && response.status.code <= 599);
        FUZZ_CHECK(response.status.code < 200 || response.status.code > 299);
        if (response.retryAfter) {
            const std::optional<std::int64_t> delay = retry_after_delay(*response.retryAfter, kNow);
            if (delay) FUZZ_CHECK(*delay >= 0 && *delay <= kMaxRetryAfterSeconds);
        }
    }
    if (response.failure == ExchangeFailure::AnswerCoded) FUZZ_CHECK(!response.refusedCoding.empty());
}

void check_complete(const ResponseState& response) {
    FUZZ_CHECK(response.received > 0);
    const XmlText text = xml_text_for_reader(response.body);
    if (text.refused) {
        FUZZ_CHECK(text.text.empty());
    } else {
        FUZZ_CHECK(text.text.find('\0') == std::string::npos);
    }
}

struct Reader {
    ResponseState response;
    LineAssembler assembler;
    bool readsRefusedBody = false;

    void reset() {
        response_reset(response);
        response.readsRefusedBody = readsRefusedBody;
        assembler.clear();
    }

    void ended(ResponseStep step) {
        if (step == ResponseStep::Refused) check_refusal(response);
        if (step == ResponseStep::Complete) check_complete(response);
        reset();
    }

    // One readable report with `bytes` available: one receive's worth goes
    // to the reader; what it leaves after an answer's end belongs to none.
    void readable(std::string_view& bytes) {
        std::string_view block = bytes.substr(0, kReceiveBuffer);
        bytes.remove_prefix(block.size());
        const int before = response.received;
        const bool inBody = response.phase == ReadPhase::Body;
        const ResponseStep step = take_response_bytes(response, assembler, block);
        if (step == ResponseStep::Complete) {
            FUZZ_CHECK(response.framing != BodyFraming::UntilClose);
            if (response.framing == BodyFraming::Length) FUZZ_CHECK(response.received == response.contentLength);
            if (response.framing == BodyFraming::Chunked)
                FUZZ_CHECK(response.chunks.stage == ChunkedDecoder::Stage::Done);
            check_state(response);
        } else if (step == ResponseStep::Refused && inBody && !response.readsRefusedBody) {
            if (response.framing != BodyFraming::Chunked) FUZZ_CHECK(response.received == before);
        }
        if (step != ResponseStep::More) ended(step);
    }

    void closed() {
        if (response.phase == ReadPhase::Body) {
            const ResponseStep step = take_body_end(response);
            if (!response.readsRefusedBody)
                FUZZ_CHECK(step == (response.framing == BodyFraming::UntilClose && response.received > 0
                                        ? ResponseStep::Complete
                                        : ResponseStep::Refused));
            ended(step);
            return;
        }
        reset();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader reader;
    reader.readsRefusedBody = size > 0 && (data[0] & 1) != 0;
    reader.reset();
    for (std::string_view piece : split_at_cuts(input_text(data, size))) {
        // An empty piece is the server closing; the next piece is a new attempt.
        if (piece.empty()) {
            reader.closed();
            continue;
        }
        while (!piece.empty()) {
            reader.readable(piece);
            check_state(reader.response);
        }
    }
    reader.closed();
    // The whole input as a date, too: any text must give a date or nothing.
    const std::optional<std::int64_t> date = parse_http_date(input_text(data, size), kNow);
    if (date) FUZZ_CHECK(*date >= 0);
    return 0;
}
