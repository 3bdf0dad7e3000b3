// Splitting one line of a host script into its words. Pure.
#pragma once

#include <string>
#include <vector>

// Words are separated by blanks; blanks inside double quotes belong to the
// word (the quotes may enclose the whole word or a part of it, as in
// dialog:"Some caption"), and inside quotes \" and \\ stand for a quote and
// a backslash.
// Blank lines and lines starting with '#' give no words. False (with
// `error` set) on an unclosed quote.
bool split_script_line(const std::string& line, std::vector<std::string>& words, std::string& error);
