/*
 * Prepares a response body as one text for the XML reader. xml_text_for_reader tells UTF-16 by its
 * first two bytes and has it decoded by utf16_to_utf8, which writes through append_utf8; other
 * bodies are copied unchanged. declare_utf8 must run after the conversion, since it searches for
 * single-byte text. Both paths meet at the NUL test, and a refused body leaves an empty text with
 * its reason.
 */
#include "skyvane/service/xml_body.h"

#include <cstdint>

namespace {

// Expects a code point up to 0x10FFFF that is no surrogate, which utf16_to_utf8 ensures. 0xE9
// becomes C3 A9, and 0x20AC becomes E2 82 AC.
void append_utf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// UTF-16 after its byte order mark, as UTF-8. False on an odd byte count or
// a surrogate without its partner.
bool utf16_to_utf8(std::string_view bytes, bool bigEndian, std::string& out) {
    if (bytes.size() % 2 != 0) return false;
    auto unit = [&](std::size_t i) -> std::uint32_t {
        const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? (a << 8 | b) : (b << 8 | a);
    };
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        std::uint32_t c = unit(i);
        // A valid pair's second half is stepped over below, so a low surrogate met here has no
        // partner before it.
        if (c >= 0xDC00 && c <= 0xDFFF) return false;
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 2 >= bytes.size()) return false;
            const std::uint32_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) return false;
            // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        append_utf8(out, c);
    }
    return true;
}

// The declaration's encoding value, now that the text is UTF-8.
void declare_utf8(std::string& text) {
    // The blank or tab after "xml" keeps other instructions, such as "<?xml-stylesheet", from
    // matching.
    if (text.compare(0, 6, "<?xml ") != 0 && text.compare(0, 6, "<?xml\t") != 0) return;
    const std::size_t end = text.find("?>");
    const std::size_t key = text.find("encoding", 5);
    // Positions past the "?>" are rejected here and below, so the word "encoding" in the document
    // itself is not touched. A declaration without an encoding stays as it is.
    if (end == std::string::npos || key == std::string::npos || key > end) return;
    const std::size_t quote = text.find_first_of("\"'", key);
    if (quote == std::string::npos || quote > end) return;
    const std::size_t close = text.find(text[quote], quote + 1);
    if (close == std::string::npos || close > end) return;
    text.replace(quote + 1, close - quote - 1, "UTF-8");
}

}  // namespace

XmlText xml_text_for_reader(std::string_view body) {
    XmlText result;
    const bool little = body.size() >= 2 && body[0] == '\xFF' && body[1] == '\xFE';
    const bool big = body.size() >= 2 && body[0] == '\xFE' && body[1] == '\xFF';
    if (little || big) {
        if (!utf16_to_utf8(body.substr(2), big, result.text)) {
            result.refused = ExchangeFailure::AnswerBadText;
            result.text.clear();
            return result;
        }
        declare_utf8(result.text);
    } else {
        // UTF-16 without a byte order mark lands here too; the zero bytes of its ASCII characters
        // then get it refused below.
        result.text = body;
    }
    // A NUL would end the reader's text early: what follows it would be lost.
    if (result.text.find('\0') != std::string::npos) {
        result.refused = ExchangeFailure::AnswerHasNul;
        result.text.clear();
    }
    return result;
}
