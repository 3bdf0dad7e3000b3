/*
 * Builds menu items, separators and templates as heap blocks, links them into lists and frees them
 * when the host reports that it is done. An item and its MenuData have separate lifetimes:
 * menu_tree_free releases the items at "menu-open-finish", while a MenuData waits for its own
 * "menu-destroy". Because of this split, the failure path in menu_item_make has to free both parts
 * itself.
 */
#include "frame/list/menu.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// A heap copy of `text`; null stays null. Sets `failed` when memory ran out.
char* copy_text(const char* text, bool& failed) {
    if (text == nullptr) return nullptr;
    const std::size_t size = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(size));
    if (copy == nullptr) {
        failed = true;
        return nullptr;
    }
    std::memcpy(copy, text, size);
    return copy;
}

MenuData* menu_data_with_key(const char* key) {
    auto* data = static_cast<MenuData*>(std::calloc(1, sizeof(MenuData)));
    if (data == nullptr) return nullptr;
    // The flag tells a null key, which is allowed, from a copy that ran out of memory; both give a
    // null pointer.
    bool failed = false;
    data->key = copy_text(key, failed);
    if (failed) {
        std::free(data);
        return nullptr;
    }
    return data;
}

}  // namespace

MenuEntry* menu_item_new() {
    auto* item = static_cast<MenuEntry*>(std::calloc(1, sizeof(MenuEntry)));
    if (item == nullptr) return nullptr;
    item->reserved4 = -1;
    item->type = kMenuItem;
    return item;
}

// A null item is skipped, so the result of a failed menu_item_make can be passed in directly. The
// walk to the end keeps the items in the order of the calls.
void menu_item_append(MenuEntry** head, MenuEntry* item) {
    if (head == nullptr || item == nullptr) return;
    if (*head == nullptr) {
        *head = item;
        return;
    }
    MenuEntry* last = *head;
    while (last->next != nullptr) last = last->next;
    last->next = item;
}

MenuData* menu_data_copy(const MenuData* source) {
    if (source == nullptr) return nullptr;
    return menu_data_with_key(source->key);
}

void menu_tree_free(MenuEntry* first) {
    while (first != nullptr) {
        // Read before the item is freed. Siblings are walked by this loop, so the recursion goes
        // only as deep as the submenus nest.
        MenuEntry* next = first->next;
        menu_tree_free(first->submenu);
        std::free(first->name);
        std::free(first->text);
        std::free(first->extra);
        std::free(first);
        first = next;
    }
}

void menu_data_free(MenuData* data) {
    if (data == nullptr) return;
    std::free(data->key);
    std::free(data);
}

MenuEntry* menu_item_make(const char* label, const char* name, int itemId, MenuCallback callback,
                          const MenuData* templateData) {
    MenuEntry* item = menu_item_new();
    if (item == nullptr) return nullptr;
    bool failed = false;
    item->text = copy_text(label, failed);
    item->name = copy_text(name, failed);
    item->callback = callback;
    item->data = menu_data_copy(templateData);
    // A null copy is a failure only if there was a template to copy.
    if (templateData != nullptr && item->data == nullptr) failed = true;
    if (failed) {
        // Freed first, since menu_tree_free leaves MenuData alone and the item holding the pointer
        // is gone afterwards.
        menu_data_free(item->data);
        menu_tree_free(item);
        return nullptr;
    }
    if (item->data != nullptr) item->data->itemId = itemId;
    return item;
}

MenuEntry* menu_separator_make() {
    MenuEntry* item = menu_item_new();
    if (item != nullptr) item->type = kMenuSeparator;
    return item;
}

MenuEntry* menu_template_make(MenuCallback callback, const char* key) {
    MenuEntry* templ = menu_item_new();
    if (templ == nullptr) return nullptr;
    templ->type = kMenuTemplate;
    templ->callback = callback;
    templ->data = menu_data_with_key(key);
    if (templ->data == nullptr) {
        std::free(templ);
        return nullptr;
    }
    return templ;
}

// Event names must match in case here. Only "menu-destroy" reads arg5; the other events take their
// record from arg4.
int menu_callback_dispatch(const MenuHooks& hooks, const char* event, void* arg4, void* arg5) {
    if (event == nullptr) return 0;
    if (std::strcmp(event, "menu-open") == 0)
        return static_cast<int>(reinterpret_cast<std::intptr_t>(hooks.open(static_cast<const MenuEntry*>(arg4))));
    if (std::strcmp(event, "menu-select") == 0)
        hooks.select(static_cast<const MenuEntry*>(arg4));
    else if (std::strcmp(event, "menu-open-finish") == 0)
        menu_tree_free(static_cast<MenuEntry*>(arg4));
    else if (std::strcmp(event, "menu-destroy") == 0)
        menu_data_free(static_cast<MenuData*>(arg5));
    return 0;
}
