#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/line_assembler.h"
#include "http_response.h"

namespace {

// Feeds header bytes through the frame's line assembler, as the worker does.
ResponseStep feed_headers(ResponseState& response, const std::string& bytes)
{
    LineAssembler assembler;
    for (char c : bytes) {
        if (!assembler.feed(c)) continue;
        const ResponseStep step = take_header_line(response, assembler.line, assembler.cut);
        if (step != ResponseStep::More || response.readPhase == 2) return step;
    }
    return ResponseStep::More;
}

}  // namespace

TEST(HttpResponse, ContentLengthLines)
{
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

TEST(HttpResponse, WholeResponseWithContentLength)
{
    ResponseState response;
    EXPECT_EQ(feed_headers(response, "HTTP/1.1 200 OK\r\nServer: nginx\r\nContent-Length: 11\r\n\r\n"),
              ResponseStep::More);
    EXPECT_EQ(response.readPhase, 2);
    ASSERT_TRUE(response.body.has_value());
    EXPECT_EQ(take_body_bytes(response, "<a>", 3), ResponseStep::More);
    EXPECT_EQ(take_body_bytes(response, "text</a>", 8), ResponseStep::Complete);
    EXPECT_EQ(*response.body, "<a>text</a>");
    EXPECT_EQ(response.body->c_str()[11], '\0');
}

TEST(HttpResponse, StatusIsNotExamined)
{
    ResponseState response;
    feed_headers(response, "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\n");
    EXPECT_EQ(response.readPhase, 2);
    EXPECT_EQ(take_body_bytes(response, "<h1>", 4), ResponseStep::Complete);
}

TEST(HttpResponse, WithoutContentLengthTheBodyEndsAtClose)
{
    ResponseState response;
    feed_headers(response, "HTTP/1.1 200 OK\r\n\r\n");
    EXPECT_FALSE(response.body.has_value());
    EXPECT_EQ(take_body_end(response), ResponseStep::Refused);  // nothing arrived
    EXPECT_EQ(take_body_bytes(response, "<x/>", 4), ResponseStep::More);
    EXPECT_EQ(take_body_end(response), ResponseStep::Complete);
    EXPECT_EQ(*response.body, "<x/>");
}

TEST(HttpResponse, AbsurdOrNegativeLengthIsRefused)
{
    for (const char* line : {"Content-Length: 2147483647\r\n", "Content-Length: -5\r\n"}) {
        ResponseState response;
        EXPECT_EQ(feed_headers(response, std::string("HTTP/1.1 200 OK\r\n") + line), ResponseStep::Refused) << line;
    }
}

TEST(HttpResponse, BodyHasAnUpperBound)
{
    ResponseState response;
    feed_headers(response, "HTTP/1.1 200 OK\r\n\r\n");
    const std::vector<char> block(64 * 1024, 'x');
    ResponseStep step = ResponseStep::More;
    int blocks = 0;
    while (step == ResponseStep::More && blocks < 100) {
        step = take_body_bytes(response, block.data(), static_cast<int>(block.size()));
        ++blocks;
    }
    EXPECT_EQ(step, ResponseStep::Refused);
    EXPECT_LE(response.received, kMaxBodyBytes);
}

TEST(HttpResponse, BareLineFeedsNeverEndTheHeaders)
{
    ResponseState response;
    EXPECT_EQ(feed_headers(response, "HTTP/1.1 200 OK\nContent-Length: 4\n\n<x/>\n"), ResponseStep::More);
    EXPECT_EQ(response.readPhase, 1);
}

TEST(HttpResponse, LineLongerThanTheBufferIsIgnoredWhole)
{
    // A header whose tail, past the line buffer, looks like a header of its own.
    ResponseState response;
    const std::string longLine = "X-Filler: " + std::string(1100, 'a') + "Content-Length: 3\r\n";
    EXPECT_EQ(feed_headers(response, "HTTP/1.1 200 OK\r\n" + longLine), ResponseStep::More);
    EXPECT_FALSE(response.body.has_value());
    // A long line that begins like the header counts for nothing either.
    const std::string longLength = "Content-Length: 5" + std::string(1100, ' ') + "\r\n";
    EXPECT_EQ(feed_headers(response, longLength + "\r\n"), ResponseStep::More);
    EXPECT_FALSE(response.body.has_value());
    EXPECT_EQ(response.readPhase, 2);
}

TEST(HttpResponse, HeaderBlockHasAnUpperBound)
{
    ResponseState response;
    std::string headers = "HTTP/1.1 200 OK\r\n";
    for (int i = 0; i < kMaxHeaderLines; ++i) headers += "X-Line: " + std::to_string(i) + "\r\n";
    EXPECT_EQ(feed_headers(response, headers), ResponseStep::Refused);
}

TEST(HttpResponse, ResetStartsOver)
{
    ResponseState response;
    feed_headers(response, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n");
    take_body_bytes(response, "ab", 2);
    response_reset(response);
    EXPECT_EQ(response.readPhase, 1);
    EXPECT_EQ(response.contentLength, 0);
    EXPECT_EQ(response.received, 0);
    EXPECT_FALSE(response.body.has_value());
    EXPECT_EQ(response.headerLines, 0);
}
