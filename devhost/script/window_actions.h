// Script actions that do in the host's own windows what a person does with
// the mouse and the keyboard, through the controls' own message handling:
// double-clicking, right-clicking, renaming and expanding contact-list
// entries, choosing from the popup menu, clicking an alert's link or its
// close button.
#pragma once

#include <string>
#include <vector>

// Runs the action when words[0] is one of them; `known` tells whether it
// was. False with `error` set when it failed.
bool run_window_action(const std::vector<std::string>& words, bool& known, std::string& error);
