// The chunked transfer coding of HTTP/1.1, decoded as the bytes arrive:
// chunk sizes in hex, chunk extensions and trailer fields skipped, a line
// end of CR LF or a bare LF. Pure, so it can be fed any cut of the stream.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Bounds against a hostile server: a size or trailer line, the number of
// trailer lines, and the wire bytes of the whole coding (chunks of one byte
// with long extensions would otherwise cost far more than the body).
constexpr std::size_t kMaxChunkLine = 1024;
constexpr int kMaxTrailerLines = 200;
constexpr std::size_t kWireBytesPerBodyByte = 4;

enum class ChunkedStep {
    More,       // keep feeding
    Done,       // the last chunk and the trailer section have arrived
    Malformed,  // not the chunked coding, or past a bound
};

struct ChunkedDecoder {
    enum class Stage { SizeLine, Data, DataEnd, Trailer, Done, Failed };
    Stage stage = Stage::SizeLine;
    std::size_t chunkLeft = 0;  // data bytes still to come in this chunk
    std::string line;           // the size, data-end or trailer line so far
    int trailerLines = 0;
    std::size_t wireBytes = 0;
};

// Decodes `bytes` onto the end of `body`, never letting it pass `maxBody`
// bytes. `used` tells how many of `bytes` belonged to the coding: after Done
// the rest is not part of this body.
ChunkedStep decode_chunked(ChunkedDecoder& decoder, std::string_view bytes, std::string& body, std::size_t maxBody,
                           std::size_t& used);
