// JSON text for the transcript: Windows-1252 texts turned into quoted UTF-8.
// Pure: no <windows.h>, so it also builds natively under the sanitizers.
#pragma once

#include <string>
#include <string_view>

#include "transcript/code_page.h"

// A UTF-8 text as a quoted JSON string (quotes, backslashes and control
// characters escaped).
std::string json_quote(std::string_view utf8);

// A Windows-1252 text as a quoted JSON string; a null pointer gives null.
std::string json_text(const char* cp1252);

struct JsonFields;

// The fields as one JSON object, in their order.
std::string json_object(const JsonFields& fields);
