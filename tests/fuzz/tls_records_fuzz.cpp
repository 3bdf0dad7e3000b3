// TLS record framing under a hostile or broken server: the input is what the
// server sent, cut into receives at 0x1E. The reader must hand out the same
// whole records however the stream was cut, never a byte past what arrived,
// and stop at the same place when the stream stops being TLS. The first four
// bytes also serve as a Windows status code: every code has a reason; the
// whole input as a server name is an address only when it reads back as one.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frame/transport/tls_records.h"
#include "fuzz_input.h"

namespace {

constexpr std::size_t kLimit = 4 * kTlsMaxRecord;

struct Outcome {
    std::vector<std::string> records;
    bool malformed = false;
};

// Takes the whole records as they become available, as the session does.
void drain(RecordReader& reader, Outcome& outcome) {
    for (;;) {
        const std::string_view whole = reader.whole_records();
        if (whole.empty()) break;
        const RecordSpan span = first_record(whole);
        FUZZ_CHECK(span.scan == RecordScan::Whole);
        FUZZ_CHECK(span.length >= kTlsRecordHeader && span.length <= kTlsMaxRecord && span.length <= whole.size());
        outcome.records.emplace_back(whole.substr(0, span.length));
        reader.consume(span.length);
    }
    outcome.malformed = reader.malformed();
}

Outcome read_in_pieces(const std::vector<std::string_view>& pieces) {
    RecordReader reader;
    Outcome outcome;
    for (std::string_view piece : pieces) {
        if (outcome.malformed) break;
        if (!reader.append(piece, kLimit)) break;
        drain(reader, outcome);
    }
    FUZZ_CHECK(reader.size() <= kLimit);
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = input_text(data, size);
    const std::vector<std::string_view> pieces = split_at_cuts(text);
    std::string joined;
    for (std::string_view piece : pieces) joined += piece;
    if (joined.size() > kLimit) return 0;

    const Outcome cut = read_in_pieces(pieces);
    const Outcome whole = read_in_pieces({joined});
    FUZZ_CHECK(cut.records == whole.records);
    FUZZ_CHECK(cut.malformed == whole.malformed);
    std::size_t used = 0;
    for (const std::string& record : whole.records) {
        FUZZ_CHECK(joined.compare(used, record.size(), record) == 0);
        used += record.size();
    }

    // The handshake watch reads the same however the stream was cut.
    ServerHandshakeWatch watchWhole;
    ServerHandshakeWatch watchCut;
    const TlsFailure verdictWhole = watchWhole.feed(joined, kLimit);
    TlsFailure verdictCut = TlsFailure::None;
    for (std::string_view piece : pieces)
        if (verdictCut == TlsFailure::None) verdictCut = watchCut.feed(piece, kLimit);
    FUZZ_CHECK(verdictWhole == verdictCut);

    // Whatever the first bytes are, the verdict on them agrees with the framing.
    const ServerFirstBytes first = classify_server_first_bytes(joined);
    if (first == ServerFirstBytes::Tls) FUZZ_CHECK(first_record(joined.substr(0, 2)).scan != RecordScan::Malformed);
    if (first == ServerFirstBytes::NeedMore) FUZZ_CHECK(joined.size() < 2);

    // A server name: an address only when it reads back as itself.
    std::uint8_t address[4];
    if (ipv4_literal(joined, address)) {
        const std::string again = std::to_string(address[0]) + "." + std::to_string(address[1]) + "." +
                                  std::to_string(address[2]) + "." + std::to_string(address[3]);
        std::uint8_t reread[4];
        FUZZ_CHECK(ipv4_literal(again, reread) && std::memcmp(address, reread, 4) == 0);
        FUZZ_CHECK(joined.size() <= 15);
    }

    std::uint32_t status = 0;
    std::memcpy(&status, joined.data(), joined.size() < 4 ? joined.size() : 4);
    const TlsFailure failure = tls_failure_from_status(status);
    FUZZ_CHECK((failure == TlsFailure::None) == (status == 0));
    FUZZ_CHECK((*tls_failure_text(failure) == '\0') == (failure == TlsFailure::None));
    return 0;
}
