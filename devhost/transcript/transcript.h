// The host's transcript: one JSON object per line, written and flushed as
// it happens (tests read it while the host runs). Lines are also kept in
// memory from the script's cursor on, so that "wait-for" can look back at
// lines written before it started waiting.
#pragma once

#include <windows.h>

#include <regex>
#include <string>

#include "transcript/transcript_sink.h"

// Opens (truncates) the file; an empty path writes no file but still keeps
// the lines for the script. False when the file cannot be created.
bool transcript_open(const std::string& path);
void transcript_close();

// Where a line comes from, when the writer knows better than the calling
// thread (a message box seen by the watcher belongs to the box's thread).
struct LineOrigin {
    bool hostThread = true;
    std::string plugin;  // empty: not known
};

void transcript_record_from(const char* what, const JsonFields& fields, const LineOrigin& origin);

// Whether lines are kept in memory (only a script looks back at them).
void transcript_keep_lines(bool keep);

// Lines are numbered from 0 in the order written. Looks for the first kept
// line numbered `from` or later that matches, skipping the script's own
// lines; true with its number in `found`.
bool transcript_search(const std::regex& pattern, unsigned long long from, unsigned long long& found);
// Lines before `index` are no longer needed by the script.
void transcript_release_before(unsigned long long index);
unsigned long long transcript_next_index();

// While set, every new line posts `message` to `window` (the script waits).
void transcript_notify(HWND window, UINT message);
