// Splitting one line of a host script into its words, and the code page of
// its texts. Pure.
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

// A script line as UTF-8. Script files and standard input are read as UTF-8;
// a line that is not well-formed UTF-8 is taken as Windows-1252, as the
// scripts of older runs were written.
std::string script_line_as_utf8(const std::string& line);

// The words of a UTF-8 line as the action that runs them needs them: in
// Windows-1252 (what the plug-ins, their windows and the host's file calls
// read), except the pattern of a "wait-for", which is searched in the
// transcript's UTF-8.
void script_words_for_action(std::vector<std::string>& words);
