// A stand-in for the development host's transcript, for test programs that
// link the proxy and xml tables without the rest of the host: every line is
// kept in memory so that a test can read what each call recorded.
#pragma once

#include <string>
#include <vector>

#include "devhost/transcript/transcript_sink.h"

struct CapturedLine {
    std::string what;
    JsonFields fields;

    // The JSON value text of `key` ("1", "\"ok\"", "null"), or "" when absent.
    std::string value(const char* key) const;
    // The whole line as JSON, for failure messages.
    std::string json() const;
};

std::vector<CapturedLine> captured_lines();
void clear_captured_lines();
