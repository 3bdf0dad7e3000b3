#include "chunked_body.h"

#include <algorithm>

#include "frame/text/ascii.h"

namespace {

using Stage = ChunkedDecoder::Stage;

// A line as it arrived, without its line feed and a carriage return before it.
std::string_view line_content(const std::string& line) {
    std::string_view text = line;
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    return text;
}

// The size of a chunk-size line: hex digits, then nothing or blanks and the
// ";" of the extensions, which are skipped. False when the line is not one,
// or when the chunk would take the body past `room`.
bool chunk_size(std::string_view line, std::size_t room, std::size_t& size) {
    std::size_t i = 0;
    size = 0;
    for (; i < line.size() && hex_digit_value(line[i]) >= 0; ++i) {
        size = size * 16 + static_cast<std::size_t>(hex_digit_value(line[i]));
        if (size > room) return false;
    }
    if (i == 0) return false;
    while (i < line.size() && is_space_or_tab(line[i])) ++i;
    return i == line.size() || line[i] == ';';
}

// One whole line of the coding (a size line, the end of a chunk's data, or
// a trailer line): the stage it leads to.
Stage after_line(ChunkedDecoder& decoder, std::string_view line, std::size_t room) {
    switch (decoder.stage) {
    case Stage::SizeLine: {
        std::size_t size = 0;
        if (!chunk_size(line, room, size)) return Stage::Failed;
        decoder.chunkLeft = size;
        return size == 0 ? Stage::Trailer : Stage::Data;
    }
    case Stage::DataEnd: return line.empty() ? Stage::SizeLine : Stage::Failed;
    case Stage::Trailer:
        if (line.empty()) return Stage::Done;
        return ++decoder.trailerLines > kMaxTrailerLines ? Stage::Failed : Stage::Trailer;
    default: return Stage::Failed;
    }
}

ChunkedStep step_of(Stage stage) {
    if (stage == Stage::Done) return ChunkedStep::Done;
    if (stage == Stage::Failed) return ChunkedStep::Malformed;
    return ChunkedStep::More;
}

}  // namespace

ChunkedStep decode_chunked(ChunkedDecoder& decoder, std::string_view bytes, std::string& body, std::size_t maxBody,
                           std::size_t& used) {
    used = 0;
    const std::size_t maxWire = maxBody * kWireBytesPerBodyByte + kMaxChunkLine * (kMaxTrailerLines + 2);
    while (used < bytes.size() && decoder.stage != Stage::Done && decoder.stage != Stage::Failed) {
        if (decoder.stage == Stage::Data) {
            const std::size_t take = std::min(decoder.chunkLeft, bytes.size() - used);
            body.append(bytes.substr(used, take));
            decoder.chunkLeft -= take;
            decoder.wireBytes += take;
            used += take;
            if (decoder.chunkLeft == 0) decoder.stage = Stage::DataEnd;
            continue;
        }
        const char c = bytes[used++];
        if (++decoder.wireBytes > maxWire) {
            decoder.stage = Stage::Failed;
            break;
        }
        if (c != '\n') {
            if (decoder.line.size() >= kMaxChunkLine)
                decoder.stage = Stage::Failed;
            else
                decoder.line.push_back(c);
            continue;
        }
        const std::size_t room = maxBody > body.size() ? maxBody - body.size() : 0;
        decoder.stage = after_line(decoder, line_content(decoder.line), room);
        decoder.line.clear();
    }
    return step_of(decoder.stage);
}
