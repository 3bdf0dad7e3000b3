// Paths as Windows holds them: the host takes its command line as UTF-16
// and keeps paths in UTF-8, handing them to Windows as UTF-16 again, so any
// path Windows allows works (not only those Windows-1252 can spell). The
// plug-ins read their folder in Windows-1252: they get its short form where
// the long one has characters beyond that code page.
#pragma once

#include <string>
#include <vector>

// The program's arguments (without the program's name), in UTF-8.
std::vector<std::string> command_line_arguments();

std::wstring wide_text(const std::string& utf8);
std::string utf8_text(const std::wstring& wide);

// A path in UTF-8 as a plug-in can take it: in Windows-1252 when every
// character has its byte there, else the path's short form (which keeps
// whatever trailing backslash it had); as it is, in Windows-1252, when
// there is no short form.
std::string plugin_readable_path(const std::string& utf8);
