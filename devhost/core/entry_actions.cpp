/*
 * Turns a user's double click or rename into a call of the callback stored with the entry. Both
 * functions look the plug-in up by name first and do nothing when it is not found. The entry
 * itself is not changed here, so a rename only tells the plug-in the new name.
 */
#include "core/entry_actions.h"

#include "core/plugin_calls.h"

namespace {

JsonFields entry_fields(const ListItem& entry) {
    JsonFields fields;
    fields.number("entryId", entry.id)
        .text("text", entry.text ? entry.text->c_str() : nullptr)
        .text("data", entry.data ? entry.data->c_str() : nullptr);
    return fields;
}

}  // namespace

void entry_double_clicked(const ListItemRef& entry) {
    LoadedPlugin* plugin = plugin_by_name(entry->plugin);
    if (plugin == nullptr) return;
    call_plugin_callback(*plugin, entry->callback, "list_leftDoubleClick", nullptr, entry->data_pointer(),
                         entry_fields(*entry));
}

void entry_renamed(const ListItemRef& entry, const std::string& newName) {
    LoadedPlugin* plugin = plugin_by_name(entry->plugin);
    if (plugin == nullptr) return;
    // The copy also gives the callback a writable buffer apart from the caller's const string.
    std::string name = newName;  // the plug-in reads it during the call only
    JsonFields fields = entry_fields(*entry);
    fields.text("newName", name.c_str()).number("editable", entry->editable);
    call_plugin_callback(*plugin, entry->callback, "list_changeName", name.data(), entry->data_pointer(),
                         std::move(fields));
}
