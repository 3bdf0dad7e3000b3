// The settings file parsed in memory: the profile reader's rules as they show
// in what a loader reads. The same rules are checked against Windows' own
// reader inside Wine (settings_store_test.cpp).
#include "frame/settings/settings_document.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "settings_cases.h"

namespace {

using namespace std::string_literals;

TEST(SettingsDocument, ReadsAsTheProfileReaderDoes) {
    // The table comes from settings_cases.h and also drives the comparison with Windows' reader,
    // so a row added there must hold for both readers.
    for (const SettingsCase& c : settings_reading_cases()) {
        SCOPED_TRACE(c.what);
        const SettingsDocument document(c.file);
        for (const SettingsLookup& l : c.lookups) {
            SCOPED_TRACE(std::string(l.section) + " / " + l.key);
            const std::optional<SettingsText> found = document.find(l.section, l.key);
            // The assertion ends the test on a mismatch, so the dereference of l.value below
            // happens only when the table does hold a value.
            ASSERT_EQ(found.has_value(), l.value.has_value());
            if (found) {
                EXPECT_EQ(found->text, *l.value);
            }
        }
    }
}

// The two flags are independent. A value of 1024 bytes is cut, so it is not whole, yet its
// conversion stays exact; a character beyond Windows-1252 spoils the conversion, yet the value is
// whole.
TEST(SettingsDocument, TellsWhatIsNotHeldExactly) {
    struct Exactness {
        const char* what;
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
    for (const Exactness& c : cases) {
        SCOPED_TRACE(c.what);
        const SettingsDocument document(c.file);
        EXPECT_EQ(document.converted_exactly(), c.converted);
        const std::optional<SettingsText> value = document.find("s", "k");
        // Even a file with broken text must still yield the key: inexact conversion is reported
        // beside the value, not in place of it.
        ASSERT_TRUE(value.has_value());
        EXPECT_EQ(value->whole, c.whole);
    }
}

TEST(SettingsDocument, NumberedSectionsWhateverTheGaps) {
    // Sections stand out of order and with duplicates. The two spellings of account 2 give a
    // single 2, "07" adds nothing beyond the 7, and 2147483648 is dropped because it is one more
    // than an int holds.
    const SettingsDocument document(
        "[pop3]\r\n[account 2]\r\n[Account 0]\r\n[account 7]\r\n[ACCOUNT 2]\r\n[account 07]\r\n[account -1]\r\n"
        "[account x]\r\n[account ]\r\n[account  3]\r\n[accounts 4]\r\n[account 2147483647]\r\n"
        "[account 2147483648]\r\n[location 5]\r\n");
    // The prefix carries its trailing blank, which keeps "[accounts 4]" out. The result is
    // ascending, whatever the order in the file.
    EXPECT_EQ(document.numbered_sections("account "), (std::vector<int>{0, 2, 7, 2147483647}));
    EXPECT_EQ(document.numbered_sections("location "), (std::vector<int>{5}));
    EXPECT_EQ(SettingsDocument("").numbered_sections("account "), std::vector<int>{});
}

// A number is exact when its text is the plain decimal form. "007" still reads as 7 but clears the
// flag, while the sentinel, matched with its letter case, gives no number and leaves the flag
// alone.
TEST(SettingsReading, SentinelsAndNumbers) {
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
        // A fresh reading for each row, so that one row's loss of exactness cannot carry over into
        // the next.
        SettingsReading reading("[g]\r\nn=" + std::string(c.value) + "\r\n", true);
        EXPECT_EQ(reading.number("g", "n", "Empty"), c.number);
        EXPECT_EQ(reading.exact(), c.exact);
    }
    SettingsReading reading("[s]\r\na=Not found\r\nb=not found\r\nlong=" + std::string(2000, 'l') + "\r\n", true);
    EXPECT_EQ(reading.text("s", "a", "Not found"), std::nullopt);
    EXPECT_EQ(reading.text("s", "b", "Not found"), "not found");
    // Asked before the long value is read: reading cuts its 2000 bytes to 1023, and that is what
    // turns the flag false.
    EXPECT_TRUE(reading.exact());
    EXPECT_EQ(reading.text("s", "long", "Not found"), std::string(1023, 'l'));
    EXPECT_FALSE(reading.exact());
    EXPECT_FALSE(SettingsReading("[s]\r\n", false).exact());  // a file not read whole
    EXPECT_TRUE(SettingsReading("", true).readable());
    EXPECT_FALSE(SettingsReading("junk", true).readable());
    EXPECT_TRUE(SettingsReading("\xFF\xFE[\0s\0]\0"s, true).readable());  // judged after conversion
}

}  // namespace
