#include "frame/settings_store.h"

#include <gtest/gtest.h>

namespace {

TEST(SettingsValues, AtoiLikeConversion) {
    struct Case {
        const char* text;
        int value;
    } cases[] = {
        {"0", 0}, {"1", 1}, {"300", 300}, {"-1", -1}, {"+7", 7}, {"  42", 42}, {"\t-3x", -3},
        {"", 0}, {"abc", 0}, {"- 5", 0}, {"12abc", 12}, {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1}, {"99999999999999999999", 2147483647},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(settings_atoi(c.text), c.value);
    }
    EXPECT_EQ(settings_atoi(nullptr), 0);
}

TEST(SettingsValues, NumberedSectionNames) {
    EXPECT_EQ(numbered_section("account %d", 0), "account 0");
    EXPECT_EQ(numbered_section("location %d", 12), "location 12");
    EXPECT_EQ(numbered_section("account %d", -2147483647 - 1), "account -2147483648");
    EXPECT_EQ(numbered_section("locations %d", -2147483647 - 1).size(), 19u);  // cut to 20 bytes
}

}  // namespace
