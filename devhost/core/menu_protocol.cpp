/*
 * Runs the life of a context menu that a plug-in builds on request: open, select, finish, and the
 * release of the data behind it. menu_open calls the entry's callback and walks the list it
 * returns; menu_select may follow, and menu_finish must close each successful open, because it
 * lowers the count that holds back deferred releases. Menus of removed entries wait in a queue
 * that any thread may fill, and they are released when no menu is open. Unloading a plug-in
 * releases what it still has without waiting.
 */
#include "core/menu_protocol.h"

#include <windows.h>

#include <algorithm>
#include <mutex>

#include "core/host_state.h"
#include "core/plugin_calls.h"
#include "transcript/json_text.h"

namespace {

// A plug-in's list is walked with bounds, so a list that loops or never
// ends cannot hang the host.
constexpr int kMaxMenuItems = 1000;
// Counted from 0 at the top, so a submenu is followed from levels 0 to 7 and the deepest items
// read are at level 8.
constexpr int kMaxMenuDepth = 8;

// The shared pointer keeps the menu copy alive after its entry has left the contact list, until
// "menu-destroy" has been sent.
struct PendingRelease {
    std::string plugin;
    int entryId;
    std::shared_ptr<MenuTemplateCopy> menu;
};

// Guards g_pending. It is never held while a plug-in is called.
std::mutex g_lock;
std::vector<PendingRelease> g_pending;
int g_menusOpen = 0;  // host thread only

// `budget` is shared by reference across all levels, so 1000 limits the whole menu and not each
// submenu. Label and name are copied, but `item` still points at the plug-in's own node.
std::vector<MenuItemView> walk_items(MenuEntry* first, int depth, int& budget) {
    std::vector<MenuItemView> items;
    for (MenuEntry* item = first; item != nullptr && budget > 0; item = item->next) {
        --budget;
        MenuItemView view;
        view.item = item;
        view.type = item->type;
        if (item->text != nullptr) view.label = item->text;
        if (item->name != nullptr) view.name = item->name;
        if (item->submenu != nullptr && depth < kMaxMenuDepth)
            view.submenu = walk_items(item->submenu, depth + 1, budget);
        items.push_back(std::move(view));
    }
    return items;
}

std::string items_json(const std::vector<MenuItemView>& items) {
    std::string out = "[";
    for (const auto& item : items) {
        JsonFields fields;
        fields.text("label", item.item->text).text("name", item.item->name).number("type", item.type);
        if (!item.submenu.empty()) fields.raw("submenu", items_json(item.submenu));
        if (out.size() > 1) out += ',';
        out += json_object(fields);
    }
    return out + "]";
}

// Each data pointer is listed once, however many items share it, so it is destroyed once. The
// template's own data is left out because it belongs to the entry and goes when the entry does.
void collect_item_data(const std::vector<MenuItemView>& items, const MenuData* templateData,
                       std::vector<MenuData*>& out) {
    for (const auto& item : items) {
        MenuData* data = item.item->data;
        if (data != nullptr && data != templateData && std::find(out.begin(), out.end(), data) == out.end())
            out.push_back(data);
        collect_item_data(item.submenu, templateData, out);
    }
}

JsonFields entry_fields(const ListItem& entry) {
    JsonFields fields;
    fields.number("entryId", entry.id).text("text", entry.text ? entry.text->c_str() : nullptr);
    return fields;
}

void send_menu_destroy(LoadedPlugin& plugin, MenuTemplateCopy& menu, MenuData* data, JsonFields fields) {
    fields.number("menuData", handle_number(data));
    call_plugin_callback(plugin, menu.entry.callback, "menu-destroy", &menu.entry, data, std::move(fields));
}

// Looked up by name at the time of release; if the plug-in is not found, the release is dropped
// without a call.
void release_now(const PendingRelease& release) {
    LoadedPlugin* plugin = plugin_by_name(release.plugin);
    if (plugin == nullptr || release.menu == nullptr) return;
    JsonFields fields;
    fields.number("entryId", release.entryId).text("reason", "entry removed");
    send_menu_destroy(*plugin, *release.menu, release.menu->entry.data, std::move(fields));
}

}  // namespace

bool menu_open(const ListItemRef& entry, OpenMenu& menu) {
    menu = OpenMenu{};
    menu.entry = entry;
    if (!entry || !entry->menu) return false;
    LoadedPlugin* plugin = plugin_by_name(entry->plugin);
    if (plugin == nullptr) return false;
    // Raised before the callback, so an entry removed while the plug-in builds its menu is not
    // released under it.
    ++g_menusOpen;
    MenuTemplateCopy& templ = *entry->menu;
    call_plugin_callback(*plugin, templ.entry.callback, "menu-open", &templ.entry, nullptr, entry_fields(*entry),
                         [&](int result, JsonFields& out) {
                             // The result is the first item of a list the plug-in built.
                             menu.first = reinterpret_cast<MenuEntry*>(static_cast<std::intptr_t>(result));
                             int budget = kMaxMenuItems;
                             menu.items = walk_items(menu.first, 0, budget);
                             out.number("first", handle_number(menu.first)).raw("items", items_json(menu.items));
                         });
    // No list means no menu to finish, so the count is lowered here, and releases that waited for
    // it run now. The caller must not expect a later menu_finish to do this.
    if (menu.first == nullptr) {
        --g_menusOpen;
        menu_run_deferred();
        return false;
    }
    return true;
}

// Depth first: an item's submenu is searched before its next sibling, and the first match wins
// when a label occurs twice.
const MenuItemView* find_label_in(const std::vector<MenuItemView>& items, const std::string& label) {
    for (const auto& item : items) {
        if (item.type != kMenuSeparator && item.label == label) return &item;
        if (const MenuItemView* inner = find_label_in(item.submenu, label)) return inner;
    }
    return nullptr;
}

const MenuItemView* menu_find_label(const OpenMenu& menu, const std::string& label) {
    return find_label_in(menu.items, label);
}

void menu_select(OpenMenu& menu, const MenuItemView& item) {
    LoadedPlugin* plugin = plugin_by_name(menu.entry->plugin);
    if (plugin == nullptr) return;
    // An item without a callback of its own falls back to the one of the entry's menu.
    HostCallback callback = item.item->callback ? item.item->callback : menu.entry->menu->entry.callback;
    JsonFields fields = entry_fields(*menu.entry);
    fields.text("label", item.item->text).text("name", item.item->name);
    if (item.item->data != nullptr) fields.number("itemId", item.item->data->itemId).text("key", item.item->data->key);
    call_plugin_callback(*plugin, callback, "menu-select", item.item, nullptr, std::move(fields));
}

// A null `first` marks a menu that never opened or is already finished, so a second call does
// nothing and the count is not lowered twice.
void menu_finish(OpenMenu& menu) {
    if (menu.first == nullptr) return;
    LoadedPlugin* plugin = plugin_by_name(menu.entry->plugin);
    MenuTemplateCopy& templ = *menu.entry->menu;
    std::vector<MenuData*> itemData;
    // Gathered before "menu-open-finish" because it reads the plug-in's nodes; after that call
    // only the collected data pointers are used.
    collect_item_data(menu.items, templ.entry.data, itemData);
    if (plugin != nullptr) {
        JsonFields fields = entry_fields(*menu.entry);
        fields.number("first", handle_number(menu.first));
        call_plugin_callback(*plugin, templ.entry.callback, "menu-open-finish", menu.first, nullptr, std::move(fields));
        for (MenuData* data : itemData) {
            JsonFields fields = entry_fields(*menu.entry);
            fields.text("reason", "menu item released");
            send_menu_destroy(*plugin, templ, data, std::move(fields));
        }
    }
    // The menu is cleared and the count lowered even when the plug-in was not found; otherwise
    // deferred releases would stay blocked.
    menu.first = nullptr;
    menu.items.clear();
    --g_menusOpen;
    menu_run_deferred();
}

// Only queues and posts, so it can be called from a worker thread. Entries without a menu are
// skipped, and no message is sent if none had one.
void menu_release_removed(const std::vector<ListItemRef>& removed) {
    bool any = false;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        for (const auto& item : removed) {
            if (!item->menu) continue;
            g_pending.push_back({item->plugin, item->id, item->menu});
            any = true;
        }
    }
    if (any && pump_window() != nullptr) PostMessageA(pump_window(), kMsgDeferred, 0, 0);
}

void menu_run_deferred() {
    if (g_menusOpen > 0) return;  // the open menu's finish runs them
    std::vector<PendingRelease> due;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        // The queue is swapped out under the lock and worked through without it. A callback may
        // remove further entries, which locks g_lock again and would deadlock if it were still
        // held; those entries land in the emptied queue.
        due.swap(g_pending);
    }
    for (const auto& release : due) release_now(release);
}

// Takes this plug-in's share of the queue and leaves the others' waiting. It does not look at
// g_menusOpen, so the releases are sent even while a menu is open.
void menu_release_plugin(const std::string& plugin) {
    // Removed entries waiting for their release go first, then the rest.
    std::vector<PendingRelease> due;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        auto mine = [&](const PendingRelease& r) { return r.plugin == plugin; };
        std::copy_if(g_pending.begin(), g_pending.end(), std::back_inserter(due), mine);
        g_pending.erase(std::remove_if(g_pending.begin(), g_pending.end(), mine), g_pending.end());
    }
    for (const auto& release : due) release_now(release);
    // take_menus yields the menus of entries still in the list; each gets its "menu-destroy" with
    // the unload as its reason.
    for (auto& [entryId, menu] : contact_list().take_menus(plugin)) {
        LoadedPlugin* owner = plugin_by_name(plugin);
        if (owner == nullptr) continue;
        JsonFields fields;
        fields.number("entryId", entryId).text("reason", "plug-in unloaded");
        send_menu_destroy(*owner, *menu, menu->entry.data, std::move(fields));
    }
}
