/*
 * Checks the settings store's helpers that work on values handed to them, with no settings folder
 * or file on disk. The first tests cover how text becomes a number, how a section gets its name
 * and which bytes count as a settings file. The rest cover the copies kept beside a file: their
 * names, the slot a new one takes, and whether two files hold the same records. Each test is on
 * its own, and most run through a table of cases.
 */
#include "frame/settings/settings_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Leading blanks and one sign are accepted, and reading stops at the first character that is no
// digit, so "12abc" gives 12 and "- 5" gives 0. A number too large for an int gives the largest
// int and does not wrap.
TEST(SettingsValues, AtoiLikeConversion) {
    struct Case {
        const char* text;
        int value;
    } cases[] = {
        {"0", 0},
        {"1", 1},
        {"300", 300},
        {"-1", -1},
        {"+7", 7},
        {"  42", 42},
        {"\t-3x", -3},
        {"", 0},
        {"abc", 0},
        {"- 5", 0},
        {"12abc", 12},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"99999999999999999999", 2147483647},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(settings_atoi(c.text), c.value);
    }
    // A null pointer reads as 0, just as empty text does.
    EXPECT_EQ(settings_atoi(nullptr), 0);
}

TEST(SettingsValues, NumberedSectionNames) {
    EXPECT_EQ(numbered_section("account %d", 0), "account 0");
    EXPECT_EQ(numbered_section("location %d", 12), "location 12");
    EXPECT_EQ(numbered_section("account %d", -2147483647 - 1), "account -2147483648");
    // The full name would have 21 characters, 10 of "locations " and 11 of the number. The 20
    // bytes include the terminator, so 19 are left. The name checked above it has exactly 19 and
    // just fits.
    EXPECT_EQ(numbered_section("locations %d", -2147483647 - 1).size(), 19u);  // cut to 20 bytes
}

TEST(SettingsValues, ReadableSettingsText) {
    using namespace std::string_literals;
    // Readable takes a line that starts with a section header, blanks before it allowed, and no
    // binary bytes anywhere. The bytes are a std::string so that the NUL case is not cut short at
    // its NUL.
    struct Case {
        std::string bytes;
        bool readable;
    } cases[] = {
        {"", true},
        {"[pop3]\r\nuse_alert=1\r\n", true},
        {"  [location 0]\nzipcode=62701\n", true},
        {"\xEF\xBB\xBF\n[skyvane]\n", true},     // a header on a later line
        {"use_alert=1\r\n", false},              // text, but nothing a loader reads
        {"[pop3]\r\nuse\0alert=1\r\n"s, false},  // a NUL
        {"\x7F"
         "ELF\x01\x01\x01[pop3]\n",
         false},                    // binary junk with a header in it
        {"address=a[b]\n", false},  // a bracket inside a line is no header
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(settings_text_is_readable(c.bytes), c.readable);
    }
}

// Copies beside a file: their names, and which one a new copy takes.
TEST(SettingsCopies, NamesAndTheSlotANewCopyTakes) {
    // The first copy has no number in its name; numbers start with the second.
    EXPECT_EQ(settings_copy_name("C:\\s\\pop3.ini", "kept", 1), "C:\\s\\pop3.ini.kept");
    EXPECT_EQ(settings_copy_name("C:\\s\\pop3.ini", "kept", 2), "C:\\s\\pop3.ini.kept-2");
    EXPECT_EQ(settings_copy_name("skyvane.ini", "unsaved", 9), "skyvane.ini.unsaved-9");
    // Each slot is a taken mark and a time. A free slot wins over any taken one, even an older
    // one, as in the second case where slot 2 has time 1. The choice is an index from 0, while the
    // copies' names count from 1.
    struct Case {
        const char* what;
        std::vector<SettingsCopySlot> slots;
        std::size_t chosen;
    } cases[] = {
        {"none yet", std::vector<SettingsCopySlot>(kSettingsCopies), 0},
        {"the first free one", {{true, 5}, {false, 0}, {true, 1}, {false, 0}}, 1},
        {"all taken: the oldest", {{true, 50}, {true, 20}, {true, 90}, {true, 30}}, 1},
        {"all taken, equal times: the first", {{true, 7}, {true, 7}, {true, 7}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(settings_copy_slot(c.slots), c.chosen);
    }
}

// What a failed last save would lose: nothing when the file holds the same
// settings, however the records were numbered and ordered.
TEST(SettingsCopies, SameRecordsWhateverTheirOrder) {
    // Sections count as a set without their numbers, but with repeats: one record more or fewer
    // makes a difference. Their text is compared as it stands, so other line ends differ too.
    const std::string file = "[pop3]\r\nuse_alert=1\r\n[account 0]\r\naddress=b\r\n[account 1]\r\naddress=a\r\n";
    struct Case {
        const char* what;
        std::string other;
        bool same;
    } cases[] = {
        {"the same bytes", file, true},
        {"reversed and numbered afresh",
         "[pop3]\r\nuse_alert=1\r\n[account 0]\r\naddress=a\r\n[account 1]\r\naddress=b\r\n", true},
        {"a global value changed", "[pop3]\r\nuse_alert=0\r\n[account 0]\r\naddress=a\r\n[account 1]\r\naddress=b\r\n",
         false},
        {"a record changed", "[pop3]\r\nuse_alert=1\r\n[account 0]\r\naddress=b\r\n[account 1]\r\naddress=c\r\n",
         false},
        {"a record gone", "[pop3]\r\nuse_alert=1\r\n[account 0]\r\naddress=b\r\n", false},
        {"a record twice", file + "[account 2]\r\naddress=a\r\n", false},
        {"other line ends", "[pop3]\nuse_alert=1\n[account 0]\naddress=b\n[account 1]\naddress=a\n", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(settings_same_records(file, c.other), c.same);
        // The answer must not depend on which file comes first. Asked both ways, a missing record
        // is also tested as an extra one.
        EXPECT_EQ(settings_same_records(c.other, file), c.same);
    }
}

}  // namespace
