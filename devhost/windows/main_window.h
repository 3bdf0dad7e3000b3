// The host's main window: the contact list as the plug-ins build it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// Creates the window, shown or hidden; closing it ends the host.
HWND main_window_create(bool visible);

// The model changed: redraw what is shown.
void main_window_refresh();

// For acting on the window as a person would (the script's list actions).
HWND main_window_tree();
// Shift+F10 and the context-menu key in the contact list open the selected
// entry's menu; true when the message was such a key and is done with.
bool main_window_route(const MSG& message);
// The side of the contact list's icons in pixels (0 before the window).
int main_window_icon_side();
// The entry's tree item, shown and scrolled into view; null when it has none.
void* main_window_item(int entryId);
// The labels of the items of the popup menu now open, in order; empty when
// none is open. Separators have empty labels.
std::vector<std::string> main_window_popup_labels();
// The popup menu was answered (its keys are on the way): it no longer waits.
void main_window_popup_answered();
// Whether an entry's popup menu is open and waits for a choice.
bool main_window_popup_waiting();
