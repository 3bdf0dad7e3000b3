// The "Unrecognized Weather Pattern" box, shown without holding anything: a
// thread of its own shows the boxes one after another, so the worker only
// hands the text over and goes on. Each symbol is told once while the
// plug-in runs.
#pragma once

#include <string>

// Any thread. Queues the box for `symbol` unless it was told already.
void warn_unrecognized_pattern(const std::string& symbol, const std::string& text);

// "stop": an open box is closed and the thread ended (waited for, forced only
// when it does not end in time); the told symbols are forgotten.
void end_pattern_warnings();
