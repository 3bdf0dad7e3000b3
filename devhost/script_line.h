// Splitting one line of a host script into its words. Pure.
#pragma once

#include <string>
#include <vector>

// Words are separated by blanks; a word with blanks is written in double
// quotes, and inside quotes \" and \\ stand for a quote and a backslash.
// Blank lines and lines starting with '#' give no words. False (with
// `error` set) on an unclosed quote.
bool split_script_line(const std::string& line, std::vector<std::string>& words, std::string& error);
