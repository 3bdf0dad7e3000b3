// The contact list the plug-ins build: sections, group entries and entries,
// with one id counter for all of them. Every operation takes the model's
// lock, so worker threads and the host thread may call at once. Pure.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "frame/host/host_records.h"

using OptText = std::optional<std::string>;

// The host's copy of an entry's menu template: the plug-in frees its own
// right after the add, but the MenuData pointer and the callback live on.
struct MenuTemplateCopy {
    MenuEntry entry{};  // name, text, extra, submenu and next point into our own storage or are null
    OptText name, text;
};

struct ListItem {
    int id = -1;
    int sectionId = -1;  // a section's own id for a section
    int groupId = -1;
    bool isSection = false;
    bool isGroup = false;
    std::string plugin;  // the DLL's file name
    OptText text, tooltip, name, sectionKey, data;
    bool iconSet = false;
    std::optional<int> icon;  // resource id of the bitmap it shows, when one matches
    bool iconNamed = false;
    OptText iconForeground, iconBackground;
    int expandState = 1;
    int editable = 0;
    int shown = 1;
    int placement = -2;
    ListCallback callback = nullptr;
    std::shared_ptr<MenuTemplateCopy> menu;  // null when the entry has no menu

    // The text handed back to the callback as the entry's data (our copy).
    char* data_pointer() { return data ? data->data() : nullptr; }
};

using ListItemRef = std::shared_ptr<ListItem>;

class ContactList {
public:
    // "listAddEntry": a section (isSection 1; its id is written into
    // record.sectionId), a group entry (isGroup 1) or an entry. Returns the
    // new id, or -1 when the section or group it names does not exist. A
    // section whose key the plug-in already has in the list adds nothing:
    // that section's id is written and returned.
    int add(const std::string& plugin, ListEntry& record, std::optional<int> icon);

    // "listRemoveEntry": by entryId (a group takes its members along), or by
    // sectionId when entryId is -1 (the section takes all its items along).
    // The removed items are returned, so that their menus can be released.
    std::vector<ListItemRef> remove(const ListEntry& record);

    // Removes every item of the plug-in (its unload), returned likewise.
    std::vector<ListItemRef> remove_plugin(const std::string& plugin);

    // Takes the menus of the plug-in's items still listed (they keep no menu).
    std::vector<std::pair<int, std::shared_ptr<MenuTemplateCopy>>> take_menus(const std::string& plugin);

    int section_count(int sectionId) const;
    int group_count(int groupId) const;
    // The group's expand state; for a group that does not exist, the state
    // the plug-in's last removed group had, or 1.
    int expand_state(const std::string& plugin, int groupId) const;
    bool set_expand_state(int groupId, int state);

    bool update_text(const ListEntry& record);
    bool update_tooltip(const ListEntry& record);
    bool update_icon(const ListEntry& record, std::optional<int> icon);

    // An item by "#ID", or by its text or name (the first that matches).
    ListItemRef find(const std::string& spec) const;
    ListItemRef find_id(int id) const;

    // A copy of every item in order (sections first, in their order, each
    // followed by its items).
    std::vector<ListItem> snapshot() const;

    // The whole model as JSON fields: "sections" with their "entries".
    std::string json() const;

    // Grows by one on every change, for views that redraw.
    unsigned long version() const;

private:
    ListItemRef find_locked(int id) const;
    ListItemRef section_by_key_locked(const std::string& plugin, const char* key) const;
    std::vector<ListItemRef> take_locked(int id);
    void remember_group_state(const ListItem& group);

    mutable std::mutex lock_;
    std::vector<ListItemRef> items_;  // insertion order
    int nextId_ = 1;
    unsigned long version_ = 0;
    std::vector<std::pair<std::string, int>> lastGroupState_;  // plug-in, state
};

// One item as the JSON object of the transcript.
std::string list_item_json(const ListItem& item);
