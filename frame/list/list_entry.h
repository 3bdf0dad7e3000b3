// Shapes of the ListEntry records handed to the list services. Pure.
#pragma once

#include <cstddef>
#include <memory>

#include "frame/host/host_records.h"

// Every text an entry shows fits the host's 1024-byte forms: longer ones are cut.
constexpr std::size_t kMaxDisplayText = 1023;

// A zero-filled record with the six otherIds set to -1.
ListEntry list_entry_blank();

// The shape of a section add: sectionId -1 in, where the host writes the new
// section's id. The callers differ only in `placement` and `isGroup`.
void list_entry_section_add(ListEntry& entry, const char* key, const char* text, const char* tooltip, int placement,
                            int isGroup);

// The shape of a group-entry add inside `sectionId`, with the group's text as
// its tooltip; fields the section add set before are overwritten or kept as
// the group add needs them (its sectionKey stays).
void list_entry_group_add(ListEntry& entry, int sectionId, const char* text, int placement, int expandState);

// What an entry add carries beside its place: the texts, the owner's data
// and callback, and the icon and menu template (both kept by the caller
// until the host call returns).
struct EntryAdd {
    int sectionId = -1;
    int groupId = -1;
    int placement = -2;
    int editable = 0;
    const char* text = nullptr;
    const char* tooltip = nullptr;
    const char* name = nullptr;
    const char* data = nullptr;
    ListCallback callback = nullptr;
    ListIcon* icon = nullptr;
    MenuEntry* menu = nullptr;
};

// The shape of an entry add: entryId -1 in, where the host answers with the
// new entry's id; shown, expanded, neither group nor section, the icon set.
// Fields a section or group add set before in the same record are
// overwritten or kept as the entry add needs them.
void list_entry_entry_add(ListEntry& entry, const EntryAdd& add);

// The shape of an update of the entry `entryId` (its text, tooltip or
// icon, which the caller sets): placement -2, shown, expanded.
ListEntry list_entry_update(int sectionId, int groupId, int entryId, int editable);

// The shape of the removal of the entry, group or section `entryId`: every
// place -1, shown, expanded.
ListEntry list_entry_remove(int entryId);

// A heap ListIcon showing one 16 by 16 bitmap, freed with its array and frame
// block when the owner goes out of scope (after the host call).
struct ListIconDeleter {
    void operator()(ListIcon* icon) const;
};
using OwnedListIcon = std::unique_ptr<ListIcon, ListIconDeleter>;
OwnedListIcon list_icon_make(OpaqueHandle bitmap);

// The menu template put into `menu` of an add: freed after the call, but not
// its MenuData, which the host keeps and hands back with "menu-destroy".
struct MenuTemplateDeleter {
    void operator()(MenuEntry* templ) const;
};
using OwnedMenuTemplate = std::unique_ptr<MenuEntry, MenuTemplateDeleter>;
OwnedMenuTemplate list_menu_template_make(MenuCallback callback, const char* key);
