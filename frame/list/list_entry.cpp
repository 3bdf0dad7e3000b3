/*
 * Fills in the records that describe a section, group, entry, update or removal to the host, and
 * builds the icon and menu template an entry add points to. The add functions write into the
 * caller's record, so one record can go through a section add, a group add and entry adds in turn,
 * each resetting the ids and flags left by the step before. Update and removal start from a blank
 * record instead. Texts, icon and menu are stored as plain pointers, so what they point to must
 * outlive the host call.
 */
#include "frame/list/list_entry.h"

#include <cstdlib>
#include <cstring>

#include "frame/list/menu.h"

ListEntry list_entry_blank() {
    ListEntry entry;
    std::memset(&entry, 0, sizeof entry);
    for (std::int32_t& id : entry.otherIds) id = -1;
    return entry;
}

void list_entry_section_add(ListEntry& entry, const char* key, const char* text, const char* tooltip, int placement,
                            int isGroup) {
    entry.sectionId = -1;
    entry.groupId = -1;
    entry.placement = placement;
    entry.entryId = -1;
    entry.isGroup = isGroup;
    entry.isSection = 1;
    entry.shown = 1;
    entry.editable = 0;
    entry.expandState = 1;
    entry.sectionKey = key;
    entry.text = text;
    entry.tooltip = tooltip;
}

void list_entry_group_add(ListEntry& entry, int sectionId, const char* text, int placement, int expandState) {
    entry.sectionId = sectionId;
    entry.groupId = -1;
    entry.placement = placement;
    entry.entryId = -1;
    entry.isGroup = 1;
    // Back to 0, since the same record may just have served a section add.
    entry.isSection = 0;
    entry.shown = 1;
    entry.editable = 0;
    entry.expandState = expandState;
    entry.text = text;
    entry.tooltip = text;
}

void list_entry_entry_add(ListEntry& entry, const EntryAdd& add) {
    entry.sectionId = add.sectionId;
    entry.groupId = add.groupId;
    entry.placement = add.placement;
    // Reset for each add: after an earlier one the record holds that entry's id.
    entry.entryId = -1;
    entry.isGroup = 0;
    entry.isSection = 0;
    entry.shown = 1;
    entry.editable = add.editable;
    entry.expandState = 1;
    entry.text = add.text;
    entry.tooltip = add.tooltip;
    entry.name = add.name;
    entry.data = add.data;
    entry.callback = add.callback;
    entry.iconSet = 1;
    entry.icon = add.icon;
    entry.menu = add.menu;
}

ListEntry list_entry_update(int sectionId, int groupId, int entryId, int editable) {
    ListEntry entry = list_entry_blank();
    entry.sectionId = sectionId;
    entry.groupId = groupId;
    entry.placement = -2;
    entry.entryId = entryId;
    entry.isGroup = 0;
    entry.isSection = 0;
    entry.shown = 1;
    entry.editable = editable;
    entry.expandState = 1;
    return entry;
}

ListEntry list_entry_remove(int entryId) {
    ListEntry entry = list_entry_blank();
    entry.sectionId = -1;
    entry.groupId = -1;
    entry.placement = -1;
    entry.entryId = entryId;
    entry.shown = 1;
    entry.expandState = 1;
    return entry;
}

// Frees the array of handles, not the bitmap behind the handle. A half-built icon is accepted too,
// as its unset blocks are null.
void ListIconDeleter::operator()(ListIcon* icon) const {
    if (icon == nullptr) return;
    std::free(icon->bitmaps);
    std::free(icon->frame);
    std::free(icon);
}

// calloc leaves both block pointers null and the owner takes the icon at once, so an early return
// below frees just what was allocated.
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
