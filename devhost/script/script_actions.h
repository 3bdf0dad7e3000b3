// The script's user actions (everything but waiting and quitting): host
// events, the preferences window, menus, entries, alerts and controls.
#pragma once

#include <string>
#include <vector>

// Runs the action named by words[0]; false with `error` set when it is
// unknown, its arguments are wrong or what it names does not exist.
bool run_script_action(const std::vector<std::string>& words, std::string& error);

// The line as the transcript shows it: a text typed into a password field
// is left out.
std::string script_line_for_transcript(const std::vector<std::string>& words, const std::string& line);

// The whole contact list and the open alerts as a "contactList" line.
void record_contact_list();
