// Splitting one line of a host script into its words. Pure.
#pragma once

#include <string>
#include <vector>

// Words are separated by blanks; blanks inside quotes belong to the word,
// and the quotes may enclose the whole word or a part of it, as in
// dialog:"Some caption". Inside double quotes \" and \\ stand for a quote
// and a backslash; single quotes keep everything as written, so that
// '"what":"x"' is the text "what":"x".
// Blank lines and lines starting with '#' give no words. False (with
// `error` set) on an unclosed quote.
bool split_script_line(const std::string& line, std::vector<std::string>& words, std::string& error);

// The same, also giving where each word starts in the line.
bool split_script_line(const std::string& line, std::vector<std::string>& words, std::vector<std::size_t>& starts,
                       std::string& error);
