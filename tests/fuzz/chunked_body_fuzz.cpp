// The decoder of the chunked transfer coding. The input is read twice:
// - as a server's bytes, cut into receives at 0x1E: however the stream is
//   cut (the input's cuts, one byte at a time, all at once), the decoder
//   ends the same way with the same body, never past its bound, and stops
//   taking bytes where the coding ends;
// - as the contents of chunks (the pieces between cuts), which are encoded
//   in the ways servers write them (hex in either case, extensions, bare LF,
//   trailers): decoding gives the contents back, whole, and leaves the bytes
//   after the coding alone.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/http/chunked_body.h"
#include "fuzz_input.h"

namespace {

constexpr std::size_t kSmallBound = 4096;

struct Decoded {
    ChunkedStep step = ChunkedStep::More;
    std::string body;
    std::size_t consumed = 0;  // bytes of the stream the coding took
    bool operator==(const Decoded&) const = default;
};

Decoded decode_pieces(const std::vector<std::string_view>& pieces, std::size_t maxBody) {
    ChunkedDecoder decoder;
    Decoded out;
    for (std::string_view piece : pieces) {
        std::size_t used = 0;
        out.step = decode_chunked(decoder, piece, out.body, maxBody, used);
        FUZZ_CHECK(used <= piece.size());
        FUZZ_CHECK(out.body.size() <= maxBody);
        FUZZ_CHECK(decoder.line.size() <= kMaxChunkLine);
        out.consumed += used;
        if (out.step != ChunkedStep::More) break;
        FUZZ_CHECK(used == piece.size());  // nothing is left over while more is expected
    }
    return out;
}

void check_any_cut(std::string_view input) {
    std::vector<std::string_view> asCut;
    std::string whole;
    for (std::string_view piece : split_at_cuts(input)) {
        asCut.push_back(piece);
        whole += piece;
    }
    std::vector<std::string_view> bytes;
    for (std::size_t i = 0; i < whole.size(); ++i) bytes.push_back(std::string_view(whole).substr(i, 1));
    const Decoded once = decode_pieces({whole}, kSmallBound);
    FUZZ_CHECK(decode_pieces(asCut, kSmallBound) == once);
    FUZZ_CHECK(decode_pieces(bytes, kSmallBound) == once);
    if (once.step == ChunkedStep::Done) FUZZ_CHECK(once.consumed <= whole.size());
}

std::string hex(std::size_t n, bool upper) {
    char text[32];
    std::snprintf(text, sizeof text, upper ? "%zX" : "%zx", n);
    return text;
}

void check_round_trip(std::string_view input) {
    std::string wire;
    std::string contents;
    std::size_t index = 0;
    for (std::string_view piece : split_at_cuts(input)) {
        if (piece.empty()) continue;  // an empty chunk would be the last one
        const char* end = index % 3 == 0 ? "\n" : "\r\n";
        wire += hex(piece.size(), index % 2 == 0);
        if (piece.size() % 2 == 1) wire += " ;ext=\"a;b\";x";
        wire += end;
        wire += piece;
        wire += end;
        contents += piece;
        ++index;
    }
    wire += "0;last\r\n";
    if (index % 2 == 1) wire += "Expires: 0\r\nX-Trailer:\tv\n";
    wire += "\r\n";
    const std::size_t codingSize = wire.size();
    wire += "HTTP/1.1 200 OK\r\n";  // what follows the coding is not its own
    const Decoded once = decode_pieces({wire}, 1 << 20);
    FUZZ_CHECK(once.step == ChunkedStep::Done);
    FUZZ_CHECK(once.body == contents);
    FUZZ_CHECK(once.consumed == codingSize);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = input_text(data, size);
    check_any_cut(input);
    check_round_trip(input);
    return 0;
}
