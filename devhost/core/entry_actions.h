// What a user does to a contact-list entry, from the script or the window:
// the entry's own callback hears of it.
#pragma once

#include <string>

#include "core/contact_list.h"

// "list_leftDoubleClick" with the entry's data.
void entry_double_clicked(const ListItemRef& entry);

// "list_changeName" with the new name and the entry's data.
void entry_renamed(const ListItemRef& entry, const std::string& newName);
