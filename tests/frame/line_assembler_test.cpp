/*
 * Checks how single bytes are gathered into lines of bounded length. The assembler keeps the
 * current line, its length and its cut mark between calls, so a line may arrive in any number of
 * pieces. feed_all drives it byte by byte and takes a copy each time feed reports a whole line.
 */
#include "frame/engine/line_assembler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Fed {
    std::string line;
    bool cut;
};

// Feeds a byte stream and collects every whole line with its cut mark.
std::vector<Fed> feed_all(LineAssembler& assembler, const std::string& bytes) {
    std::vector<Fed> lines;
    // Each line is copied as soon as it is whole, because the bytes that follow are written into
    // the same buffer.
    for (char c : bytes)
        if (assembler.feed(c)) lines.push_back({std::string(assembler.line, assembler.length), assembler.cut});
    return lines;
}

TEST(LineAssembler, SplitsLinesAndKeepsTheirLineFeeds) {
    LineAssembler assembler;
    const auto lines = feed_all(assembler, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\npartial");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].line, "HTTP/1.1 200 OK\r\n");
    EXPECT_EQ(lines[1].line, "Content-Length: 5\r\n");
    EXPECT_EQ(lines[2].line, "\r\n");
    EXPECT_FALSE(lines[0].cut);
    EXPECT_FALSE(assembler.complete);
    EXPECT_EQ(std::string(assembler.line, assembler.length), "partial");
}

TEST(LineAssembler, LongLineIsCutButConsumedToItsLineFeed) {
    const std::string head(1022, 'c');
    // The tail of the long line looks like a header of its own; it must not
    // come out as another line.
    const std::string stream = "Set-Cookie: " + head + "Content-Length: 999\r\nContent-Length: 3\r\n";
    LineAssembler assembler;
    const auto lines = feed_all(assembler, stream);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].cut);
    EXPECT_EQ(lines[0].line.size(), 1023u);
    // The first 1022 bytes are kept and the line feed is put after them, which makes 1023. Even a
    // cut line therefore ends like a whole one.
    EXPECT_EQ(lines[0].line, ("Set-Cookie: " + head).substr(0, 1022) + "\n");
    EXPECT_FALSE(lines[1].cut);
    EXPECT_EQ(lines[1].line, "Content-Length: 3\r\n");
}

TEST(LineAssembler, LineThatJustFitsIsNotCut) {
    LineAssembler assembler;
    const auto lines = feed_all(assembler, std::string(1022, 'x') + "\n");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_FALSE(lines[0].cut);
    EXPECT_EQ(lines[0].line.size(), 1023u);
    // The longest uncut line fills 1022 bytes plus its line feed, and the terminator takes index
    // 1023.
    EXPECT_EQ(assembler.line[1023], '\0');
}

TEST(LineAssembler, ClearForgetsAPartialLine) {
    LineAssembler assembler;
    feed_all(assembler, std::string(2000, 'y'));
    // The cut mark is set as soon as the line is too long, before its line feed arrives, so clear
    // has to reset it along with the length.
    EXPECT_TRUE(assembler.cut);
    assembler.clear();
    const auto lines = feed_all(assembler, "ok\n");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].line, "ok\n");
    EXPECT_FALSE(lines[0].cut);
}

}  // namespace
