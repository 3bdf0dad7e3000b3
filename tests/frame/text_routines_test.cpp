/*
 * Checks the helpers that encode, replace, copy, compare and scramble C strings, mostly by tables
 * of input and expected text. Several of them hand back memory from malloc, so the tests wrap
 * results in a smart pointer that calls free. The replacing helper also takes over the string
 * passed to it, which is why its inputs are heap copies and not literals.
 */
#include "frame/text/text_routines.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Results come from malloc, so the default delete of unique_ptr would not match them.
struct FreeText {
    void operator()(char* text) const { std::free(text); }
};
using Text = std::unique_ptr<char, FreeText>;

// Gives a heap copy that the caller must free or hand on. The slot starts as null because
// set_string replaces what it finds there.
char* owned(const char* text) {
    char* copy = nullptr;
    EXPECT_EQ(set_string(&copy, text), 1);
    return copy;
}

struct Case {
    const char* input;
    const char* expected;
};

// Even ".", "-" and "+" are escaped, with upper-case digits, and a blank becomes "%20", not "+".
// Null stays null, while an empty text gives an empty string that must be freed.
TEST(TextRoutines, UrlEncode) {
    const Case cases[] = {
        {"my file.txt", "my%20file%2Etxt"},
        {"C:\\Mail\\x.exe", "C%3A%5CMail%5Cx%2Eexe"},
        {"", ""},
        {"Az09_", "Az09_"},
        {"a-b+c", "a%2Db%2Bc"},
        {"\xE9\xFF", "%E9%FF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        Text encoded(url_encode(c.input));
        ASSERT_NE(encoded, nullptr);
        EXPECT_STREQ(encoded.get(), c.expected);
    }
    EXPECT_EQ(url_encode(nullptr), nullptr);
}

// A decoded zero byte is left out and does not end the text, so "%00x" gives "x". An escape cut
// short at the end is dropped together with its "%", and a "+" is not turned into a blank.
TEST(TextRoutines, UrlDecode) {
    const Case cases[] = {
        {"my%20file%2Etxt", "my file.txt"},
        {"a%41", "aA"},
        {"100%", "100"},
        {"%00x", "x"},
        {"", ""},
        {"a+b", "a+b"},
        {"%e9%3f", "\xE9?"},
        {"ab%4", "ab"},  // "%" and one character: decoding ends there
        {"%%41", "T1"},  // no validation: the pair "%4" is worth 84
        {"%4", ""},
        {"%", ""},
        {"x%2Ey%", "x.y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        Text decoded(url_decode(c.input));
        ASSERT_NE(decoded, nullptr);
        EXPECT_STREQ(decoded.get(), c.expected);
    }
    EXPECT_EQ(url_decode(nullptr), nullptr);
}

TEST(TextRoutines, UrlDecodeUndoesEncode) {
    // The "%1" is the delicate part: its percent sign is encoded as "%25", so decoding "%251"
    // gives "%1" back and does not take "%1" for an escape.
    const char* texts[] = {"C:\\Program Files\\Mail\\mail.exe", "-n \"%1\" & more", "\x01\x7F\x80\xFF"};
    for (const char* text : texts) {
        Text encoded(url_encode(text));
        Text decoded(url_decode(encoded.get()));
        EXPECT_STREQ(decoded.get(), text);
    }
}

// Letters go on counting past F, so "g" works as 16 and "g0" is 256, which wraps to 0. In "zz"
// each letter is worth 35: 35 * 16 + 35 = 595, which is 83 modulo 256.
TEST(TextRoutines, HexPairValue) {
    struct HexCase {
        const char* pair;
        unsigned value;
    } cases[] = {
        {"3f", 63},
        {"3F", 63},
        {"00", 0},
        {"ff", 255},
        {"FF", 255},
        {"a0", 160},
        {"09", 9},
        // Not hexadecimal: the same arithmetic, modulo 256.
        {"g0", 0},
        {"zz", 83},
        {" 1", 1},
        {"G1", 1},
    };
    for (const HexCase& c : cases) {
        SCOPED_TRACE(c.pair);
        EXPECT_EQ(hex_pair_value(c.pair), c.value);
    }
}

// The search goes from left to right and continues after each replacement. So "aaaa" holds two
// matches of "aa" and gives "aa", and "x&" ends at "x&&" although the replacement contains the
// search text.
TEST(TextRoutines, ReplaceAll) {
    struct ReplaceCase {
        const char* text;
        const char* search;
        const char* replacement;
        const char* expected;
    } cases[] = {
        {"A&B&C", "&", "&amp;", "A&amp;B&amp;C"},
        {"<<", "<", "&lt;", "&lt;&lt;"},
        {"aaaa", "aa", "a", "aa"},
        {"abc", "abc", "", ""},
        {"x&", "&", "&&", "x&&"},
        {"&x", "&", "", "x"},
    };
    for (const ReplaceCase& c : cases) {
        SCOPED_TRACE(c.text);
        // replace_all takes over the copy, so only its result is freed here.
        Text result(replace_all(owned(c.text), c.search, c.replacement));
        EXPECT_STREQ(result.get(), c.expected);
    }
}

TEST(TextRoutines, ReplaceAllNeverSearchesReplacedText) {
    Text text(replace_all(owned("a<b&c"), "&", "&amp;"));
    // release() gives up the old pointer before replace_all takes it; with get(), reset() would
    // free it a second time. The ampersand is replaced first because a later pass would turn the
    // "&lt;" made here into "&amp;lt;".
    text.reset(replace_all(text.release(), "<", "&lt;"));
    EXPECT_STREQ(text.get(), "a&lt;b&amp;c");
}

TEST(TextRoutines, ReplaceAllWithoutMatchReturnsTheSameText) {
    char* text = owned("no match here");
    char* result = replace_all(text, "&", "&amp;");
    // With no match the argument itself comes back, so there is one block and one free.
    EXPECT_EQ(result, text);
    EXPECT_STREQ(result, "no match here");
    std::free(result);
}

// The result tells whether the slot now holds a string: 1 for a text, even an empty one, and 0 for
// null. free_string sets the slot to null, which makes a second call harmless.
TEST(TextRoutines, SetAndFreeString) {
    char* slot = nullptr;
    EXPECT_EQ(set_string(&slot, "first"), 1);
    EXPECT_STREQ(slot, "first");
    EXPECT_EQ(set_string(&slot, "second"), 1);
    EXPECT_STREQ(slot, "second");
    EXPECT_EQ(set_string(&slot, nullptr), 0);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(set_string(&slot, ""), 1);
    EXPECT_STREQ(slot, "");
    free_string(&slot);
    EXPECT_EQ(slot, nullptr);
    free_string(&slot);
    EXPECT_EQ(slot, nullptr);
}

TEST(TextRoutines, ScrambleTwiceGivesTheTextBack) {
    const std::string texts[] = {"secret", "", "a password longer than sixteen bytes", std::string("\xFF\x80 x", 4)};
    for (const std::string& text : texts) {
        // Exactly as long as the text, which is enough because no terminator is written. The texts
        // hold no zero byte, as the routine finds their end by the terminator.
        std::string once(text.size(), '\0');
        EXPECT_EQ(scramble_password(text.c_str(), once.data()), 0);
        for (std::size_t i = 0; i < text.size(); ++i)
            EXPECT_EQ(static_cast<unsigned char>(once[i]), static_cast<unsigned char>(text[i]) ^ scramble_key_byte(i));
        // Scrambled bytes may be zero, so the second pass goes byte by byte.
        std::string twice(text.size(), '\0');
        // XOR with the same key byte undoes itself. A text byte equal to its key byte scrambles to
        // zero, where a C string would seem to end.
        for (std::size_t i = 0; i < text.size(); ++i)
            twice[i] = static_cast<char>(static_cast<unsigned char>(once[i]) ^ scramble_key_byte(i));
        EXPECT_EQ(twice, text);
    }
}

TEST(TextRoutines, ScrambleWritesNoTerminator) {
    char destination[8];
    std::memset(destination, '#', sizeof destination);
    scramble_password("abc", destination);
    // The three letters fill positions 0 to 2, so an untouched "#" at 3 shows that the caller has
    // to keep the length.
    EXPECT_EQ(destination[3], '#');
}

TEST(TextRoutines, ScrambleKeyWrapsAfterSixteenBytes) {
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(scramble_key_byte(i + 16), scramble_key_byte(i));
}

// Null equals only null and not a text, and a shorter text that matches so far is still different.
TEST(TextRoutines, AsciiCaseInsensitiveEquality) {
    EXPECT_TRUE(ascii_iequals("pluginFunctions", "PLUGINFUNCTIONS"));
    EXPECT_TRUE(ascii_iequals("", ""));
    EXPECT_FALSE(ascii_iequals("start", "star"));
    EXPECT_FALSE(ascii_iequals("\xE9", "\xC9"));  // only ASCII letters fold
    EXPECT_FALSE(ascii_iequals("x", nullptr));
    EXPECT_TRUE(ascii_iequals(nullptr, nullptr));
}

// In a line-based protocol such as POP3, a line break inside a password would end the command and
// start another, as "DELE 1" would here. One "\r" or "\n" alone is enough. The text is a
// std::string because a C string would end at the NUL.
TEST(TextRoutines, LineBreaksAndNulAreFound) {
    using namespace std::string_literals;
    struct Case {
        std::string text;
        bool carries;
    };
    const Case cases[] = {
        {"", false},
        {"pw with blanks\tand a tab", false},
        {"pw\r\nDELE 1", true},
        {"pw\r", true},
        {"\nUSER x", true},
        {"pw\0tail"s, true},
        {"\x85\xA0\x7F", false},  // no other byte counts, however odd
    };
    for (const Case& c : cases) EXPECT_EQ(carries_line_break_or_nul(c.text), c.carries) << c.text;
}

}  // namespace
