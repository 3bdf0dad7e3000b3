// An alert's text is markup ("&" written as "&amp;", "<" as "&lt;"); the
// notification window shows it as plain text. Pure.
#pragma once

#include <string>
#include <string_view>

// The text as it reads: character references decoded (named ones for
// & < > " ', numeric ones below 256; any other stays as written) and tags
// left out.
std::string alert_plain_text(std::string_view markup);
