// The IMAP response reader and the dialogue on top of it: the input is what
// the server sent, cut into receives at 0x1E. However the stream is cut
// (the input's cuts, one byte per receive, all at once) the same responses
// are read and the dialogue writes the same bytes; nothing read is ever
// outside its bounds. The input's first piece, written as a string argument,
// reads back as itself. A STARTTLS account sends nothing of its login before
// the server's yes and the handshake, whatever the server says.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "pop3/protocol/imap_commands.h"
#include "pop3/protocol/imap_dialogue.h"
#include "pop3/protocol/imap_response.h"
#include "pop3/protocol/imap_session.h"
#include "pop3/protocol/server_words.h"

namespace {

enum class Delivery { AsCut, ByteByByte, AllAtOnce };

// Flattens parsed values into text that can be compared: type number, text, then a comma. A list's
// items are nested in parentheses, so a list inside a list reads differently from the same items
// side by side.
std::string summary(const std::vector<ImapValue>& values) {
    std::string out;
    for (const ImapValue& v : values) {
        out += static_cast<char>('0' + static_cast<int>(v.type));
        out += v.text;
        if (v.type == ImapValue::Type::List) out += "(" + summary(v.items) + ")";
        out += ',';
    }
    return out;
}

// Whether a command carries any of the login.
bool carries_login(std::string_view send) {
    return send.find("LOGIN ") != std::string_view::npos || send.find("AUTHENTICATE") != std::string_view::npos ||
           send.find("p\xE4ss") != std::string_view::npos;
}

std::string record_of(const std::vector<std::string_view>& cuts, Delivery delivery, bool startTls) {
    std::string whole;
    for (std::string_view piece : cuts) whole += piece;
    std::vector<std::string_view> pieces;
    switch (delivery) {
    case Delivery::AsCut: pieces = cuts; break;
    case Delivery::ByteByByte:
        for (std::size_t i = 0; i < whole.size(); ++i) pieces.push_back(std::string_view(whole).substr(i, 1));
        break;
    case Delivery::AllAtOnce: pieces.push_back(whole); break;
    }
    std::string record;
    ImapSession session;
    ImapAccount account{"ann", "p\xE4ss", !startTls, true, startTls};
    for (std::string_view arrived : pieces) {
        while (!arrived.empty()) {
            ImapOutcome outcome;
            const ImapRead read = imap_take(session, arrived, account, outcome);
            if (read == ImapRead::Pending) continue;
            if (read == ImapRead::PastBound) {
                record += "B|";
                session.assembler.clear();
                imap_restart(session.dialogue);
                continue;
            }
            const ImapAssembler& assembler = session.assembler;
            FUZZ_CHECK(assembler.lines().size() <= static_cast<std::size_t>(kMaxImapResponseLines));
            for (const std::string& line : assembler.lines())
                FUZZ_CHECK(line.size() < static_cast<std::size_t>(LineAssembler::kCapacity));
            for (const std::string& literal : assembler.literals()) FUZZ_CHECK(literal.size() <= kMaxImapLiteralKept);
            const ImapResponse r = parse_imap_response(assembler);
            record += std::to_string(static_cast<int>(r.kind)) + r.tag + std::to_string(static_cast<int>(r.status)) +
                      r.code + summary(r.codeValues) + r.text + r.name + summary(r.data) +
                      std::to_string(r.searchCount) + (r.dataWhole ? "w" : "-");
            record += "->" + outcome.send + (outcome.failed ? "F" + outcome.failureWords : "") + "|";
            // The words told: one line of printable text, bounded; over TLS,
            // or on the way to it by STARTTLS, never the advice to tick TLS.
            FUZZ_CHECK(outcome.failed == !outcome.failureWords.empty());
            FUZZ_CHECK(outcome.failureWords.size() < 1024);
            for (char c : outcome.failureWords) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
            FUZZ_CHECK(outcome.failureWords.rfind(kWantsTlsWords, 0) != 0);
            if (!account.secure) FUZZ_CHECK(!carries_login(outcome.send));
            if (outcome.startTls) {
                // The handshake stands: the capabilities are asked again.
                FUZZ_CHECK(startTls && outcome.send.empty() && !account.secure);
                account.secure = true;
                record += "T->" + imap_tls_ready(session.dialogue).send + "|";
            }
            if (outcome.failed || outcome.finished) {
                imap_restart(session.dialogue);
                account.secure = !startTls;
            }
        }
    }
    return record;
}

void check_round_trip(std::string_view text) {
    if (text.size() > 400) text = text.substr(0, 400);
    // Dressed as an untagged response, the written string can be read by the response parser: for
    // "ab" the data is the string "ab" followed by Y, hence two values.
    ImapCommand command{"v1", {"* X "}};
    append_imap_string(command, text, LiteralsWithoutWait::Any);
    command.parts.back() += " Y\r\n";
    // A single part means that no literal has to wait for the server, so the whole text can be fed
    // at once.
    FUZZ_CHECK(command.parts.size() == 1);
    ImapAssembler assembler;
    std::string_view arrived = command.parts.front();
    FUZZ_CHECK(assembler.take(arrived) == ImapAssembler::Fed::Whole && arrived.empty());
    const ImapResponse r = parse_imap_response(assembler);
    FUZZ_CHECK(r.dataWhole && r.data.size() == 2);
    FUZZ_CHECK(r.data[0].type == ImapValue::Type::String && r.data[0].text == text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string_view> cuts = split_at_cuts(input_text(data, size));
    for (const bool startTls : {false, true}) {
        const std::string expected = record_of(cuts, Delivery::AsCut, startTls);
        FUZZ_CHECK(record_of(cuts, Delivery::ByteByByte, startTls) == expected);
        FUZZ_CHECK(record_of(cuts, Delivery::AllAtOnce, startTls) == expected);
    }
    check_round_trip(cuts.front());
    return 0;
}
