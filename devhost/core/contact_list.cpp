/*
 * Holds sections, groups and entries as shared items in one flat vector, tied together by ids. The
 * public methods lock once and look items up through the _locked helpers, because a std::mutex
 * must not be locked again by the thread that holds it. Removals hand the items back, so the
 * caller can deal with their menus after the lock is released. Changes to the listed items raise
 * version_, and the JSON is built from a snapshot rather than under the lock.
 */
#include "core/contact_list.h"

#include <algorithm>

#include "transcript/json_text.h"
#include "transcript/transcript_sink.h"

namespace {

// A null text stays an empty optional, distinct from an empty string, and turns back into null in
// text_or_null.
OptText copy_text(const char* text) {
    if (text == nullptr) return std::nullopt;
    return std::string(text);
}

std::shared_ptr<MenuTemplateCopy> copy_menu(const MenuEntry* source) {
    if (source == nullptr) return nullptr;
    // The entry's name and text will point into the strings of this same heap object. It is handed
    // on by shared pointer, since a copied MenuTemplateCopy would still point into the first one.
    auto copy = std::make_shared<MenuTemplateCopy>();
    copy->entry = *source;
    copy->name = copy_text(source->name);
    copy->text = copy_text(source->text);
    // Nothing of the plug-in's own block may be reached through our copy.
    copy->entry.name = copy->name ? copy->name->data() : nullptr;
    copy->entry.text = copy->text ? copy->text->data() : nullptr;
    copy->entry.extra = nullptr;
    copy->entry.submenu = nullptr;
    copy->entry.next = nullptr;
    return copy;
}

const char* text_or_null(const OptText& text) { return text ? text->c_str() : nullptr; }

}  // namespace

int ContactList::add(const std::string& plugin, ListEntry& record, std::optional<int> icon) {
    std::lock_guard<std::mutex> guard(lock_);
    auto item = std::make_shared<ListItem>();
    item->plugin = plugin;
    item->text = copy_text(record.text);
    item->tooltip = copy_text(record.tooltip);
    item->placement = record.placement;
    item->shown = record.shown;
    item->expandState = record.expandState;
    if (record.isSection == 1) {
        // The host keeps sections by key: adding one again gives back the
        // section the plug-in already has, and adds no second heading.
        if (ListItemRef known = section_by_key_locked(plugin, record.sectionKey)) {
            // The known section keeps its own text and tooltip; those in the record are dropped
            // with the unused item.
            record.sectionId = known->id;
            return known->id;
        }
        item->isSection = true;
        item->id = nextId_++;
        // A section carries its own id as sectionId, so code that matches items by sectionId finds
        // the section too and must leave it out where only its contents are wanted.
        item->sectionId = item->id;
        item->sectionKey = copy_text(record.sectionKey);
        record.sectionId = item->id;
        items_.push_back(item);
        ++version_;
        return item->id;
    }
    ListItemRef section = find_locked(record.sectionId);
    // Both references are checked before nextId_ moves on, so a refused add uses up no id and
    // leaves the list and its version unchanged.
    if (!section || !section->isSection) return -1;
    if (record.groupId != -1) {
        ListItemRef group = find_locked(record.groupId);
        if (!group || !group->isGroup) return -1;
    }
    item->id = nextId_++;
    item->sectionId = record.sectionId;
    item->isGroup = record.isGroup == 1;
    // Groups do not nest: a group entry is stored with groupId -1 even when the record names an
    // existing group.
    item->groupId = item->isGroup ? -1 : record.groupId;
    item->name = copy_text(record.name);
    item->data = copy_text(record.data);
    item->editable = record.editable;
    item->iconSet = record.iconSet == 1;
    item->icon = item->iconSet ? icon : std::nullopt;
    item->iconNamed = record.iconNamed == 1;
    if (item->iconNamed) {
        item->iconForeground = copy_text(record.iconForeground);
        item->iconBackground = copy_text(record.iconBackground);
    }
    item->callback = record.callback;
    item->menu = copy_menu(record.menu);
    items_.push_back(item);
    ++version_;
    return item->id;
}

ListItemRef ContactList::section_by_key_locked(const std::string& plugin, const char* key) const {
    // Without a key there is nothing to match, so each add of a keyless section makes a new one.
    if (key == nullptr) return nullptr;
    for (const auto& item : items_)
        if (item->isSection && item->plugin == plugin && item->sectionKey == key) return item;
    return nullptr;
}

// The caller must hold the lock. With section 1, group 2 in it and entry 3 in that group, taking 1
// returns all three items, taking 2 returns 2 and 3, and taking 3 returns only itself. The local
// target reference keeps the item alive while the erase still compares against it.
std::vector<ListItemRef> ContactList::take_locked(int id) {
    std::vector<ListItemRef> taken;
    ListItemRef target = find_locked(id);
    if (!target) return taken;
    auto belongs = [&](const ListItemRef& item) {
        if (item == target) return true;
        if (target->isSection) return item->sectionId == target->id;
        if (target->isGroup) return item->groupId == target->id;
        return false;
    };
    for (const auto& item : items_) {
        if (!belongs(item)) continue;
        // Saved while the group is still at hand, since expand_state falls back on it later.
        if (item->isGroup) remember_group_state(*item);
        taken.push_back(item);
    }
    // A section's groups take their members along too, and those members
    // were matched above by their sectionId already.
    items_.erase(std::remove_if(items_.begin(), items_.end(), belongs), items_.end());
    ++version_;
    return taken;
}

std::vector<ListItemRef> ContactList::remove(const ListEntry& record) {
    std::lock_guard<std::mutex> guard(lock_);
    // entryId wins when both ids are set and must not name a section. A section goes only through
    // sectionId with entryId -1, and an id of the wrong kind removes nothing.
    if (record.entryId != -1) {
        ListItemRef target = find_locked(record.entryId);
        if (!target || target->isSection) return {};
        return take_locked(record.entryId);
    }
    if (record.sectionId != -1) {
        ListItemRef target = find_locked(record.sectionId);
        if (!target || !target->isSection) return {};
        return take_locked(record.sectionId);
    }
    return {};
}

std::vector<ListItemRef> ContactList::remove_plugin(const std::string& plugin) {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<ListItemRef> taken;
    auto owned = [&](const ListItemRef& item) { return item->plugin == plugin; };
    for (const auto& item : items_)
        if (owned(item)) taken.push_back(item);
    items_.erase(std::remove_if(items_.begin(), items_.end(), owned), items_.end());
    if (!taken.empty()) ++version_;
    return taken;
}

std::vector<std::pair<int, std::shared_ptr<MenuTemplateCopy>>> ContactList::take_menus(const std::string& plugin) {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<std::pair<int, std::shared_ptr<MenuTemplateCopy>>> menus;
    for (const auto& item : items_) {
        if (item->plugin != plugin || !item->menu) continue;
        menus.emplace_back(item->id, std::move(item->menu));
        item->menu = nullptr;
    }
    // The JSON tells whether an item has a menu, so taking menus counts as a change.
    if (!menus.empty()) ++version_;
    return menus;
}

int ContactList::section_count(int sectionId) const {
    std::lock_guard<std::mutex> guard(lock_);
    ListItemRef section = find_locked(sectionId);
    if (!section || !section->isSection) return 0;
    // Groups and their members both count: section 1 with group 2 and entry 3 inside that group
    // gives 2, while group_count(2) gives 1.
    return static_cast<int>(std::count_if(items_.begin(), items_.end(), [&](const ListItemRef& item) {
        return !item->isSection && item->sectionId == sectionId;
    }));
}

int ContactList::group_count(int groupId) const {
    std::lock_guard<std::mutex> guard(lock_);
    ListItemRef group = find_locked(groupId);
    if (!group || !group->isGroup) return 0;
    return static_cast<int>(
        std::count_if(items_.begin(), items_.end(), [&](const ListItemRef& item) { return item->groupId == groupId; }));
}

// One state is kept per plug-in, not per group. When a removed section held two groups with states
// 0 and then 1, the 1 stays, because the later group overwrites the earlier.
void ContactList::remember_group_state(const ListItem& group) {
    for (auto& [plugin, state] : lastGroupState_) {
        if (plugin == group.plugin) {
            state = group.expandState;
            return;
        }
    }
    lastGroupState_.emplace_back(group.plugin, group.expandState);
}

int ContactList::expand_state(const std::string& plugin, int groupId) const {
    std::lock_guard<std::mutex> guard(lock_);
    ListItemRef group = find_locked(groupId);
    if (group && group->isGroup) return group->expandState;
    // Asking again after the group went away must not lose what the user chose.
    for (const auto& [owner, state] : lastGroupState_)
        if (owner == plugin) return state;
    return 1;
}

bool ContactList::set_expand_state(int groupId, int state) {
    std::lock_guard<std::mutex> guard(lock_);
    ListItemRef group = find_locked(groupId);
    if (!group || !group->isGroup) return false;
    group->expandState = state;
    ++version_;
    return true;
}

bool ContactList::update_text(const ListEntry& record) {
    std::lock_guard<std::mutex> guard(lock_);
    ListItemRef item = find_locked(record.entryId);
    if (!item || item->isSection) return false;
    // A null text clears the stored one, while a null name leaves the name as it was.
    item->text = copy_text(record.text);
    if (record.name != nullptr) item->name = copy_text(record.name);
    ++version_;
    return true;
}

bool ContactList::update_tooltip(const ListEntry& record) {
    std::lock_guard<std::mutex> guard(lock_);
    ListItemRef item = find_locked(record.entryId);
    if (!item || item->isSection) return false;
    item->tooltip = copy_text(record.tooltip);
    ++version_;
    return true;
}

bool ContactList::update_icon(const ListEntry& record, std::optional<int> icon) {
    std::lock_guard<std::mutex> guard(lock_);
    ListItemRef item = find_locked(record.entryId);
    if (!item || item->isSection) return false;
    // The icon is replaced as a whole: unless iconSet is 1 the resource id is dropped, and unless
    // iconNamed is 1 both colours are dropped.
    item->iconSet = record.iconSet == 1;
    item->icon = item->iconSet ? icon : std::nullopt;
    item->iconNamed = record.iconNamed == 1;
    item->iconForeground = item->iconNamed ? copy_text(record.iconForeground) : std::nullopt;
    item->iconBackground = item->iconNamed ? copy_text(record.iconBackground) : std::nullopt;
    ++version_;
    return true;
}

ListItemRef ContactList::find_locked(int id) const {
    if (id == -1) return nullptr;
    for (const auto& item : items_)
        if (item->id == id) return item;
    return nullptr;
}

ListItemRef ContactList::find_id(int id) const {
    std::lock_guard<std::mutex> guard(lock_);
    return find_locked(id);
}

ListItemRef ContactList::find(const std::string& spec) const {
    std::lock_guard<std::mutex> guard(lock_);
    // "#12" looks up id 12 and gives null when there is none, without trying it as a text; "#" and
    // "#1a" are searched as texts. The length limit allows nine digits at most, so the largest
    // number is 999999999 and std::stoi cannot overflow an int. An id may name a section, which
    // the searches below pass over.
    if (spec.size() > 1 && spec[0] == '#' && spec.find_first_not_of("0123456789", 1) == std::string::npos &&
        spec.size() < 11)
        return find_locked(std::stoi(spec.substr(1)));
    // All texts are tried before any name, so a matching text wins over an earlier entry's
    // matching name.
    for (const auto& item : items_)
        if (!item->isSection && item->text == spec) return item;
    for (const auto& item : items_)
        if (!item->isSection && item->name == spec) return item;
    return nullptr;
}

std::vector<ListItem> ContactList::snapshot() const {
    // The items are copied under the lock, so the caller can read them while other threads change
    // the list. A copied item still shares its menu with the listed one.
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<ListItem> out;
    for (const auto& section : items_) {
        if (!section->isSection) continue;
        out.push_back(*section);
        for (const auto& item : items_)
            if (!item->isSection && item->sectionId == section->id) out.push_back(*item);
    }
    return out;
}

unsigned long ContactList::version() const {
    std::lock_guard<std::mutex> guard(lock_);
    return version_;
}

std::string list_item_json(const ListItem& item) {
    JsonFields fields;
    if (item.isSection) {
        fields.number("sectionId", item.id)
            .text("plugin", item.plugin.c_str())
            .text("sectionKey", text_or_null(item.sectionKey))
            .text("text", text_or_null(item.text))
            .text("tooltip", text_or_null(item.tooltip));
        return json_object(fields);
    }
    fields.number("entryId", item.id)
        .number("sectionId", item.sectionId)
        .number("groupId", item.groupId)
        .boolean("isGroup", item.isGroup)
        .text("plugin", item.plugin.c_str())
        .text("text", text_or_null(item.text))
        .text("tooltip", text_or_null(item.tooltip))
        .text("name", text_or_null(item.name))
        .text("data", text_or_null(item.data));
    if (item.icon)
        fields.number("icon", *item.icon);
    else
        fields.null("icon");
    fields.boolean("iconNamed", item.iconNamed)
        .text("iconForeground", text_or_null(item.iconForeground))
        .text("iconBackground", text_or_null(item.iconBackground))
        .number("editable", item.editable)
        .number("expandState", item.expandState)
        .boolean("menu", item.menu != nullptr);
    return json_object(fields);
}

std::string ContactList::json() const {
    std::vector<ListItem> items = snapshot();
    std::string sections;
    // The snapshot puts each section directly before its items, so the outer loop always starts on
    // a section and the inner one stops at the next. Section 1 with no entries ends in
    // "entries":[] rather than lacking the field.
    for (std::size_t i = 0; i < items.size();) {
        std::string section = list_item_json(items[i++]);
        std::string entries;
        for (; i < items.size() && !items[i].isSection; ++i) {
            if (!entries.empty()) entries += ',';
            entries += list_item_json(items[i]);
        }
        section.pop_back();  // the section's object goes on with its entries
        if (!sections.empty()) sections += ',';
        sections += section + ",\"entries\":[" + entries + "]}";
    }
    return "[" + sections + "]";
}
