// How a document's bytes are prepared for the XML reader, natively under
// the sanitizers (the reader itself is tested inside Wine).
#include <gtest/gtest.h>

#include <string>

#include "devhost/tables/xml_bytes.h"
#include "devhost/transcript/code_page.h"

namespace {

// Eight-bit text becomes UTF-8 and the declared encoding is rewritten to match: byte B0 turns into
// C2 B0, and 80 in windows-1252 into E2 82 AC. Without a declaration the bytes decide: a lone FC
// is not valid UTF-8 and is converted, while C3 BC is valid and stays.
TEST(XmlBytes, ConvertsEightBitDocumentsAndKeepsTheRest) {
    struct Case {
        const char* what;
        std::string bytes;
        bool ok;
        // Compared only when `ok` is true; a refused document makes no promise about the output.
        std::string out;
    } cases[] = {
        {"UTF-8 declared", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><t>72\xC2\xB0</t>", true,
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><t>72\xC2\xB0</t>"},
        {"ISO-8859-1 declared", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><t>72\xB0</t>", true,
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><t>72\xC2\xB0</t>"},
        {"windows-1252 in single quotes, any case", "<?xml version='1.0' encoding='Windows-1252'?><t>\x80</t>", true,
         "<?xml version='1.0' encoding='UTF-8'?><t>\xE2\x82\xAC</t>"},
        {"no declaration, 8-bit", "<t>Z\xFCrich</t>", true, "<t>Z\xC3\xBCrich</t>"},
        {"no declaration, UTF-8", "<t>Z\xC3\xBCrich</t>", true, "<t>Z\xC3\xBCrich</t>"},
        {"declared UTF-8 but is not", "<?xml version=\"1.0\" encoding=\"utf-8\"?><t>\xFC</t>", false, ""},
        {"an encoding the reader knows better", "<?xml version=\"1.0\" encoding=\"UTF-16\"?>", true,
         "<?xml version=\"1.0\" encoding=\"UTF-16\"?>"},
        {"encoding outside the declaration", "<?xml version=\"1.0\"?><t encoding=\"latin1\">\xE9</t>", true,
         "<?xml version=\"1.0\"?><t encoding=\"latin1\">\xC3\xA9</t>"},
        {"declaration never closed", "<?xml version=\"1.0\" encoding=\"latin1\"", true,
         "<?xml version=\"1.0\" encoding=\"latin1\""},
        {"empty", "", true, ""},
    };
    for (const Case& c : cases) {
        // Starts with text that no case expects, so a call that succeeds without setting the
        // output is noticed. The empty document, for one, must replace it with an empty string.
        std::string out = "before";
        EXPECT_EQ(xml_bytes_for_reader(c.bytes, out), c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(out, c.out) << c.what;
        }
    }
}

}  // namespace
