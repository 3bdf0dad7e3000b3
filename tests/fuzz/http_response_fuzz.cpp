// The weather service's response read as the worker reads it: the input is
// the server's byte stream, cut into what arrives per readable report at
// 0x1E. The body is framed by the chunked coding, a Content-Length or the
// close, as the headers say. Header lines go byte by byte through the frame's line assembler,
// body blocks in receives of at most 1024 bytes; the stream's end is the
// server closing. Several responses may follow each other, as after each
// reset a new attempt reads the rest.
#include <cstdint>

#include "frame/engine/line_assembler.h"
#include "fuzz_input.h"
#include "http_response.h"

namespace {

constexpr std::size_t kReceiveBuffer = 1024;

void check_state(const ResponseState& response) {
    FUZZ_CHECK(response.readPhase == 1 || response.readPhase == 2);
    FUZZ_CHECK(response.received >= 0 && response.received <= kMaxBodyBytes);
    FUZZ_CHECK(response.contentLength >= 0 && response.contentLength <= kMaxBodyBytes);
    FUZZ_CHECK(response.headerLines <= kMaxHeaderLines + 1);
    // A body is never read past the length it was given.
    if (response.readPhase == 2 && response.framing == BodyFraming::Length)
        FUZZ_CHECK(response.received <= response.contentLength);
    if (response.body) {
        FUZZ_CHECK(response.body->size() == static_cast<std::size_t>(response.received));
        FUZZ_CHECK(response.body->c_str()[response.received] == '\0');
    } else {
        FUZZ_CHECK(response.received == 0);
    }
}

void check_line(const LineAssembler& assembler) {
    FUZZ_CHECK(assembler.length > 0 && assembler.length < LineAssembler::kCapacity);
    FUZZ_CHECK(assembler.line[assembler.length - 1] == '\n');
    FUZZ_CHECK(assembler.line[assembler.length] == '\0');
}

struct Reader {
    ResponseState response;
    LineAssembler assembler;

    void reset() {
        response_reset(response);
        assembler.clear();
    }

    // One readable report with `bytes` available. Consumes what the worker
    // would and leaves the rest for the next report.
    void readable(std::string_view& bytes) {
        if (response.readPhase == 1) {
            while (!bytes.empty()) {
                const char c = bytes.front();
                bytes.remove_prefix(1);
                if (!assembler.feed(c)) continue;
                check_line(assembler);
                const ResponseStep step = take_header_line(response, assembler.line, assembler.cut);
                if (step == ResponseStep::Refused) reset();
                if (step == ResponseStep::Complete) FUZZ_CHECK(!"a header line completes nothing");
                return;
            }
            return;
        }
        const std::string_view block = bytes.substr(0, kReceiveBuffer);
        bytes.remove_prefix(block.size());
        const int before = response.received;
        const ResponseStep step = take_body_bytes(response, block.data(), static_cast<int>(block.size()));
        if (step == ResponseStep::Complete) {
            FUZZ_CHECK(response.framing != BodyFraming::UntilClose);
            if (response.framing == BodyFraming::Length) FUZZ_CHECK(response.received == response.contentLength);
            if (response.framing == BodyFraming::Chunked)
                FUZZ_CHECK(response.chunks.stage == ChunkedDecoder::Stage::Done);
            FUZZ_CHECK(response.received > 0);
            FUZZ_CHECK(response.body.has_value());
            check_state(response);
            reset();
        } else if (step == ResponseStep::Refused) {
            if (response.framing != BodyFraming::Chunked) FUZZ_CHECK(response.received == before);
            reset();
        }
    }

    void closed() {
        if (response.readPhase == 2) {
            const ResponseStep step = take_body_end(response);
            FUZZ_CHECK(step == (response.received > 0 ? ResponseStep::Complete : ResponseStep::Refused));
        }
        reset();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader reader;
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
    return 0;
}
