/*
 * Checks how an HTTP response is taken apart when its bytes arrive in arbitrary pieces. Header
 * bytes pass through LineAssembler, and finished lines go to take_header_line until readPhase
 * turns from 1 to 2; what follows goes to take_body_bytes. The outcome is Complete, Refused or
 * More, and if it is still More when the exchange ends, take_body_end or take_overdue_end settles
 * it. ResponseState carries everything between these calls, so one state serves one response until
 * response_reset clears it.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "frame/engine/line_assembler.h"
#include "http_response.h"

namespace {

// Feeds header bytes through the frame's line assembler, as the worker does.
ResponseStep feed_headers(ResponseState& response, const std::string& bytes) {
    // Made anew for each call, so a line left unfinished at the end of the bytes is lost. Tests
    // that call this twice on one response end the first call on a complete line.
    LineAssembler assembler;
    for (char c : bytes) {
        if (!assembler.feed(c)) continue;
        const ResponseStep step = take_header_line(response, assembler.line, assembler.cut);
        // More is returned both when the headers are over and when the bytes run out; callers tell
        // the two apart by readPhase. Bytes after the empty line are not looked at.
        if (step != ResponseStep::More || response.readPhase == 2) return step;
    }
    return ResponseStep::More;
}

// Result of one simulated exchange. The defaulted comparison and the stream operator let EXPECT_EQ
// compare it whole and print it readably on failure.
struct Outcome {
    // A default Outcome means that the reader is still waiting, which is what an open connection
    // yields.
    ResponseStep step = ResponseStep::More;
    std::string body;  // what would be shown; empty unless Complete
    bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    const char* step = o.step == ResponseStep::Complete  ? "Complete"
                       : o.step == ResponseStep::Refused ? "Refused"
                                                         : "More";
    return out << step << " \"" << o.body << "\"";
}

// A whole response read as the worker reads it, arriving in pieces of
// `piece` bytes: header lines through the line assembler, then body blocks.
// How the exchange ends after the last byte: the server keeps the
// connection open, closes it, or the exchange's time limit ends it.
enum class End { Open, Closed, TimeLimit };

Outcome read_response(const std::string& wire, std::size_t piece, End end) {
    ResponseState response;
    LineAssembler assembler;
    std::size_t at = 0;
    // The body is read only on Complete, since a refused response may have none to dereference.
    auto ended = [&](ResponseStep step) {
        return Outcome{step, step == ResponseStep::Complete ? *response.body : std::string()};
    };
    while (at < wire.size()) {
        // substr shortens the last piece to what is left. The piece size must not be zero, or the
        // position would never advance.
        const std::string_view arrived = std::string_view(wire).substr(at, piece);
        std::size_t used = 0;
        // The phase is tested before each byte, so header reading stops right after the empty
        // line, even in the middle of a piece.
        while (response.readPhase == 1 && used < arrived.size()) {
            if (!assembler.feed(arrived[used++])) continue;
            const ResponseStep step = take_header_line(response, assembler.line, assembler.cut);
            // A final step ends the reading at once and leaves the rest of the wire unread; this
            // is how junk after a full Content-Length is ignored.
            if (step != ResponseStep::More) return ended(step);
        }
        // Whatever the headers left of this piece already belongs to the body. Without this step,
        // a response arriving in one piece would lose its body.
        if (used < arrived.size()) {
            const ResponseStep step =
                take_body_bytes(response, arrived.data() + used, static_cast<int>(arrived.size() - used));
            if (step != ResponseStep::More) return ended(step);
        }
        at += arrived.size();
    }
    if (end == End::Open) return {};
    // Headers that never finished give no body to judge, so a close and a time limit both count as
    // refused here.
    if (response.readPhase == 1) return {ResponseStep::Refused, {}};
    // The two ends differ when a length or chunking was announced: a close shows the part that
    // arrived, while the time limit refuses it. With no announced length, both show what has come.
    return ended(end == End::Closed ? take_body_end(response) : take_overdue_end(response));
}

}  // namespace

TEST(HttpResponse, FramingAsHttp11ReadsIt) {
    // 11 bytes long, which is the 11, b, B or 0b in the table; the first chunked row splits it
    // into 3 + 8.
    const std::string xml = "<a>text</a>";
    const Outcome shown{ResponseStep::Complete, xml};
    const Outcome refused{ResponseStep::Refused, {}};
    const Outcome waiting{ResponseStep::More, {}};
    // Among the less obvious rows, chunk size 100001 is hexadecimal for 1048577, one more than the
    // largest Content-Length accepted further down. The forty f digits would overflow an integer
    // and must be refused, not wrapped to a small size. The size line without end must be refused
    // once it is too long, without waiting for a line feed. Where both headers are given, a
    // Content-Length of 3 would cut the body to the start of the chunk framing if it won.
    const struct {
        const char* name;
        std::string wire;
        End end;
        Outcome expected;
    } cases[] = {
        {"content-length", "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n" + xml, End::Open, shown},
        {"content-length lower than the body", "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n" + xml + "<junk/>",
         End::Open, shown},
        {"content-length in other letter case", "HTTP/1.1 200 OK\r\ncOnTeNt-LeNgTh:11\r\n\r\n" + xml, End::Open, shown},
        {"content-length not yet reached", "HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n" + xml, End::Open, waiting},
        {"content-length cut short by a close", "HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n" + xml, End::Closed,
         shown},
        {"content-length zero", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", End::Open, refused},
        {"bare line feeds", "HTTP/1.1 200 OK\nContent-Length: 11\n\n" + xml, End::Open, shown},
        {"mixed line ends", "HTTP/1.1 200 OK\r\nServer: x\nContent-Length: 11\r\n\n" + xml, End::Open, shown},
        {"ended by close", "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n" + xml, End::Closed, shown},
        {"no length, connection kept open", "HTTP/1.1 200 OK\r\n\r\n" + xml, End::Open, waiting},
        {"no length, ended by the time limit", "HTTP/1.1 200 OK\r\n\r\n" + xml, End::TimeLimit, shown},
        {"headers unfinished at the time limit", "HTTP/1.1 200 OK\r\nServer: x\r\n", End::TimeLimit, refused},
        {"content-length not reached by the time limit", "HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n" + xml,
         End::TimeLimit, refused},
        {"closed before any body byte", "HTTP/1.1 200 OK\r\n\r\n", End::Closed, refused},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\n<a>\r\n8\r\ntext</a>\r\n0\r\n\r\n",
         End::Open, shown},
        {"chunked, names and sizes in any case",
         "HTTP/1.1 200 OK\r\ntransfer-encoding: Chunked\r\n\r\nB\r\n" + xml + "\r\n0\r\n\r\n", End::Open, shown},
        {"chunked with extensions and trailers",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;name=\"v;x\"\r\n<a>\r\n8 ; last\r\ntext</a>\r\n"
         "0;end\r\nExpires: never\r\nX-Sum: 1\r\n\r\n",
         End::Open, shown},
        {"chunked with bare line feeds", "HTTP/1.1 200 OK\nTransfer-Encoding: chunked\n\n0b\n" + xml + "\n0\n\n",
         End::Open, shown},
        {"chunked wins over content-length",
         "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\nb\r\n" + xml + "\r\n0\r\n\r\n",
         End::Open, shown},
        {"chunked after another coding",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: identity, chunked\r\n\r\nb\r\n" + xml + "\r\n0\r\n\r\n", End::Open,
         shown},
        {"a coding other than chunked last ends at close",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked, identity\r\nContent-Length: 3\r\n\r\n" + xml, End::Closed,
         shown},
        {"chunked without its last chunk, kept open",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nb\r\n" + xml + "\r\n", End::Open, waiting},
        {"chunked without its last chunk, closed",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nb\r\n" + xml + "\r\n", End::Closed, shown},
        {"chunked without its last chunk at the time limit",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nb\r\n" + xml + "\r\n", End::TimeLimit, refused},
        {"chunked and empty", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", End::Open, refused},
        {"chunk size that is not hex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n" + xml, End::Open,
         refused},
        {"chunk longer than its size",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\n" + xml + "\r\n0\r\n\r\n", End::Open, refused},
        {"chunk size past the body bound", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n100001\r\n", End::Open,
         refused},
        {"chunk size of many digits",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(40, 'f') + "\r\n", End::Open, refused},
        {"chunk size line without end",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1;" + std::string(kMaxChunkLine, 'e'), End::Open,
         refused},
    };
    for (const auto& c : cases) {
        // Single bytes put a boundary between any two neighbouring bytes, pieces of five cut
        // through lines and chunks, and the full size brings headers and body in one call. The
        // outcome must not depend on the split.
        for (std::size_t piece : {std::size_t{1}, std::size_t{5}, c.wire.size()}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            EXPECT_EQ(read_response(c.wire, piece, c.end), c.expected);
        }
    }
}

TEST(HttpResponse, TransferEncodingLines) {
    // Three answers: no value when the line is another header, true when the last coding is
    // chunked, and false when it is anything else. The name must match as a whole, so chunkedx is
    // false, and an empty element after a trailing comma is passed over.
    const struct {
        const char* line;
        std::optional<bool> chunked;
    } cases[] = {
        {"Transfer-Encoding: chunked\r\n", true},
        {"TRANSFER-ENCODING:chunked\n", true},
        {"Transfer-Encoding: gzip, chunked \r\n", true},
        {"Transfer-Encoding: chunked,\r\n", true},
        {"Transfer-Encoding: chunked, gzip\r\n", false},
        {"Transfer-Encoding: chunkedx\r\n", false},
        {"Transfer-Encoding:\r\n", false},
        {"Content-Type: chunked\r\n", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ends_in_chunked(c.line), c.chunked) << c.line;
}

TEST(HttpResponse, ContentLengthLines) {
    // No value means another header, and -1 a length to be refused: negative, or above 1048576.
    // Reading stops at the first character that is not a digit, so "7x" gives 7 and an empty value
    // gives 0. The 20-digit row makes sure that a number too large for an int does not wrap into
    // the accepted range.
    const struct {
        const char* line;
        std::optional<int> value;
    } cases[] = {
        {"Content-Length: 42\r\n", 42},
        {"content-length:42\r\n", 42},
        {"CONTENT-LENGTH: \t 7x\r\n", 7},
        {"Content-Length: 0\r\n", 0},
        {"Content-Length: 1048576\r\n", 1048576},
        {"Content-Length: 1048577\r\n", -1},
        {"Content-Length: 2147483647\r\n", -1},
        {"Content-Length: 99999999999999999999\r\n", -1},
        {"Content-Length: -5\r\n", -1},
        {"Content-Length:\r\n", 0},
        {"Content-Lengthy: 5\r\n", std::nullopt},
        {"Content-Type: text/xml\r\n", std::nullopt},
        {"X-Content-Length: 5\r\n", std::nullopt},
        {"HTTP/1.1 200 OK\r\n", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(content_length_of(c.line), c.value) << c.line;
}

TEST(HttpResponse, WholeResponseWithContentLength) {
    ResponseState response;
    EXPECT_EQ(feed_headers(response, "HTTP/1.1 200 OK\r\nServer: nginx\r\nContent-Length: 11\r\n\r\n"),
              ResponseStep::More);
    EXPECT_EQ(response.readPhase, 2);
    // With a known length the body exists as soon as the headers end, before its first byte.
    ASSERT_TRUE(response.body.has_value());
    EXPECT_EQ(take_body_bytes(response, "<a>", 3), ResponseStep::More);
    // 3 + 8 reaches the announced 11, so the body is complete without waiting for the connection
    // to close.
    EXPECT_EQ(take_body_bytes(response, "text</a>", 8), ResponseStep::Complete);
    EXPECT_EQ(*response.body, "<a>text</a>");
    EXPECT_EQ(response.body->c_str()[11], '\0');
}

TEST(HttpResponse, StatusIsNotExamined) {
    ResponseState response;
    feed_headers(response, "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\n");
    EXPECT_EQ(response.readPhase, 2);
    // The body of a 404 is delivered like any other, so a caller cannot take Complete to mean that
    // the request succeeded.
    EXPECT_EQ(take_body_bytes(response, "<h1>", 4), ResponseStep::Complete);
}

TEST(HttpResponse, WithoutContentLengthTheBodyEndsAtClose) {
    ResponseState response;
    feed_headers(response, "HTTP/1.1 200 OK\r\n\r\n");
    // Without a length the body is only created when its first bytes arrive, which is how an empty
    // response is told from one with content.
    EXPECT_FALSE(response.body.has_value());
    EXPECT_EQ(take_body_end(response), ResponseStep::Refused);  // nothing arrived
    // The refused end has not changed the state, so the same response can go on taking bytes.
    EXPECT_EQ(take_body_bytes(response, "<x/>", 4), ResponseStep::More);
    EXPECT_EQ(take_body_end(response), ResponseStep::Complete);
    EXPECT_EQ(*response.body, "<x/>");
}

TEST(HttpResponse, AbsurdOrNegativeLengthIsRefused) {
    for (const char* line : {"Content-Length: 2147483647\r\n", "Content-Length: -5\r\n"}) {
        ResponseState response;
        // No empty line is sent, so the refusal must come from the length line itself, before any
        // body is read.
        EXPECT_EQ(feed_headers(response, std::string("HTTP/1.1 200 OK\r\n") + line), ResponseStep::Refused) << line;
    }
}

TEST(HttpResponse, BodyHasAnUpperBound) {
    ResponseState response;
    feed_headers(response, "HTTP/1.1 200 OK\r\n\r\n");
    const std::vector<char> block(64 * 1024, 'x');
    ResponseStep step = ResponseStep::More;
    int blocks = 0;
    // The count of 100 blocks, 6400 KiB, keeps the test finite: if the bound were lost, the loop
    // would end with More and fail the check below.
    while (step == ResponseStep::More && blocks < 100) {
        step = take_body_bytes(response, block.data(), static_cast<int>(block.size()));
        ++blocks;
    }
    EXPECT_EQ(step, ResponseStep::Refused);
    // The block that would pass the bound is refused without being counted as received.
    EXPECT_LE(response.received, kMaxBodyBytes);
}

TEST(HttpResponse, LineLongerThanTheBufferIsIgnoredWhole) {
    // A header whose tail, past the line buffer, looks like a header of its own.
    ResponseState response;
    const std::string longLine = "X-Filler: " + std::string(1100, 'a') + "Content-Length: 3\r\n";
    // The assembler must report the long line once, as cut. If the tail past its buffer came out
    // as a line of its own, it would announce a body of 3 bytes.
    EXPECT_EQ(feed_headers(response, "HTTP/1.1 200 OK\r\n" + longLine), ResponseStep::More);
    EXPECT_FALSE(response.body.has_value());
    // A long line that begins like the header counts for nothing either.
    const std::string longLength = "Content-Length: 5" + std::string(1100, ' ') + "\r\n";
    // A second call on the same response continues its headers, and the extra line end closes
    // them. The phase of 2 below shows that ignoring a cut line does not stop the header block
    // from ending.
    EXPECT_EQ(feed_headers(response, longLength + "\r\n"), ResponseStep::More);
    EXPECT_FALSE(response.body.has_value());
    EXPECT_EQ(response.readPhase, 2);
}

TEST(HttpResponse, HeaderBlockHasAnUpperBound) {
    ResponseState response;
    std::string headers = "HTTP/1.1 200 OK\r\n";
    // Together with the status line this makes one line more than kMaxHeaderLines. No empty line
    // follows, so only the bound can end the reading.
    for (int i = 0; i < kMaxHeaderLines; ++i) headers += "X-Line: " + std::to_string(i) + "\r\n";
    EXPECT_EQ(feed_headers(response, headers), ResponseStep::Refused);
}

TEST(HttpResponse, ResetStartsOver) {
    ResponseState response;
    feed_headers(response, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n");
    // Stops after 2 of 5 bytes, so the reset has a body, a length and a count to clear. Any of
    // them left over would be mixed into the next response.
    take_body_bytes(response, "ab", 2);
    response_reset(response);
    EXPECT_EQ(response.readPhase, 1);
    EXPECT_EQ(response.contentLength, 0);
    EXPECT_EQ(response.received, 0);
    EXPECT_FALSE(response.body.has_value());
    EXPECT_EQ(response.headerLines, 0);
}
