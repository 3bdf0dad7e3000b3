// The development host's "xml" table on Wine's XmlLite: the tree is walked
// here by raw 32-bit words at the record offsets the plug-in reads, so the
// test checks the layout the plug-in relies on, not our own struct names.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "devhost/tables/tables.h"
#include "devhost/tables/xml_table.h"
#include "transcript_capture.h"

namespace {

using ParseFunction = void*(VCALL*)(const char*);
using ReleaseFunction = int(VCALL*)(void*);

// Slot 2 of the table parses and slot 1 releases. Both are called through VCALL pointers, as the
// declared types must match the calling convention of the slots. The text is handed over as a C
// string and so ends at its first NUL.
void* parse(const std::string& text) { return reinterpret_cast<ParseFunction>(xml_table()[2])(text.c_str()); }
int release(void* handle) { return reinterpret_cast<ReleaseFunction>(xml_table()[1])(handle); }

// The 32-bit word at `offset` bytes into a record.
void* word(const void* record, int offset) {
    // Copying the bytes reads the word without assuming a type for the record. The copy is as wide
    // as a pointer, which is one 32-bit word only in a 32-bit build.
    void* value;
    std::memcpy(&value, static_cast<const char*>(record) + offset, sizeof value);
    return value;
}

// Offset 12 holds the tag of an element or the characters of a text; it is null in the document
// node.
const char* text_of(const void* node) { return static_cast<const char*>(word(node, 12)); }

// Offset 8 of a node points to its first link. In each link offset 0 leads to the next link, or
// null at the end, and offset 8 to the child node. A node without children has a null first link.
std::vector<const void*> children_of(const void* node) {
    std::vector<const void*> children;
    for (const void* link = word(node, 8); link != nullptr; link = word(link, 0)) children.push_back(word(link, 8));
    return children;
}

// The tree as text: tag(child,child) for elements, 'text' for character data.
std::string shape(const void* node) {
    std::vector<const void*> children = children_of(node);
    const char* text = text_of(node);
    std::string out = text == nullptr ? "#document" : text;
    // A node without children is printed bare, so an empty element and a text look alike: <Empty/>
    // gives Empty and the text 72 gives 72.
    if (children.empty()) return out;
    out += "(";
    for (std::size_t i = 0; i < children.size(); ++i) {
        if (i > 0) out += ",";
        out += shape(children[i]);
    }
    return out + ")";
}

// Parses `text`, checks the document record, and gives back the root node.
struct Parsed {
    void* document = nullptr;
    const void* root = nullptr;
    // Releases through the handle word at offset 4, as the plug-in would, and also when an ASSERT
    // ends the test early. After a failed parse there is nothing to release.
    ~Parsed() {
        if (document != nullptr) release(word(document, 4));
    }
};

// Fills a parameter because ASSERT needs a function that returns void. A failed ASSERT leaves only
// this function, with `root` still null, so callers must check before they walk the tree.
void parse_into(const std::string& text, Parsed& parsed) {
    parsed.document = parse(text);
    ASSERT_NE(parsed.document, nullptr) << text.substr(0, 200) << "\n" << captured_lines().back().json();
    ASSERT_EQ(word(parsed.document, 4), parsed.document) << "the handle word identifies the document";
    parsed.root = word(parsed.document, 8);
    ASSERT_NE(parsed.root, nullptr);
    EXPECT_EQ(text_of(parsed.root), nullptr) << "the document node has no text";
}

// A depth of 2 gives "<n><n></n></n>".
std::string nested(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<n>";
    for (int i = 0; i < depth; ++i) text += "</n>";
    return text;
}

// Comments, attributes and the white space between elements leave no nodes. CDATA becomes ordinary
// text, and resolved entities stay in one text node: "a &amp; b &#x41;" is the single text "a & b
// A".
TEST(XmlTable, BuildsElementsAndTextsInDocumentOrder) {
    Parsed parsed;
    parse_into(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<!-- conditions -->\n"
        "<adc_database>\n"
        "  <local><CityName>Springfield</CityName><StateCode>IL</StateCode></local>\n"
        "  <currentconditions daylight=\"True\">\n"
        "    <Temperature>72</Temperature><FeelsLike>75</FeelsLike>\n"
        "    <WeatherText><![CDATA[Partly <b>Sunny</b>]]></WeatherText>\n"
        "    <Note>a &amp; b &#x41;</Note><Empty/><Pair>x<i/>y</Pair>\n"
        "  </currentconditions>\n"
        "</adc_database>\n",
        parsed);
    EXPECT_EQ(shape(parsed.root),
              "#document(adc_database(local(CityName(Springfield),StateCode(IL)),"
              "currentconditions(Temperature(72),FeelsLike(75),WeatherText(Partly <b>Sunny</b>),"
              "Note(a & b A),Empty,Pair(x,i,y))))");
}

// Whatever the document's own encoding, the texts come out in one code page: C2 B0 in UTF-8 and B0
// in ISO-8859-1 both end as B0. A character the code page lacks, such as the snowman E2 98 83,
// becomes a question mark.
TEST(XmlTable, HandsTextsOverInWindows1252) {
    struct Case {
        const char* what;
        std::string document;
        std::string text;  // Windows-1252
    } cases[] = {
        {"UTF-8 declared", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><t>72\xC2\xB0 caf\xC3\xA9</t>", "72\xB0 caf\xE9"},
        {"UTF-8 undeclared", "<t>\xE2\x82\xAC 5</t>", "\x80 5"},
        {"ISO-8859-1 declared", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><t>72\xB0 caf\xE9</t>",
         "72\xB0 caf\xE9"},
        {"windows-1252 declared, single quotes",
         "<?xml version='1.0' encoding='windows-1252' standalone='yes'?><t>\x80 \x93q\x94</t>", "\x80 \x93q\x94"},
        {"8-bit bytes without a declaration", "<t>Z\xFCrich</t>", "Z\xFCrich"},
        {"8-bit bytes, declaration without encoding", "<?xml version=\"1.0\"?><t>\xE9t\xE9</t>", "\xE9t\xE9"},
        {"beyond Windows-1252", "<t>\xE2\x98\x83</t>", "?"},
    };
    for (const Case& c : cases) {
        Parsed parsed;
        parse_into(c.document, parsed);
        // A failed parse has already been reported, so the loop goes on with the next document and
        // doesn't walk a null root.
        if (parsed.root == nullptr) continue;
        auto elements = children_of(parsed.root);
        ASSERT_EQ(elements.size(), 1u) << c.what;
        auto texts = children_of(elements[0]);
        ASSERT_EQ(texts.size(), 1u) << c.what;
        EXPECT_STREQ(text_of(texts[0]), c.text.c_str()) << c.what;
    }
}

TEST(XmlTable, RefusesWhatIsNotAWholeDocument) {
    const char* const documents[] = {
        "",
        "   ",
        "<a><b></a>",
        "<a>",
        "<a></a><b></b>",
        "just text",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><t>\xE9</t>",  // declared UTF-8 but is not
        // A billion laughs: DTD processing stays prohibited.
        "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
        "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
        "<!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">"
        "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">]>"
        "<lolz>&lol3;</lolz>",
        "<!DOCTYPE t SYSTEM \"file:///etc/passwd\"><t>&x;</t>",
    };
    for (const char* document : documents) {
        // Clearing first makes the count below exact: a refused document must leave one transcript
        // line, with the result null.
        clear_captured_lines();
        EXPECT_EQ(parse(document), nullptr) << document;
        auto lines = captured_lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].what, "xmlParse");
        EXPECT_EQ(lines[0].value("result"), "null") << lines[0].json();
    }
    EXPECT_EQ(reinterpret_cast<ParseFunction>(xml_table()[2])(nullptr), nullptr);
    // A refusal must not leave a half-built document behind in the table.
    EXPECT_EQ(xml_documents_held(), 0u);
}

// The first document sits in a block of its own, so that it is released before the count of held
// documents is checked at the end.
TEST(XmlTable, BoundsDepthAndNodeCount) {
    {
        Parsed parsed;
        ASSERT_NO_FATAL_FAILURE(parse_into(nested(kXmlMaxDepth), parsed));
        int depth = 0;
        // Follows the first child down from the document node, which itself isn't counted:
        // "<n><n></n></n>" gives 2. The deepest tree allowed therefore has exactly kXmlMaxDepth
        // elements on its path.
        for (const void* node = parsed.root; !children_of(node).empty(); node = children_of(node)[0]) ++depth;
        EXPECT_EQ(depth, kXmlMaxDepth);
    }
    EXPECT_EQ(parse(nested(kXmlMaxDepth + 1)), nullptr);
    // Far beyond the limit the answer must still be a plain null.
    EXPECT_EQ(parse(nested(200000)), nullptr);

    std::string wide = "<r>";
    // The empty elements alone use up kXmlMaxNodes, so the element around them takes the tree over
    // the limit.
    for (std::size_t i = 0; i < kXmlMaxNodes; ++i) wide += "<e/>";
    wide += "</r>";
    EXPECT_EQ(parse(wide), nullptr);
    EXPECT_EQ(xml_documents_held(), 0u);
}

TEST(XmlTable, ReleaseFreesTheDocumentOnce) {
    clear_captured_lines();
    void* first = parse("<a>1</a>");
    void* second = parse("<b><c/></b>");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The count covers the whole table, so this also relies on the earlier tests having released
    // their documents.
    EXPECT_EQ(xml_documents_held(), 2u);
    EXPECT_EQ(release(word(first, 4)), 1);
    EXPECT_EQ(release(word(first, 4)), 0) << "a released handle is not released again";
    EXPECT_EQ(release(nullptr), 0);
    EXPECT_EQ(xml_documents_held(), 1u);
    EXPECT_EQ(shape(word(second, 8)), "#document(b(c))") << "the other document is untouched";
    EXPECT_EQ(release(word(second, 4)), 1);
    EXPECT_EQ(xml_documents_held(), 0u);

    // Successful and refused releases both leave a line, in call order; a parse is recorded with a
    // JSON string, a release with a number.
    std::vector<std::string> seen;
    for (const CapturedLine& line : captured_lines()) seen.push_back(line.what + "=" + line.value("result"));
    EXPECT_EQ(seen, (std::vector<std::string>{"xmlParse=\"ok\"", "xmlParse=\"ok\"", "xmlRelease=1", "xmlRelease=0",
                                              "xmlRelease=0", "xmlRelease=1"}));
    EXPECT_EQ(captured_lines()[0].value("nodes"), "3") << "document, element, text";
}

}  // namespace
