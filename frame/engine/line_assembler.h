// Line assembly that never waits: bytes are fed one at a time as they arrive
// until a line feed is stored. A line longer than the buffer is consumed to
// its line feed, keeping its head, and marked `cut`. Pure.
#pragma once

#include <memory>

// The bytes of the line being assembled, with a terminator after them. Its
// storage exists only from the first byte fed until `release`: a connection
// between exchanges holds none.
class LineText {
public:
    static constexpr int kCapacity = 1024;
    operator const char*() const { return bytes_ ? bytes_.get() : ""; }
    char* writable();  // allocates on first use
    void release() { bytes_.reset(); }
    bool held() const { return bytes_ != nullptr; }

private:
    std::unique_ptr<char[]> bytes_;
};

struct LineAssembler {
    static constexpr int kCapacity = LineText::kCapacity;
    LineText line;
    int length = 0;
    bool cut = false;
    int dropped = 0;  // bytes of a cut line left out of `line`
    bool complete = false;
    // Feeds one byte; true once a whole line (ending in LF) is held. The
    // first byte fed after a whole line starts the next line.
    bool feed(char c);
    // Forgets the line, keeping the storage for the next.
    void clear();
    // Forgets the line and gives its storage back (the exchange ended).
    void release();
};
