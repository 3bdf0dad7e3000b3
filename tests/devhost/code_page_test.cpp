// The host's code pages: Windows-1252 for the plug-ins, UTF-8 for the
// transcript, scripts and XML, UTF-16 from the XML reader.
#include <gtest/gtest.h>

#include <string>

#include "transcript/code_page.h"

namespace {

TEST(CodePage, TellsWellFormedUtf8) {
    struct Case {
        std::string bytes;
        bool utf8;
    } cases[] = {
        {"", true},
        {"plain", true},
        {"72\xC2\xB0 caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
        {"caf\xE9", false},           // Windows-1252
        {"\xC0\xAF", false},          // overlong
        {"\xE0\x80\xAF", false},      // overlong
        {"\xED\xA0\x80", false},      // a surrogate
        {"\xF4\x90\x80\x80", false},  // past U+10FFFF
        {"\xE2\x82", false},          // cut short
        {"\x80", false},              // a lone continuation
        {std::string("a\0b", 3), true},
    };
    for (const Case& c : cases) EXPECT_EQ(is_utf8(c.bytes), c.utf8) << testing::PrintToString(c.bytes);
}

TEST(CodePage, ConvertsBetweenWindows1252AndUtf8BothWays) {
    EXPECT_EQ(cp1252_to_utf8("72\xB0 caf\xE9 \x80 \x93q\x94"),
              "72\xC2\xB0 caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D");
    EXPECT_EQ(utf8_to_cp1252("72\xC2\xB0 caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D"),
              "72\xB0 caf\xE9 \x80 \x93q\x94");
    // Every byte of the code page comes back, the five undefined ones too.
    std::string all;
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(utf8_to_cp1252(cp1252_to_utf8(all)), all);
    // What the code page lacks is its default character, one per character.
    EXPECT_EQ(utf8_to_cp1252("snow \xE2\x98\x83 face \xF0\x9F\x98\x80."), "snow ? face ?.");
    EXPECT_EQ(utf8_to_cp1252("bad \xFF byte"), "bad ? byte");
}

TEST(CodePage, ConvertsUtf16ToWindows1252) {
    EXPECT_EQ(utf16_to_cp1252(u"72\u00B0 caf\u00E9 \u20AC \u201Cq\u201D"), "72\xB0 caf\xE9 \x80 \x93q\x94");
    EXPECT_EQ(utf16_to_cp1252(u"\u2603 \U0001F600"), "? ?");
    const char16_t lone[] = {u'a', 0xD800, u'b', 0xDC00};
    EXPECT_EQ(utf16_to_cp1252(std::u16string_view(lone, 4)), "a?b?");
}

}  // namespace
