#include "frame/list_entry.h"

#include <gtest/gtest.h>

#include <cstring>

#include "frame/menu.h"

namespace {

int VCALL menu_callback(int, int, const char*, void*, void*) { return 0; }

TEST(ListEntry, BlankIsZeroWithOtherIdsMinusOne) {
    const ListEntry entry = list_entry_blank();
    ListEntry expected;
    std::memset(&expected, 0, sizeof expected);
    for (auto& id : expected.otherIds) id = -1;
    EXPECT_EQ(std::memcmp(&entry, &expected, sizeof entry), 0);
}

TEST(ListEntry, IconHoldsOneBitmapAndItsFrame) {
    int bitmap = 0;
    OwnedListIcon icon = list_icon_make(&bitmap);
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->reserved0, 0);
    EXPECT_EQ(icon->count, 1);
    ASSERT_NE(icon->bitmaps, nullptr);
    EXPECT_EQ(icon->bitmaps[0], &bitmap);
    ASSERT_NE(icon->frame, nullptr);
    const std::int32_t frame[4] = {0, 0, 16, 16};
    EXPECT_EQ(std::memcmp(icon->frame, frame, sizeof frame), 0);
    for (std::int32_t word : icon->reserved16) EXPECT_EQ(word, 0);
}

// The template goes when its owner does; its MenuData stays, because the host
// keeps that pointer until "menu-destroy" hands it back.
TEST(ListEntry, MenuTemplateLeavesItsDataToTheHost) {
    MenuData* kept = nullptr;
    {
        OwnedMenuTemplate templ = list_menu_template_make(menu_callback, "me@example.com");
        ASSERT_TRUE(templ);
        EXPECT_EQ(templ->type, kMenuTemplate);
        EXPECT_EQ(templ->callback, &menu_callback);
        ASSERT_NE(templ->data, nullptr);
        EXPECT_EQ(templ->data->itemId, 0);
        EXPECT_STREQ(templ->data->key, "me@example.com");
        kept = templ->data;
    }
    EXPECT_STREQ(kept->key, "me@example.com");
    menu_data_free(kept);
}

}  // namespace
