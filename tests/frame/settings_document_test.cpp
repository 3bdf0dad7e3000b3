// The settings file parsed in memory: the profile reader's rules as they show
// in what a loader reads. The same rules are checked against Windows' own
// reader inside Wine (settings_store_test.cpp).
#include "frame/settings/settings_document.h"

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "settings_cases.h"

namespace {

using namespace std::string_literals;

// The table is shared with settings_store_test.cpp, which puts the same cases through
// GetPrivateProfileStringA. An expectation changed there has to hold for Windows' reader as well
// as for this parser.
TEST(SettingsDocument, ReadsAsTheProfileReaderDoes) {
    for (const SettingsCase& c : settings_reading_cases()) {
        SCOPED_TRACE(c.what);
        const SettingsDocument document(c.file);
        for (const SettingsLookup& l : c.lookups) {
            SCOPED_TRACE(std::string(l.section) + " / " + l.key);
            const std::optional<SettingsText> found = document.find(l.section, l.key);
            // Presence has to agree before the texts are compared, because the line below
            // dereferences l.value. A mismatch ends the whole test, not just this lookup.
            ASSERT_EQ(found.has_value(), l.value.has_value());
            if (found) {
                EXPECT_EQ(found->text, *l.value);
            }
        }
    }
}

// The two flags are independent: converted_exactly() speaks for the whole file's text, whole for
// one value. A value of 1023 bytes comes whole and one of 1024 is cut, while the conversion counts
// as exact in both cases.
TEST(SettingsDocument, TellsWhatIsNotHeldExactly) {
    struct Exactness {
        const char* what;
        // A std::string because the UTF-16 case holds NUL bytes, at which a plain C string would
        // end. That case is 17 bytes long: 2 of byte order mark, 14 for seven units, and one byte
        // left over that makes no unit.
        std::string file;
        bool converted;  // converted_exactly()
        bool whole;      // the value of [s] k came whole
    } cases[] = {
        {"plain", "[s]\r\nk=v\r\n", true, true},
        {"1023 bytes", "[s]\r\nk=" + std::string(1023, 'x') + "\r\n", true, true},
        {"1024 bytes", "[s]\r\nk=" + std::string(1024, 'x') + "\r\n", true, false},
        {"UTF-8 that fits", "\xEF\xBB\xBF[s]\r\nk=\xC3\xA9\r\n", true, true},
        {"UTF-8 beyond Windows-1252", "\xEF\xBB\xBF[s]\r\nk=\xE4\xB8\x80\r\n", false, true},
        {"broken UTF-8", "\xEF\xBB\xBF[s]\r\nk=\xC3(\r\n", false, true},
        {"half a UTF-16 unit", "\xFF\xFE[\0s\0]\0\n\0k\0=\0v\0\0"s, false, true},
    };
    // In the UTF-8 cases C3 A9 is a letter Windows-1252 has, E4 B8 80 is a character it lacks, and
    // C3 followed by "(" is no valid sequence. The last two lose something in conversion.
    for (const Exactness& c : cases) {
        SCOPED_TRACE(c.what);
        const SettingsDocument document(c.file);
        EXPECT_EQ(document.converted_exactly(), c.converted);
        const std::optional<SettingsText> value = document.find("s", "k");
        // Even a file that converts badly must still give a value for the key; the loss is
        // reported by the flag and not by a missing value.
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(value->whole, c.whole);
    }
}

// The prefix is passed with its blank, and only names a save would write itself count. "07", "-1",
// a second blank, a missing number and 2147483648, one more than an int holds, are all left out.
TEST(SettingsDocument, NumberedSectionsWhateverTheGaps) {
    const SettingsDocument document(
        "[pop3]\r\n[account 2]\r\n[Account 0]\r\n[account 7]\r\n[ACCOUNT 2]\r\n[account 07]\r\n[account -1]\r\n"
        "[account x]\r\n[account ]\r\n[account  3]\r\n[accounts 4]\r\n[account 2147483647]\r\n"
        "[account 2147483648]\r\n[location 5]\r\n");
    // The file has 2, 0, 7 and 2 again. The result is sorted, and a number given twice appears
    // once, letter case aside.
    EXPECT_EQ(document.numbered_sections("account "), (std::vector<int>{0, 2, 7, 2147483647}));
    EXPECT_EQ(document.numbered_sections("location "), (std::vector<int>{5}));
    EXPECT_EQ(SettingsDocument("").numbered_sections("account "), std::vector<int>{});
}

// Sections a loader reads as numbered: also names a save writes otherwise,
// and a number given twice, each in file order.
TEST(SettingsDocument, NumberedSectionsAsAHandEditedFileHasThem) {
    const SettingsDocument document(
        "[pop3]\r\n[account 2]\r\n[Account 0]\r\n[account5]\r\n[ACCOUNT 2]\r\n[account 01]\r\n[account -1]\r\n"
        "[account x]\r\n[account ]\r\n[account  3]\r\n[accounts 4]\r\n[account 2147483648]\r\n[account 1x]\r\n");
    // Sorted by number, with equal numbers in file order: the two sections numbered 2 come as
    // index 2, then 5. Letter case does not cost a name its canonical mark, but a leading zero, an
    // extra blank or a missing blank does.
    struct Expected {
        int number;
        std::size_t index;  // 0 is the text before the first header, [pop3] is 1
        bool canonical;
    } expected[] = {{0, 3, true}, {1, 6, false}, {2, 2, true}, {2, 5, true}, {3, 10, false}, {5, 4, false}};
    const std::vector<NumberedSection> found = document.numbered("account");
    // The sizes must match before the loop, which uses the same index for both lists.
    ASSERT_EQ(found.size(), std::size(expected));
    for (std::size_t i = 0; i < found.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(found[i].number, expected[i].number);
        EXPECT_EQ(found[i].index, expected[i].index);
        EXPECT_EQ(found[i].canonical, expected[i].canonical);
    }
    // Index 3 is [Account 0], which has no keys. The lookup must not run on into a later section.
    EXPECT_EQ(document.find_in(3, "address"), std::nullopt);
}

// What a save that writes back only what its loader read would change: a
// loader of a global section [g] (keys a and b) and numbered sections
// [rec N] (key k) reads each file, and the reading tells whether anything
// in it would be dropped or renamed.
TEST(SettingsReading, WhatASaveWouldNotWriteBackIsNoted) {
    // exact() depends on what has been asked for so far, so it is called only after every key the
    // loader knows has been read. Asking for a key the file lacks costs nothing.
    const auto load = [](const std::string& file) {
        SettingsReading reading(file, true);
        reading.text("g", "a", "Empty");
        reading.text("g", "b", "Empty");
        // Each section found is read through its own entry and not by a rebuilt name, so [rec 01],
        // [rec5] and the second of two [rec 0] are read too. They still leave the reading inexact.
        for (const NumberedSection& section : reading.numbered("rec")) reading.text_in(section, "k", "Not found");
        return reading.exact();
    };
    // Exact does not mean byte for byte. Blank lines, blanks around names, letter case and gaps in
    // the numbering may change in a save. Comments, unknown keys, repeated keys or sections and
    // unread headers may not, even when the section is empty.
    struct Case {
        const char* what;
        const char* file;
        bool exact;
    } cases[] = {
        {"as a save writes it", "[g]\r\na=1\r\nb=2\r\n[rec 0]\r\nk=x\r\n[rec 1]\r\nk=y\r\n", true},
        {"keys missing", "[g]\r\n[rec 0]\r\n", true},
        {"no file at all", "", true},
        {"blank lines, blanks and letter case", "\r\n [G] \r\n\r\nA = 1\r\n[REC 0]\r\n K=x\r\n\r\n", true},
        {"a gap in the numbering", "[g]\r\n[rec 2]\r\nk=x\r\n[rec 7]\r\nk=y\r\n", true},
        {"a key before the first section", "a=1\r\n[g]\r\n", false},
        {"a comment", "[g]\r\n; my work account\r\na=1\r\n", false},
        {"a comment before the first section", "# settings\r\n[g]\r\n", false},
        {"a line without =", "[g]\r\na\r\n", false},
        {"an unknown key", "[g]\r\na=1\r\nc=3\r\n", false},
        {"an unknown key in a numbered section", "[g]\r\n[rec 0]\r\nk=x\r\nj=y\r\n", false},
        {"a key twice", "[g]\r\na=1\r\na=2\r\n", false},
        {"a key twice in other letter case", "[g]\r\na=1\r\nA=1\r\n", false},
        {"the global section twice", "[g]\r\na=1\r\n[g]\r\nb=2\r\n", false},
        {"the global section twice, the second empty", "[g]\r\na=1\r\n[G]\r\n", false},
        {"a numbered section twice", "[g]\r\n[rec 0]\r\nk=x\r\n[rec 0]\r\nk=y\r\n", false},
        {"a number with a leading zero", "[g]\r\n[rec 01]\r\nk=x\r\n", false},
        {"a number without its blank", "[g]\r\n[rec5]\r\nk=x\r\n", false},
        {"a section no loader reads", "[g]\r\n[mine]\r\nk=x\r\n", false},
        {"an empty section no loader reads", "[g]\r\n[mine]\r\n", false},
        {"a numbered-looking name that is not", "[g]\r\n[rec x]\r\nk=x\r\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(load(c.file), c.exact);
    }
}

TEST(SettingsReading, SentinelsAndNumbers) {
    // A number is exact only if writing it back gives the same text. "007" reads as 7 and would be
    // saved as "7", so it is not exact; "-5" comes back unchanged. The sentinel "Empty" means no
    // number and is exact, while "empty" is ordinary text that converts to 0.
    struct NumberCase {
        const char* value;
        std::optional<int> number;
        bool exact;
    } cases[] = {
        {"300", 300, true},  {"-5", -5, true},
        {"0", 0, true},      {"", 0, false},
        {"x1", 0, false},    {"007", 7, false},
        {" 7", 7, true},  // blanks are the reader's
        {"+7", 7, false},    {"Empty", std::nullopt, true},
        {"empty", 0, false},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.value);
        // A new reading for each case, since one inexact value marks the whole reading. The file
        // holds a single key, so only its conversion can decide the result.
        SettingsReading reading("[g]\r\nn=" + std::string(c.value) + "\r\n", true);
        EXPECT_EQ(reading.number("g", "n", "Empty"), c.number);
        EXPECT_EQ(reading.exact(), c.exact);
    }
    SettingsReading reading("[s]\r\na=Not found\r\nb=not found\r\nlong=" + std::string(2000, 'l') + "\r\n", true);
    EXPECT_EQ(reading.text("s", "a", "Not found"), std::nullopt);
    EXPECT_EQ(reading.text("s", "b", "Not found"), "not found");
    EXPECT_FALSE(reading.exact());  // "long" not read yet: a save would drop it
    EXPECT_EQ(reading.text("s", "long", "Not found"), std::string(1023, 'l'));
    EXPECT_FALSE(reading.exact());  // read, but cut
    // The same keys without the long value: a sentinel in the file, or a near miss in other letter
    // case, does not by itself make a reading inexact.
    SettingsReading whole("[s]\r\na=Not found\r\nb=not found\r\n", true);
    EXPECT_EQ(whole.text("s", "a", "Not found"), std::nullopt);
    EXPECT_EQ(whole.text("s", "b", "Not found"), "not found");
    EXPECT_TRUE(whole.exact());
    EXPECT_FALSE(SettingsReading("[s]\r\n", false).exact());  // a file not read whole
    // An empty file is readable, but text without any section header is not. The UTF-16 file below
    // has NULs in its raw bytes, which would count against it if it were judged before conversion.
    EXPECT_TRUE(SettingsReading("", true).readable());
    EXPECT_FALSE(SettingsReading("junk", true).readable());
    EXPECT_TRUE(SettingsReading("\xFF\xFE[\0s\0]\0"s, true).readable());  // judged after conversion
}

}  // namespace
