// Runs under AddressSanitizer: a leak, a double free or a use after free in
// the menu operations fails the run.
#include "frame/list/menu.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Only the address of this function is compared; the tests call the dispatch directly.
int VCALL menu_callback(int, int, const char*, void*, void*) { return 0; }

// Follows the next links only, so submenus are left out. The result holds pointers to the items
// and is of no use once the list has been freed.
std::vector<MenuEntry*> items_of(MenuEntry* head) {
    std::vector<MenuEntry*> items;
    for (MenuEntry* item = head; item != nullptr; item = item->next) items.push_back(item);
    return items;
}

// The bytes the host reads of a new item: -1 in the word at offset 4, zero
// everywhere else.
void expect_item_bytes(const MenuEntry* item, std::int32_t typeWord) {
    unsigned char bytes[sizeof(MenuEntry)];
    std::memcpy(bytes, item, sizeof bytes);
    std::int32_t word4 = 0;
    std::memcpy(&word4, bytes + 4, sizeof word4);
    EXPECT_EQ(word4, -1);
    const std::size_t typeAt = offsetof(MenuEntry, type);
    for (std::size_t i = 0; i < sizeof bytes; ++i) {
        if (i >= 4 && i < 8) continue;
        if (i >= typeAt && i < typeAt + sizeof(std::int32_t)) continue;
        ASSERT_EQ(bytes[i], 0) << "byte " << i;
    }
    std::int32_t type = 0;
    std::memcpy(&type, bytes + typeAt, sizeof type);
    EXPECT_EQ(type, typeWord);
}

TEST(Menu, NewItemIsZeroFilledWithMinusOneAtOffsetFour) {
    MenuEntry* item = menu_item_new();
    ASSERT_NE(item, nullptr);
    expect_item_bytes(item, 0);
    menu_tree_free(item);
}

// Append takes the address of the head pointer because an empty list has no item to link from, and
// the head itself must then change. With items present the head stays and the new one goes after
// the last.
TEST(Menu, AppendToEmptyAndToThreeItems) {
    MenuEntry* head = nullptr;
    MenuEntry* first = menu_item_new();
    menu_item_append(&head, first);
    EXPECT_EQ(head, first);

    menu_item_append(&head, menu_item_new());
    menu_item_append(&head, menu_item_new());
    ASSERT_EQ(items_of(head).size(), 3u);
    MenuEntry* third = items_of(head)[2];
    MenuEntry* fourth = menu_item_new();
    menu_item_append(&head, fourth);
    EXPECT_EQ(head, first);
    EXPECT_EQ(third->next, fourth);
    EXPECT_EQ(fourth->next, nullptr);
    menu_tree_free(head);
}

// One call on the head must release the items, their submenus at any depth and their texts, but
// not the MenuData blocks. Freeing those by hand afterwards proves both halves: a block the tree
// had freed would be a double free, and a block forgotten here would leak.
TEST(Menu, TreeFreeReleasesSubmenusAndTexts) {
    MenuEntry* templ = menu_template_make(menu_callback, "user@example.com");
    ASSERT_NE(templ, nullptr);
    MenuEntry* head = nullptr;
    MenuEntry* parent = menu_item_make("Check", "pop3-check", 4000, menu_callback, templ->data);
    menu_item_append(&head, parent);
    menu_item_append(&head, menu_separator_make());
    // A submenu with its own submenu, and texts in every owned slot.
    MenuEntry* child = menu_item_make("Child", "child", 4001, menu_callback, templ->data);
    // Comes from malloc because the tree releases it with the other texts. The six bytes are five
    // letters and the terminator.
    child->extra = static_cast<char*>(std::malloc(6));
    std::memcpy(child->extra, "extra", 6);
    menu_item_append(&parent->submenu, child);
    menu_item_append(&child->submenu, menu_item_make("Grandchild", "grandchild", 4002, menu_callback, templ->data));
    menu_item_append(&parent->submenu, menu_item_make("Second child", "child-2", 4003, menu_callback, templ->data));

    // MenuData blocks are the callbacks' to release, not the tree's.
    std::vector<MenuData*> data;
    // Collected before the tree goes, since the items that hold these pointers go with it. The
    // separator is not in the list because it has no data.
    for (MenuEntry* item : {parent, child, child->submenu, child->next}) data.push_back(item->data);
    menu_tree_free(head);
    for (MenuData* d : data) menu_data_free(d);
    // The template was never linked into the list, so its data and its own block are released
    // separately.
    menu_data_free(templ->data);
    std::free(templ);
}

TEST(Menu, TreeFreeOfNullDoesNothing) { menu_tree_free(nullptr); }

// The copy takes the key but not the item id: 7 becomes 0. The key must be a new allocation, since
// the source here is a local array that menu_data_free could not release. A null key stays null,
// and freeing a null block does nothing.
TEST(Menu, DataCopyOwnsItsKey) {
    char key[] = "12345";
    MenuData source{7, key};
    MenuData* copy = menu_data_copy(&source);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->itemId, 0);
    EXPECT_STREQ(copy->key, "12345");
    EXPECT_NE(copy->key, key);
    menu_data_free(copy);

    MenuData keyless{3, nullptr};
    copy = menu_data_copy(&keyless);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->key, nullptr);
    menu_data_free(copy);
    menu_data_free(nullptr);
}

TEST(Menu, ItemsTemplatesAndSeparators) {
    MenuEntry* templ = menu_template_make(menu_callback, "90210");
    ASSERT_NE(templ, nullptr);
    EXPECT_EQ(templ->type, kMenuTemplate);
    EXPECT_EQ(templ->reserved4, -1);
    EXPECT_EQ(templ->callback, &menu_callback);
    EXPECT_EQ(templ->data->itemId, 0);
    EXPECT_STREQ(templ->data->key, "90210");
    EXPECT_EQ(templ->name, nullptr);

    MenuEntry* item = menu_item_make("Home page", "weather-home", 4005, menu_callback, templ->data);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->type, kMenuItem);
    EXPECT_STREQ(item->text, "Home page");
    EXPECT_STREQ(item->name, "weather-home");
    EXPECT_EQ(item->callback, &menu_callback);
    EXPECT_EQ(item->data->itemId, 4005);
    EXPECT_STREQ(item->data->key, "90210");
    EXPECT_NE(item->data, templ->data);
    EXPECT_NE(item->data->key, templ->data->key);

    MenuEntry* separator = menu_separator_make();
    ASSERT_NE(separator, nullptr);
    expect_item_bytes(separator, kMenuSeparator);

    menu_data_free(item->data);
    menu_tree_free(item);
    menu_tree_free(separator);
    menu_data_free(templ->data);
    std::free(templ);
}

// The host's whole round of one entry menu through the shared dispatch: the
// items come from the owner's open hook, the chosen one reaches its select
// hook, and what the host hands back at the end is freed (ASan: no leak).
const MenuEntry* g_selected = nullptr;

// Builds the list afresh on each call and hands it to the caller, who releases it through
// "menu-open-finish".
MenuEntry* open_two_items(const MenuEntry* templ) {
    MenuEntry* first = menu_item_make("One", "n", 1, menu_callback, templ->data);
    menu_item_append(&first, menu_item_make("Two", "n", 2, menu_callback, templ->data));
    return first;
}

// The hook receives nothing but the item, so a global carries the result back to the test, which
// resets it before each dispatch.
void remember_selected(const MenuEntry* item) { g_selected = item; }

TEST(Menu, CallbackDispatchRunsTheHooksAndFreesWhatComesBack) {
    const MenuHooks hooks{.open = open_two_items, .select = remember_selected};
    MenuEntry* templ = menu_template_make(menu_callback, "key");
    ASSERT_NE(templ, nullptr);

    // The dispatch returns an int, so the head of the list travels as a number. That holds a
    // pointer only where pointers are 32 bits wide.
    const int opened = menu_callback_dispatch(hooks, "menu-open", templ, nullptr);
    auto* items = reinterpret_cast<MenuEntry*>(static_cast<std::intptr_t>(opened));
    ASSERT_NE(items, nullptr);
    ASSERT_EQ(items_of(items).size(), 2u);
    EXPECT_STREQ(items->next->text, "Two");

    g_selected = nullptr;
    EXPECT_EQ(menu_callback_dispatch(hooks, "menu-select", items->next, nullptr), 0);
    EXPECT_EQ(g_selected, items->next);
    // Message names must match in full and in letter case. Any other name, or a null one, gives 0
    // and reaches no hook.
    for (const char* other : {"menu-other", "MENU-SELECT", ""}) {
        g_selected = nullptr;
        EXPECT_EQ(menu_callback_dispatch(hooks, other, items, nullptr), 0) << other;
        EXPECT_EQ(g_selected, nullptr) << other;
    }
    EXPECT_EQ(menu_callback_dispatch(hooks, nullptr, items, nullptr), 0);

    // Gathered before "menu-open-finish", which frees the items but leaves their data. Each block
    // then comes back through a "menu-destroy" of its own, in the last argument.
    std::vector<MenuData*> data;
    for (MenuEntry* item : items_of(items)) data.push_back(item->data);
    EXPECT_EQ(menu_callback_dispatch(hooks, "menu-open-finish", items, nullptr), 0);
    for (MenuData* d : data) EXPECT_EQ(menu_callback_dispatch(hooks, "menu-destroy", nullptr, d), 0);
    EXPECT_EQ(menu_callback_dispatch(hooks, "menu-destroy", nullptr, templ->data), 0);
    std::free(templ);
}

}  // namespace
