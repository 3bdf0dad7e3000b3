// Driving an entry's menu: "menu-open" builds a fresh item list in the
// plug-in, "menu-select" acts on the chosen item, "menu-open-finish" gives
// the list back, and "menu-destroy" releases a MenuData the host was keeping.
// The host never frees plug-in memory itself.
#pragma once

#include <string>
#include <vector>

#include "core/contact_list.h"

struct MenuItemView {
    MenuEntry* item = nullptr;  // the plug-in's item, valid until the finish
    int type = 0;
    std::string label;  // UTF-8 is not needed: the labels stay Windows-1252 here
    std::string name;
    std::vector<MenuItemView> submenu;
};

struct OpenMenu {
    ListItemRef entry;
    MenuEntry* first = nullptr;  // what "menu-open" returned
    std::vector<MenuItemView> items;
};

// "menu-open" on the entry's template. False when the entry has no menu or
// the plug-in returned no items (then there is nothing to finish).
bool menu_open(const ListItemRef& entry, OpenMenu& menu);

// The item with this label, searched through submenus too; null if none.
const MenuItemView* menu_find_label(const OpenMenu& menu, const std::string& label);

// "menu-select" with the item, through the item's own callback.
void menu_select(OpenMenu& menu, const MenuItemView& item);

// "menu-open-finish" with the first item; afterwards the MenuData of every
// item goes back with "menu-destroy", since the plug-in's list release keeps
// them and nothing else would ever free them.
void menu_finish(OpenMenu& menu);

// Entries left the contact list (any thread): their templates' MenuData go
// back to the plug-in with "menu-destroy" on the host thread, once no menu
// is open.
void menu_release_removed(const std::vector<ListItemRef>& removed);

// Runs the releases that are due (host thread).
void menu_run_deferred();

// Releases at once every MenuData of the plug-in's entries still listed
// (before its "unload"); the entries lose their menus.
void menu_release_plugin(const std::string& plugin);
