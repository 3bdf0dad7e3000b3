// The host's XML adapter before its reader: a response body as the weather
// service sent it (any bytes, any declaration) through the validity check
// and the code-page conversion that decide what XmlLite is given, and the
// conversions of the texts the reader hands back to the plug-in.
#include <cstdint>
#include <string>

#include "fuzz_input.h"
#include "tables/xml_bytes.h"
#include "transcript/code_page.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(input_text(data, size));
    const bool utf8 = is_utf8(bytes);

    std::string readable;
    if (xml_bytes_for_reader(bytes, readable)) {
        // Whatever is handed on is either the document as it came (it is
        // UTF-8, or declares what the reader knows better) or UTF-8 made
        // from Windows-1252.
        FUZZ_CHECK(readable == bytes || is_utf8(readable));
        if (utf8 && bytes.compare(0, 5, "<?xml") != 0) FUZZ_CHECK(readable == bytes);
    } else {
        // Refused only when it claims UTF-8 and is not.
        FUZZ_CHECK(!utf8);
    }

    // Windows-1252 to UTF-8 is well-formed and comes back byte for byte.
    const std::string wide = cp1252_to_utf8(bytes);
    FUZZ_CHECK(is_utf8(wide));
    FUZZ_CHECK(utf8_to_cp1252(wide) == bytes);
    // UTF-8 to Windows-1252 never grows, and gives one byte per character.
    const std::string narrow = utf8_to_cp1252(bytes);
    FUZZ_CHECK(narrow.size() <= bytes.size());
    if (utf8) FUZZ_CHECK(is_utf8(cp1252_to_utf8(narrow)));

    // The same bytes as UTF-16 code units, as the reader hands texts back.
    std::u16string units;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                              (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    const std::string fromUnits = utf16_to_cp1252(units);
    FUZZ_CHECK(fromUnits.size() <= units.size());
    for (std::size_t i = 0, j = 0; i < units.size(); ++i, ++j) {
        if (units[i] < 0x80) FUZZ_CHECK(fromUnits[j] == static_cast<char>(units[i]));
        if (units[i] >= 0xD800 && units[i] <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF)
            ++i;
    }
    return 0;
}
