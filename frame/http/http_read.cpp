/*
 * Feeds received blocks to the response reader until nothing is waiting, the answer ends or fails,
 * or the read cap is hit; `response` and `line` carry a half-read answer into the next call.
 */
#include "frame/http/http_read.h"

#include <string_view>

namespace {

constexpr int kBodyBlock = 16384;
// With 16384-byte blocks, one call takes at most 4 MiB.
constexpr int kReadsPerReport = 256;

}  // namespace

HttpReport read_http_report(ConnectionCore& c, ResponseState& response, LineAssembler& line) {
    HttpReport report;
    for (int reads = 0; reads < kReadsPerReport; ++reads) {
        char block[kBodyBlock];
        const int n = receive_bytes(c, block, sizeof block);
        if (n == kReceiveNothingYet) break;
        if (n <= 0 && response.phase == ReadPhase::Head) {
            report.failure = n == kReceiveClosed ? ExchangeFailure::ClosedByPeer : ExchangeFailure::TransportFailed;
            return report;
        }
        report.progressed = true;
        // Close and transport failure count alike here: status, framing and bytes received decide
        // the outcome.
        if (n <= 0) {
            report.ended = take_body_end(response);
            return report;
        }
        std::string_view arrived(block, static_cast<std::size_t>(n));
        const ResponseStep step = take_response_bytes(response, line, arrived);
        if (step != ResponseStep::More) {
            report.ended = step;
            return report;
        }
    }
    return report;
}
