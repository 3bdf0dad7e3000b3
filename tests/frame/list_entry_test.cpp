#include "frame/list/list_entry.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "frame/list/menu.h"

namespace {

int VCALL menu_callback(int, int, const char*, void*, void*) { return 0; }

// What the host reads of a blank record, byte by byte: the six other ids say
// "none" (-1), every other byte is zero, whatever the memory held before.
TEST(ListEntry, BlankReadsAsNothingButNoOtherIds) {
    ListEntry entry;
    std::memset(&entry, 0xA5, sizeof entry);
    entry = list_entry_blank();
    unsigned char bytes[sizeof entry];
    std::memcpy(bytes, &entry, sizeof entry);
    const std::size_t idsAt = offsetof(ListEntry, otherIds);
    const std::size_t idsEnd = idsAt + sizeof entry.otherIds;
    for (std::size_t i = 0; i < sizeof bytes; ++i) {
        const unsigned char want = i >= idsAt && i < idsEnd ? 0xFF : 0x00;
        ASSERT_EQ(bytes[i], want) << "byte " << i;
    }
}

TEST(ListEntry, IconHoldsOneBitmapAndItsFrame) {
    // Only the address of this local is used. It is not heap memory, so the icon's owner must not
    // try to free the bitmap.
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
    // The owner is already gone here. Had it released the data as well, this would read freed
    // memory and the next line would free it twice.
    EXPECT_STREQ(kept->key, "me@example.com");
    menu_data_free(kept);
}

// An add made in the record of the section add before it (as both plug-ins
// do): the entry's own fields replace the section's, its key stays.
TEST(ListEntry, EntryAddInTheRecordOfASectionAdd) {
    ListEntry entry = list_entry_blank();
    list_entry_section_add(entry, "mail", "My Mail Accounts", "tip", -2, -1);
    entry.sectionId = 7;  // the host's answer
    int bitmap = 0;
    OwnedListIcon icon = list_icon_make(&bitmap);
    OwnedMenuTemplate menu = list_menu_template_make(menu_callback, "key");
    // The section id comes from the same record that the add fills in. It is read into the
    // argument before the call begins.
    list_entry_entry_add(entry, {.sectionId = entry.sectionId,
                                 .groupId = 3,
                                 .placement = -1,
                                 .editable = 1,
                                 .text = "text",
                                 .tooltip = "tooltip",
                                 .name = "name",
                                 .data = "data",
                                 .callback = menu_callback,
                                 .icon = icon.get(),
                                 .menu = menu.get()});
    EXPECT_EQ(entry.sectionId, 7);
    EXPECT_EQ(entry.groupId, 3);
    EXPECT_EQ(entry.placement, -1);
    // The record last described a section, so these three must be set again for an entry and not
    // merely left alone.
    EXPECT_EQ(entry.entryId, -1);
    EXPECT_EQ(entry.isGroup, 0);
    EXPECT_EQ(entry.isSection, 0);
    EXPECT_EQ(entry.shown, 1);
    EXPECT_EQ(entry.editable, 1);
    EXPECT_EQ(entry.expandState, 1);
    EXPECT_EQ(entry.iconSet, 1);
    EXPECT_EQ(entry.icon, icon.get());
    EXPECT_EQ(entry.menu, menu.get());
    EXPECT_EQ(entry.callback, &menu_callback);
    EXPECT_STREQ(entry.text, "text");
    EXPECT_STREQ(entry.tooltip, "tooltip");
    EXPECT_STREQ(entry.name, "name");
    EXPECT_STREQ(entry.data, "data");
    EXPECT_STREQ(entry.sectionKey, "mail");
    for (std::int32_t id : entry.otherIds) EXPECT_EQ(id, -1);
    // The owners free the icon and the template when the test ends, but not this block.
    menu_data_free(menu->data);
}

TEST(ListEntry, UpdateAndRemoveShapes) {
    // The three ids differ, so a mix-up in the order of the arguments would show. An update has
    // placement -2, where the add above and the removal below have -1. It comes without text or
    // icon, and the caller has to fill in what the entry is to show.
    const ListEntry update = list_entry_update(4, 5, 6, 1);
    EXPECT_EQ(update.sectionId, 4);
    EXPECT_EQ(update.groupId, 5);
    EXPECT_EQ(update.entryId, 6);
    EXPECT_EQ(update.placement, -2);
    EXPECT_EQ(update.editable, 1);
    EXPECT_EQ(update.shown, 1);
    EXPECT_EQ(update.expandState, 1);
    EXPECT_EQ(update.text, nullptr);
    EXPECT_EQ(update.iconSet, 0);

    // A removal names its target by entry id alone; section and group stay at -1.
    const ListEntry removal = list_entry_remove(9);
    EXPECT_EQ(removal.entryId, 9);
    EXPECT_EQ(removal.sectionId, -1);
    EXPECT_EQ(removal.groupId, -1);
    EXPECT_EQ(removal.placement, -1);
    EXPECT_EQ(removal.shown, 1);
    EXPECT_EQ(removal.expandState, 1);
    EXPECT_EQ(removal.editable, 0);
    for (std::int32_t id : removal.otherIds) EXPECT_EQ(id, -1);
}

}  // namespace
