/*
 * Checks how the body of an answer is prepared for an XML reader that takes UTF-8. UTF-8 passes
 * unchanged, UTF-16 is recognised by its byte order mark and converted, and text that cannot be
 * read is refused with a reason and without any text.
 */
#include <gtest/gtest.h>

#include <string>

#include "skyvane/service/xml_body.h"

namespace {

// `text` (ASCII and the two code points below) in UTF-16 with its byte order mark.
std::string utf16(const std::u16string& text, bool bigEndian) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t c : text) {
        // Each 16-bit unit is split into two bytes, so U+00E9 is 00 E9 in big-endian order and E9
        // 00 in little-endian. A character above U+FFFF comes as two units and is written as two
        // such pairs.
        const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
        bytes += bigEndian ? hi : lo;
        bytes += bigEndian ? lo : hi;
    }
    return bytes;
}

}  // namespace

TEST(XmlBody, Utf8PassesAsItIs) {
    const std::string body = "<?xml version=\"1.0\" encoding=\"utf-8\"?><a>caf\xC3\xA9</a>";
    const XmlText text = xml_text_for_reader(body);
    EXPECT_FALSE(text.refused);
    EXPECT_EQ(text.text, body);
}

TEST(XmlBody, Utf16IsConvertedAndDeclaredUtf8) {
    // The declaration must change along with the bytes, or the reader would take the converted
    // text for UTF-16. U+1F324 is a surrogate pair here and has to become a single four-byte
    // sequence.
    const std::u16string doc = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>caf\u00e9 \U0001F324</a>";
    const std::string expected = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><a>caf\xC3\xA9 \xF0\x9F\x8C\xA4</a>";
    for (bool big : {false, true}) {
        const XmlText text = xml_text_for_reader(utf16(doc, big));
        EXPECT_FALSE(text.refused) << big;
        EXPECT_EQ(text.text, expected) << big;
    }
    // Without a declaration nothing is rewritten.
    EXPECT_EQ(xml_text_for_reader(utf16(u"<a>x</a>", false)).text, "<a>x</a>");
}

TEST(XmlBody, RefusedWithTheReason) {
    // Texts with a NUL inside are given an explicit length, 10 or 8, since a plain literal would
    // end at the first NUL and the case would test nothing.
    const struct {
        const char* name;
        std::string body;
        ExchangeFailure why;
    } cases[] = {
        {"a NUL in UTF-8", std::string("<a>x\0y</a>", 10), ExchangeFailure::AnswerHasNul},
        {"UTF-16 without its byte order mark", std::string("<\0a\0/\0>\0", 8), ExchangeFailure::AnswerHasNul},
        {"a NUL in UTF-16", utf16(std::u16string(u"<a>\0</a>", 8), false), ExchangeFailure::AnswerHasNul},
        {"an odd byte count", utf16(u"<a/>", false) + "x", ExchangeFailure::AnswerBadText},
        {"a lone high surrogate", utf16(u"<a>\xD800</a>", true), ExchangeFailure::AnswerBadText},
        {"a lone low surrogate", utf16(u"<a>\xDC00</a>", true), ExchangeFailure::AnswerBadText},
        {"a high surrogate at the end", utf16(u"<a/>\xD800", false), ExchangeFailure::AnswerBadText},
    };
    for (const auto& c : cases) {
        const XmlText text = xml_text_for_reader(c.body);
        // The check must stop the test here, as the next line reads the reason out of the
        // optional.
        ASSERT_TRUE(text.refused) << c.name;
        EXPECT_EQ(*text.refused, c.why) << c.name;
        EXPECT_TRUE(text.text.empty()) << c.name;
    }
}
