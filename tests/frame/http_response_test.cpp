/*
 * Feeds literal HTTP answers to the response reader and compares the step it ends on, the body it
 * yields and the reason for a refusal. The table tests send each answer through read_response in
 * several piece sizes, so that no result may depend on where the network cuts the bytes. One
 * ResponseState and one LineAssembler carry an answer from piece to piece, and a new answer needs
 * fresh ones or a reset. Other tests feed a head first and then hand over body bytes themselves,
 * which is valid only once the head has been read to its empty line. Retry-After values and HTTP
 * dates are checked as plain functions of a text and a given time.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "frame/engine/line_assembler.h"
#include "frame/http/http_response.h"

namespace {

// Feeds the head's bytes as the worker does, stopping where the body begins.
ResponseStep feed_headers(ResponseState& response, const std::string& bytes) {
    // The assembler lives only for this call, so a line left unfinished at the end of the bytes
    // cannot be continued by a second call.
    LineAssembler assembler;
    std::string_view arrived = bytes;
    const ResponseStep step = take_response_bytes(response, assembler, arrived);
    return step;
}

// What a caller could observe of one exchange, so that a table row can state its expectation as a
// single value.
struct Outcome {
    ResponseStep step = ResponseStep::More;
    std::string body;  // what would be shown; empty unless Complete
    // Why it was refused; only compared for a refusal that tells its own.
    std::optional<ExchangeFailure> why;
    // A missing reason on either side matches every reason, which lets a row expect just a
    // refusal. The relation is therefore not transitive: two outcomes with different reasons both
    // equal one without a reason.
    bool operator==(const Outcome& o) const {
        return step == o.step && body == o.body && (!why || !o.why || *why == *o.why);
    }
};

// GoogleTest finds this through the namespace of Outcome and prints it when a comparison fails.
// Moved to another namespace it would no longer be found, and failures would show raw bytes.
std::ostream& operator<<(std::ostream& out, const Outcome& o) {
    const char* step = o.step == ResponseStep::Complete  ? "Complete"
                       : o.step == ResponseStep::Refused ? "Refused"
                                                         : "More";
    out << step << " \"" << o.body << "\"";
    if (o.why) out << " (" << exchange_failure_words(*o.why) << ")";
    return out;
}

// A whole response read as the worker reads it, arriving in pieces of
// `piece` bytes: header lines through the line assembler, then body blocks.
// How the exchange ends after the last byte: the server keeps the
// connection open, closes it, or the exchange's time limit ends it.
enum class End { Open, Closed, TimeLimit };

// Stops at the first step other than More, so later pieces are never fed. Bytes after the end of
// the answer reach the reader only when they share a piece with its last byte; the run with the
// whole answer in one piece is the one that tests whether such a surplus is ignored.
Outcome read_response(const std::string& wire, std::size_t piece, End end) {
    ResponseState response;
    LineAssembler assembler;
    // The body is passed on only for Complete. A partial body of a refused or waiting answer is
    // dropped here, so the rows need not list it, and the failure is read only after a refusal.
    auto ended = [&](ResponseStep step) {
        if (step == ResponseStep::Refused) return Outcome{step, {}, response.failure};
        return Outcome{step, step == ResponseStep::Complete ? response.body : std::string()};
    };
    // The piece size must be above 0 or the loop would not advance. The last piece may be shorter,
    // as substr cuts the count at the end of the text.
    for (std::size_t at = 0; at < wire.size(); at += piece) {
        std::string_view arrived = std::string_view(wire).substr(at, piece);
        const ResponseStep step = take_response_bytes(response, assembler, arrived);
        if (step != ResponseStep::More) return ended(step);
    }
    // The default Outcome is a step of More with no body: the reader is still waiting.
    if (end == End::Open) return {};
    // An unfinished head can never become an answer, whichever way the exchange ended, so this
    // comes before the two calls that judge a body.
    if (response.phase == ReadPhase::Head) return {ResponseStep::Refused, {}, ExchangeFailure::ClosedByPeer};
    // Both ends complete a body that has no length of its own, and both refuse one that is short
    // of its Content-Length or lacks its last chunk.
    return ended(end == End::Closed ? take_body_end(response) : take_overdue_end(response));
}

}  // namespace

// How the end of the body is found, in order of precedence: chunked as the last transfer coding,
// then Content-Length, then the end of the connection. A length of 3 beside a chunked body is
// ignored, and so is one beside "chunked, identity", where the body runs until the close.
TEST(HttpResponse, FramingAsHttp11ReadsIt) {
    // The text is 11 bytes long, 3 + 4 + 4, and the rows rely on it: as Content-Length 11, as the
    // chunk size b, B or 0b, and as the two chunks of 3 and 8. Changing it means changing them
    // all.
    const std::string xml = "<a>text</a>";
    const Outcome shown{ResponseStep::Complete, xml};
    // Without a reason this matches any refusal; refused_for pins the kind down.
    const Outcome refused{ResponseStep::Refused, {}};
    auto refused_for = [](ExchangeFailure why) { return Outcome{ResponseStep::Refused, {}, why}; };
    const Outcome waiting{ResponseStep::More, {}};
    // The chunk rows sit on edges. Size 3 before the 11-byte text leaves a "t" where the line end
    // belongs. Hex 100001 is 1'048'577, one more than 1 MiB. Forty digits of f overflow any
    // built-in integer, so the size has to be refused while it is read. The endless size line is
    // "1;" plus kMaxChunkLine bytes, two over that number, and no line end ever comes to trigger a
    // check.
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
         refused_for(ExchangeFailure::AnswerIncomplete)},
        {"content-length zero", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", End::Open,
         refused_for(ExchangeFailure::AnswerEmpty)},
        {"bare line feeds", "HTTP/1.1 200 OK\nContent-Length: 11\n\n" + xml, End::Open, shown},
        {"mixed line ends", "HTTP/1.1 200 OK\r\nServer: x\nContent-Length: 11\r\n\n" + xml, End::Open, shown},
        {"ended by close", "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n" + xml, End::Closed, shown},
        {"no length, connection kept open", "HTTP/1.1 200 OK\r\n\r\n" + xml, End::Open, waiting},
        {"no length, ended by the time limit", "HTTP/1.1 200 OK\r\n\r\n" + xml, End::TimeLimit, shown},
        {"headers unfinished at the time limit", "HTTP/1.1 200 OK\r\nServer: x\r\n", End::TimeLimit, refused},
        {"content-length not reached by the time limit", "HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n" + xml,
         End::TimeLimit, refused},
        {"closed before any body byte", "HTTP/1.1 200 OK\r\n\r\n", End::Closed,
         refused_for(ExchangeFailure::AnswerEmpty)},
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
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nb\r\n" + xml + "\r\n", End::Closed,
         refused_for(ExchangeFailure::AnswerIncomplete)},
        {"chunked without its last chunk at the time limit",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nb\r\n" + xml + "\r\n", End::TimeLimit, refused},
        {"chunked and empty", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", End::Open,
         refused_for(ExchangeFailure::AnswerEmpty)},
        {"chunk size that is not hex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n" + xml, End::Open,
         refused_for(ExchangeFailure::AnswerMalformed)},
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
        // Pieces of one byte cut at every possible place, even between a carriage return and its
        // line feed or inside a chunk size. The full size delivers head and body in one call.
        for (std::size_t piece : {std::size_t{1}, std::size_t{5}, c.wire.size()}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            EXPECT_EQ(read_response(c.wire, piece, c.end), c.expected);
        }
    }
}

// The status is judged before the other fields, so a 404 with a coding is told as a status.
// Interim 1xx answers are skipped with their fields, so the length 99 sent with a 103 does not
// reach the 200 after it; 101 is the exception and is refused. 204 and 205 count as empty even
// when body bytes follow.
TEST(HttpResponse, WhatTheAnswerSaysDecides) {
    // Every way an answer is told rather than used: its status, its fields,
    // its coding, its length; with a body or without one.
    const std::string xml = "<a>text</a>";
    const std::string length = "Content-Length: 11\r\n";
    const Outcome shown{ResponseStep::Complete, xml};
    auto refused = [](ExchangeFailure why) { return Outcome{ResponseStep::Refused, {}, why}; };
    const Outcome status = refused(ExchangeFailure::AnswerStatus);
    // The NUL row passes its length, 41, because a string built from the literal alone would end
    // at the NUL; the blank after \0 keeps the 1 out of the octal escape. In the server's own
    // phrase the tab becomes a blank and the control byte at the end goes. A folded line joins the
    // field before it, but directly after the status line there is none, so that Content-Length of
    // 3 is not used.
    const struct {
        const char* name;
        std::string wire;
        Outcome expected;
        int code;  // of the status told (0: not checked)
        const char* reason;
    } cases[] = {
        {"200", "HTTP/1.1 200 OK\r\n" + length + "\r\n" + xml, shown, 200, "OK"},
        {"201 is a success too", "HTTP/1.1 201 Created\r\n" + length + "\r\n" + xml, shown, 201, "Created"},
        {"HTTP/1.0", "HTTP/1.0 200 OK\r\n" + length + "\r\n" + xml, shown, 200, "OK"},
        {"404 with a body", "HTTP/1.1 404 Not Found\r\n" + length + "\r\n" + xml, status, 404, "Not Found"},
        {"500 without a body", "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n", status, 500,
         "Internal Server Error"},
        {"503 with Retry-After", "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 120\r\n\r\n", status, 503,
         "Service Unavailable"},
        {"redirects are not followed",
         "HTTP/1.1 301 Moved Permanently\r\nLocation: http://elsewhere.test/\r\n" + length + "\r\n" + xml, status, 301,
         "Moved Permanently"},
        {"304", "HTTP/1.1 304 Not Modified\r\n\r\n", status, 304, "Not Modified"},
        {"a phrase of the server's own", "HTTP/1.1 503 Back\tsoon \x01\r\n\r\n", status, 503, "Back soon"},
        {"no phrase", "HTTP/1.1 502\r\n\r\n", status, 502, ""},
        {"no phrase after the blank", "HTTP/1.1 502 \r\n\r\n", status, 502, ""},
        {"101 was never asked for", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\n", status, 101,
         "Switching Protocols"},
        {"100 Continue is skipped", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n" + length + "\r\n" + xml, shown,
         200, "OK"},
        {"103 Early Hints and 102 are skipped, their fields too",
         "HTTP/1.1 103 Early Hints\r\nLink: </s.css>\r\nContent-Length: 99\r\n\r\nHTTP/1.1 102 Processing\r\n\r\n"
         "HTTP/1.1 200 OK\r\n" +
             length + "\r\n" + xml,
         shown, 200, "OK"},
        {"an interim answer before a refusal", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 503 Busy\r\n\r\n", status, 503,
         "Busy"},
        {"204", "HTTP/1.1 204 No Content\r\n\r\n", refused(ExchangeFailure::AnswerEmpty), 204, "No Content"},
        {"205", "HTTP/1.1 205 Reset Content\r\nContent-Length: 11\r\n\r\n" + xml, refused(ExchangeFailure::AnswerEmpty),
         205, "Reset Content"},
        {"not a status line", "<html>\r\n\r\n", refused(ExchangeFailure::AnswerMalformed), 0, ""},
        {"a status code out of range", "HTTP/1.1 999 Odd\r\n\r\n", refused(ExchangeFailure::AnswerMalformed), 0, ""},
        {"a code of two digits", "HTTP/1.1 20 OK\r\n\r\n", refused(ExchangeFailure::AnswerMalformed), 0, ""},
        {"a folded Content-Length", "HTTP/1.1 200 OK\r\nContent-Length:\r\n 11\r\n\r\n" + xml, shown, 200, "OK"},
        {"a folded Transfer-Encoding",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding:\r\n\tchunked\r\n\r\nb\r\n" + xml + "\r\n0\r\n\r\n", shown, 200, "OK"},
        {"a field folded over three lines",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: identity,\r\n   \r\n chunked\r\n\r\nb\r\n" + xml + "\r\n0\r\n\r\n",
         shown, 200, "OK"},
        {"a fold before any field is skipped", "HTTP/1.1 200 OK\r\n Content-Length: 3\r\n" + length + "\r\n" + xml,
         shown, 200, "OK"},
        {"gzip", "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n" + length + "\r\n" + xml,
         refused(ExchangeFailure::AnswerCoded), 200, "OK"},
        {"identity is no coding", "HTTP/1.1 200 OK\r\nContent-Encoding: Identity\r\n" + length + "\r\n" + xml, shown,
         200, "OK"},
        {"a transfer coding other than chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n" + xml,
         refused(ExchangeFailure::AnswerCoded), 200, "OK"},
        {"a status told before a coding", "HTTP/1.1 404 Not Found\r\nContent-Encoding: br\r\n\r\n", status, 404,
         "Not Found"},
        {"two lengths that differ", "HTTP/1.1 200 OK\r\nContent-Length: 11\r\nContent-Length: 12\r\n\r\n" + xml,
         refused(ExchangeFailure::AnswerLengthsDiffer), 200, "OK"},
        {"a list of two lengths that differ", "HTTP/1.1 200 OK\r\nContent-Length: 11, 3\r\n\r\n" + xml,
         refused(ExchangeFailure::AnswerLengthsDiffer), 200, "OK"},
        {"the same length twice", "HTTP/1.1 200 OK\r\nContent-Length: 11, 11\r\n" + length + "\r\n" + xml, shown, 200,
         "OK"},
        {"a length with letters", "HTTP/1.1 200 OK\r\nContent-Length: 11x\r\n\r\n" + xml,
         refused(ExchangeFailure::AnswerMalformed), 200, "OK"},
        {"a negative length", "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n" + xml,
         refused(ExchangeFailure::AnswerMalformed), 200, "OK"},
        {"an empty length", "HTTP/1.1 200 OK\r\nContent-Length:\r\n\r\n" + xml,
         refused(ExchangeFailure::AnswerMalformed), 200, "OK"},
        {"a length past the body bound", "HTTP/1.1 200 OK\r\nContent-Length: 2147483647\r\n\r\n" + xml,
         refused(ExchangeFailure::AnswerRefused), 200, "OK"},
        {"a blank before the colon is another name",
         "HTTP/1.1 200 OK\r\nContent-Length : 3\r\n" + length + "\r\n" + xml, shown, 200, "OK"},
        {"a NUL in a field", std::string("HTTP/1.1 200 OK\r\nContent-Length: 3\0 1\r\n\r\n", 41) + xml,
         refused(ExchangeFailure::AnswerMalformed), 200, "OK"},
    };
    for (const auto& c : cases) {
        for (std::size_t piece : {std::size_t{1}, std::size_t{7}, c.wire.size()}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            // Every row ends with a close, so an answer that was not decided by its own bytes is
            // still brought to a verdict instead of staying at More.
            EXPECT_EQ(read_response(c.wire, piece, End::Closed), c.expected);
        }
        // read_response does not hand out its state, so the head is read once more to look at the
        // status. Code and reason must remain readable after a refusal, since the words for the
        // user are made from them.
        ResponseState response;
        feed_headers(response, c.wire);
        if (c.code != 0) {
            EXPECT_EQ(response.status.code, c.code) << c.name;
            EXPECT_EQ(response.status.reason, c.reason) << c.name;
        }
    }
}

// The state keeps an empty reason for a bare 502, as the table above expects; "Bad Gateway" is
// added only when the words are made. 599 has no standard phrase and stays a number.
TEST(HttpResponse, RefusedAnswersHaveTheirWords) {
    const struct {
        std::string wire;
        const char* words;
    } cases[] = {
        {"HTTP/1.1 503 Service Unavailable\r\n\r\n", "the weather service answered 503 Service Unavailable"},
        {"HTTP/1.1 502\r\n\r\n", "the weather service answered 502 Bad Gateway"},
        {"HTTP/1.1 599\r\n\r\n", "the weather service answered 599"},
        {"HTTP/1.1 204 No Content\r\n\r\n", "the weather service sent an empty answer (204 No Content)"},
        {"HTTP/1.1 200 OK\r\nContent-Encoding: x-gzip\r\n\r\n",
         "the weather service's answer came in the x-gzip coding, which was not asked for"},
        {"HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n",
         "the weather service's answer gave two different lengths"},
    };
    for (const auto& c : cases) {
        ResponseState response;
        // Asserted, because the failure means something only after a refusal and the words below
        // would be built from it.
        ASSERT_EQ(feed_headers(response, c.wire), ResponseStep::Refused) << c.wire;
        FailureDetails details;
        details.serverNoun = "the weather service";
        // Adds what the answer itself tells, such as status and coding, and so has to follow the
        // reading. The server's noun set before it must survive the call.
        add_response_details(response, details);
        EXPECT_EQ(exchange_failure_words(response.failure, details), c.words);
    }
}

TEST(HttpResponse, WholeResponseWithContentLength) {
    ResponseState response;
    EXPECT_EQ(feed_headers(response, "HTTP/1.1 200 OK\r\nServer: nginx\r\nContent-Length: 11\r\n\r\n"),
              ResponseStep::More);
    EXPECT_EQ(response.phase, ReadPhase::Body);
    EXPECT_EQ(take_body_bytes(response, "<a>", 3), ResponseStep::More);
    // 3 + 8 bytes reach the length of 11, so the answer is complete on this byte without waiting
    // for a close.
    EXPECT_EQ(take_body_bytes(response, "text</a>", 8), ResponseStep::Complete);
    EXPECT_EQ(response.body, "<a>text</a>");
}

TEST(HttpResponse, TheBodyKeepsItsLength) {
    // A NUL is the body's own byte; what to make of it is the reader's.
    ResponseState response;
    feed_headers(response, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n");
    // The count is passed apart from the pointer, so the NUL bytes do not end the block. The
    // expected string needs its length of 5 for the same reason, or it would be just "a".
    EXPECT_EQ(take_body_bytes(response, "a\0b\0c", 5), ResponseStep::Complete);
    EXPECT_EQ(response.body, std::string("a\0b\0c", 5));
}

TEST(HttpResponse, BodyHasAnUpperBound) {
    ResponseState response;
    // With neither a length nor chunks nothing but a close would end this body, so the size bound
    // is the only thing that can stop it.
    feed_headers(response, "HTTP/1.1 200 OK\r\n\r\n");
    const std::vector<char> block(64 * 1024, 'x');
    ResponseStep step = ResponseStep::More;
    int blocks = 0;
    // The limit of 100 blocks, 6'553'600 bytes, only keeps the test from running on if the reader
    // never refuses.
    while (step == ResponseStep::More && blocks < 100) {
        step = take_body_bytes(response, block.data(), static_cast<int>(block.size()));
        ++blocks;
    }
    EXPECT_EQ(step, ResponseStep::Refused);
    EXPECT_EQ(response.failure, ExchangeFailure::AnswerRefused);
    // The block that would cross the bound must not be counted as received.
    EXPECT_LE(response.received, kMaxBodyBytes);
}

TEST(HttpResponse, LineLongerThanTheBufferIsIgnoredWhole) {
    // A header whose tail, past the line buffer, looks like a header of its own.
    ResponseState response;
    // Were the part past the buffer taken as a new line, the text at its end would set a length of
    // 3 and cut the body short.
    const std::string longLine = "X-Filler: " + std::string(1100, 'a') + "Content-Length: 3\r\n";
    EXPECT_EQ(feed_headers(response, "HTTP/1.1 200 OK\r\n" + longLine + "\r\n"), ResponseStep::More);
    EXPECT_FALSE(response.lengthGiven);
    EXPECT_EQ(response.phase, ReadPhase::Body);
    // A framing field too long to read whole is not guessed at.
    ResponseState length;
    // The visible start reads as a length of 5, but what was cut off could have held more, so the
    // answer is refused where an overlong X-Filler is merely skipped.
    const std::string longLength = "Content-Length: 5" + std::string(1100, ' ') + "\r\n";
    EXPECT_EQ(feed_headers(length, "HTTP/1.1 200 OK\r\n" + longLength + "\r\n"), ResponseStep::Refused);
    EXPECT_EQ(length.failure, ExchangeFailure::AnswerRefused);
}

TEST(HttpResponse, HeaderBlockHasAnUpperBound) {
    ResponseState response;
    std::string headers = "HTTP/1.1 200 OK\r\n";
    // The status line and these fields make one line more than kMaxHeaderLines. No empty line
    // follows, so only the count can refuse the answer.
    for (int i = 0; i < kMaxHeaderLines; ++i) headers += "X-Line: " + std::to_string(i) + "\r\n";
    EXPECT_EQ(feed_headers(response, headers), ResponseStep::Refused);
    // Interim answers without end count too.
    ResponseState interim;
    std::string hints;
    // Each interim answer is only two lines long, so the bound is reached only if the count
    // carries on from one to the next. Starting over at each would let a server send them forever.
    for (int i = 0; i < kMaxHeaderLines; ++i) hints += "HTTP/1.1 103 Early Hints\r\n\r\n";
    EXPECT_EQ(feed_headers(interim, hints), ResponseStep::Refused);
    EXPECT_EQ(interim.failure, ExchangeFailure::AnswerRefused);
}

TEST(HttpResponse, HeaderLineHasAnUpperBound) {
    // A line up to the bound is read (its head kept); one byte more of a line
    // that never ends refuses the answer, however the bytes are cut.
    const std::string head = "HTTP/1.1 200 OK\r\nX-Long: ";
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
        // The 8 is the length of "X-Long: ", so the whole line is exactly kMaxHeaderLineBytes long
        // and has no end yet.
        const std::string atBound = head + std::string(kMaxHeaderLineBytes - 8, 'x');
        EXPECT_EQ(read_response(atBound, piece, End::Open).step, ResponseStep::More) << piece;
        const Outcome past = read_response(atBound + "x", piece, End::Open);
        // The extra parentheses keep the macro from splitting its arguments at the commas inside
        // the braces.
        EXPECT_EQ(past, (Outcome{ResponseStep::Refused, {}, ExchangeFailure::AnswerRefused})) << piece;
    }
}

TEST(HttpResponse, ResetStartsOver) {
    ResponseState response;
    feed_headers(response, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n");
    // Two of five bytes, so that the phase, the length, the count and the body all hold something
    // before the reset. A leftover of any of them would be applied to the next answer on the same
    // state.
    take_body_bytes(response, "ab", 2);
    response_reset(response);
    EXPECT_EQ(response.phase, ReadPhase::Head);
    EXPECT_EQ(response.contentLength, 0);
    EXPECT_EQ(response.received, 0);
    EXPECT_TRUE(response.body.empty());
    EXPECT_EQ(response.headerLines, 0);
    EXPECT_EQ(response.status.code, 0);
}

// Both forms of the field are turned into seconds from now and held between 0 and 3600. The date
// 08:51:37 is 120 s after 08:49:37, one already past gives 0, and one a day ahead gives 3600. A
// number too long for 64 bits is also cut to 3600 rather than refused.
TEST(HttpResponse, RetryAfter) {
    // 1994-11-06 08:49:37 UTC, the date of RFC 9110's examples.
    constexpr std::int64_t kThen = 784111777;
    const struct {
        const char* value;
        std::int64_t now;
        // No value means the field could not be read, which differs from 0, a server that asks for
        // no delay. So -5 has no value and is not raised to 0.
        std::optional<std::int64_t> delay;
    } cases[] = {
        {"120", kThen, 120},
        {" 0 ", kThen, 0},
        {"3600", kThen, 3600},
        {"3601", kThen, 3600},
        {"99999999999999999999999", kThen, 3600},
        {"Sun, 06 Nov 1994 08:51:37 GMT", kThen, 120},
        {"Sunday, 06-Nov-94 08:51:37 GMT", kThen, 120},
        {"Sun Nov  6 08:51:37 1994", kThen, 120},
        {"Sun, 06 Nov 1994 08:49:37 GMT", kThen + 50, 0},
        {"Mon, 07 Nov 1994 08:49:37 GMT", kThen, 3600},
        {"-5", kThen, std::nullopt},
        {"soon", kThen, std::nullopt},
        {"Sun, 32 Nov 1994 08:51:37 GMT", kThen, std::nullopt},
        {"Sun, 06 Nov 1994 25:51:37 GMT", kThen, std::nullopt},
        {"Sun, 06 Foo 1994 08:51:37 GMT", kThen, std::nullopt},
        {"", kThen, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(retry_after_delay(c.value, c.now), c.delay) << c.value;
    EXPECT_EQ(parse_http_date("Thu, 29 Feb 2024 00:00:00 GMT", 0), 1709164800);
    // A day that the month does not have is refused, not carried over into 1 March.
    EXPECT_EQ(parse_http_date("Wed, 29 Feb 2023 00:00:00 GMT", 0), std::nullopt);
    // A two-digit year more than 50 years ahead is the century before.
    constexpr std::int64_t k2026 = 1767225600;  // 2026-01-01
    // From 2026 the year 77 would be 2077, 51 years ahead, so it becomes 1977, while 76 is exactly
    // 50 ahead and stays 2076. The dates on the right have neither weekday nor zone, so the parser
    // has to do without both.
    EXPECT_EQ(parse_http_date("Saturday, 01-Jan-77 00:00:00 GMT", k2026), parse_http_date("01 Jan 1977 00:00:00", 0));
    EXPECT_EQ(parse_http_date("Wednesday, 01-Jan-76 00:00:00 GMT", k2026), parse_http_date("01 Jan 2076 00:00:00", 0));
    EXPECT_TRUE(asks_to_wait({503, ""}));
    EXPECT_TRUE(asks_to_wait({429, ""}));
    EXPECT_FALSE(asks_to_wait({500, ""}));
}

// The body of an error can be worth reading for its message, but reading it must not turn the
// refusal into a success. The first body is 15 bytes with its line feed, so the X after it is left
// out.
TEST(HttpResponse, ARefusedStatusBodyIsReadWhenAskedAndStillRefused) {
    const struct {
        const char* headers;
        const char* wire;  // what follows them
        const char* body;
    } cases[] = {
        {"HTTP/1.1 400 Bad Request\r\nContent-Length: 15\r\n\r\n", "{\"error\":true}\nX", "{\"error\":true}\n"},
        {"HTTP/1.1 429 Too Many Requests\r\nTransfer-Encoding: chunked\r\nRetry-After: 60\r\n\r\n",
         "4\r\n{\"a\"\r\n0\r\n\r\n", "{\"a\""},
        {"HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\n\r\n", "", ""},
        {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 404 Not Found\r\nContent-Length: 2\r\n\r\n", "no", "no"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.headers);
        ResponseState response;
        // Has to be set before the head is fed, because the empty line is where the reader either
        // refuses the status or goes on to the body.
        response.readsRefusedBody = true;
        ResponseStep step = feed_headers(response, c.headers);
        const std::string wire = c.wire;
        // Only More means that a body is still wanted; after a refusal at the head no bytes may
        // follow.
        if (step == ResponseStep::More) step = take_body_bytes(response, wire.data(), static_cast<int>(wire.size()));
        // Refused and not Complete even with the whole body in hand, so a caller that goes by the
        // step cannot take an error page for an answer.
        EXPECT_EQ(step, ResponseStep::Refused);
        // The status stays the reason for the zero-length 503 as well, rather than AnswerEmpty.
        EXPECT_EQ(response.failure, ExchangeFailure::AnswerStatus);
        EXPECT_EQ(response.body, c.body);
    }
    // Without being asked, the status refuses the answer at its empty line.
    ResponseState plain;
    EXPECT_EQ(feed_headers(plain, "HTTP/1.1 400 Bad Request\r\nContent-Length: 15\r\n\r\n"), ResponseStep::Refused);
    // The refusal comes before the switch to the body, so the phase still shows the head.
    EXPECT_EQ(plain.phase, ReadPhase::Head);
}
