// Line assembly that never waits: bytes are fed one at a time as they arrive
// until a line feed is stored. A line longer than the buffer is consumed to
// its line feed, keeping its head, and marked `cut`. Pure.
#pragma once

struct LineAssembler {
    char line[1024] = {};
    int length = 0;
    bool cut = false;
    int dropped = 0;  // bytes of a cut line left out of `line`
    bool complete = false;
    // Feeds one byte; true once a whole line (ending in LF) is held. The
    // first byte fed after a whole line starts the next line.
    bool feed(char c);
    void clear();
};
