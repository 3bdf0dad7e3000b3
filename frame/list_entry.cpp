/*
 * Supplies the blank list record and the owners of an icon and a menu template. A record holds
 * only plain pointers to these, so the caller keeps the owners alive until the host call has
 * returned.
 */
#include "list_entry.h"

#include <cstdlib>
#include <cstring>

#include "menu.h"

ListEntry list_entry_blank() {
    ListEntry entry;
    std::memset(&entry, 0, sizeof entry);
    for (std::int32_t& id : entry.otherIds) id = -1;
    return entry;
}

// The bitmap behind the stored handle is not destroyed.
void ListIconDeleter::operator()(ListIcon* icon) const {
    if (icon == nullptr) return;
    std::free(icon->bitmaps);
    std::free(icon->frame);
    std::free(icon);
}

// When an inner allocation fails, the owner frees the rest: calloc left the unset pointers null,
// which free accepts.
OwnedListIcon list_icon_make(OpaqueHandle bitmap) {
    OwnedListIcon icon(static_cast<ListIcon*>(std::calloc(1, sizeof(ListIcon))));
    if (!icon) return nullptr;
    icon->count = 1;
    icon->bitmaps = static_cast<OpaqueHandle*>(std::malloc(sizeof(OpaqueHandle)));
    icon->frame = static_cast<std::int32_t*>(std::malloc(4 * sizeof(std::int32_t)));
    if (icon->bitmaps == nullptr || icon->frame == nullptr) return nullptr;
    icon->bitmaps[0] = bitmap;
    const std::int32_t frame[4] = {0, 0, 16, 16};
    std::memcpy(icon->frame, frame, sizeof frame);
    return icon;
}

void MenuTemplateDeleter::operator()(MenuEntry* templ) const {
    // Only the template: its MenuData stays with the host until "menu-destroy".
    std::free(templ);
}

OwnedMenuTemplate list_menu_template_make(MenuCallback callback, const char* key) {
    return OwnedMenuTemplate(menu_template_make(callback, key));
}
