// Building and freeing the menu records handed to the host. Pure: no <windows.h>.
#pragma once

#include "frame/host/host_records.h"

// A new zero-filled MenuEntry from the heap, reserved word at 4 set to -1, type 0.
MenuEntry* menu_item_new();

// Links `item` behind the last item of the list at *head (or makes it the head).
void menu_item_append(MenuEntry** head, MenuEntry* item);

// A new MenuData with itemId 0 and its own copy of source->key (null stays null).
MenuData* menu_data_copy(const MenuData* source);

// Releases each item from `first` along `next`: its submenu first, then its
// name, text and extra, then the item. MenuData blocks are not released here.
void menu_tree_free(MenuEntry* first);

// Releases a MenuData handed back with "menu-destroy": its key, then itself.
void menu_data_free(MenuData* data);

// An item of an entry's menu: owned copies of label and name, the callback, and
// a copy of the template's MenuData carrying `itemId`. Null on allocation failure.
MenuEntry* menu_item_make(const char* label, const char* name, int itemId, MenuCallback callback,
                          const MenuData* templateData);

// A separator item (type 1, nothing else set).
MenuEntry* menu_separator_make();

// The template that stands for an entry's whole menu: type 4, the callback, and
// a MenuData with itemId 0 and a copy of `key`. Null on allocation failure.
MenuEntry* menu_template_make(MenuCallback callback, const char* key);

// What an entry's menu does, given by its owner: the items a "menu-open"
// shows (null for none) and what a chosen item does.
struct MenuHooks {
    MenuEntry* (*open)(const MenuEntry* templ);
    void (*select)(const MenuEntry* item);
};

// One menu callback's events: "menu-open" returns the items of hooks.open
// (a pointer as the callback's int), "menu-select" runs hooks.select,
// "menu-open-finish" frees the items shown, "menu-destroy" the template's
// MenuData. Any other event, or none, returns 0.
int menu_callback_dispatch(const MenuHooks& hooks, const char* event, void* arg4, void* arg5);
