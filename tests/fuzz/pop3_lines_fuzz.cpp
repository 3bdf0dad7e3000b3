// The assembly of POP3 reply lines: the input is what the server sent, cut
// into receives at 0x1E (an empty piece is the server closing). However the
// stream is cut, the worker's reading (take_pop3_line) must judge the same
// lines at the same steps: the input's cuts, one byte per receive and all at
// once give one and the same record, and that record is the one a plain
// split of the stream at its line feeds gives, a line past the bound ending
// the check at the byte that passes it.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "pop3_checks.h"

namespace {

// Between two closes: the bytes of one connection as they arrived.
using Connection = std::vector<std::string_view>;

std::vector<Connection> connections_of(std::string_view input) {
    std::vector<Connection> connections(1);
    for (std::string_view piece : split_at_cuts(input)) {
        if (piece.empty())
            connections.emplace_back();
        else
            connections.back().push_back(piece);
    }
    return connections;
}

enum class Delivery { AsCut, ByteByByte, AllAtOnce };

std::string record_of(const std::vector<Connection>& connections, Delivery delivery) {
    std::string record;
    Pop3Reader reader;
    reader.judged = [&record](std::string_view reply, Pop3Step step, int, const Pop3Outcome& outcome) {
        record +=
            "L" + std::to_string(static_cast<int>(step)) + ":" + std::string(reply) + "->" + outcome.command + "|";
    };
    reader.pastBound = [&record] { record += "B|"; };
    for (const Connection& connection : connections) {
        std::string whole;
        for (std::string_view piece : connection) whole += piece;
        std::vector<std::string_view> pieces;
        switch (delivery) {
        case Delivery::AsCut: pieces = connection; break;
        case Delivery::ByteByByte:
            for (std::size_t i = 0; i < whole.size(); ++i) pieces.push_back(std::string_view(whole).substr(i, 1));
            break;
        case Delivery::AllAtOnce:
            if (!whole.empty()) pieces.push_back(whole);
            break;
        }
        for (std::string_view piece : pieces)
            while (!piece.empty()) reader.readable(piece);
        reader.closed();
        record += "C|";
    }
    return record;
}

// The same record from a plain split of each connection's bytes, with the
// reply rules applied in order.
std::string expected_record(const std::vector<Connection>& connections) {
    constexpr std::size_t kMostBeforeLineFeed = LineAssembler::kCapacity - 2;
    std::string record;
    Pop3Step step = Pop3Step::AwaitGreeting;
    int lastCount = 0;
    for (const Connection& connection : connections) {
        std::string line;
        for (std::string_view piece : connection) {
            for (char c : piece) {
                if (c != '\n' && line.size() == kMostBeforeLineFeed) {
                    record += "B|";
                    line.clear();
                    step = Pop3Step::AwaitGreeting;
                    continue;
                }
                line += c;
                if (c != '\n') continue;
                const Pop3Outcome outcome = pop3_reply_outcome(step, line, "user", "secret", lastCount);
                record += "L" + std::to_string(static_cast<int>(step)) + ":" + line + "->" + outcome.command + "|";
                lastCount = outcome.lastCount;
                step = outcome.finished ? Pop3Step::AwaitGreeting : outcome.nextStep;
                line.clear();
            }
        }
        step = Pop3Step::AwaitGreeting;
        record += "C|";
    }
    return record;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<Connection> connections = connections_of(input_text(data, size));
    const std::string expected = expected_record(connections);
    FUZZ_CHECK(record_of(connections, Delivery::AsCut) == expected);
    FUZZ_CHECK(record_of(connections, Delivery::ByteByByte) == expected);
    FUZZ_CHECK(record_of(connections, Delivery::AllAtOnce) == expected);
    return 0;
}
