#include "frame/engine/line_assembler.h"

#include <cassert>

char* LineText::writable() {
    if (!bytes_) {
        bytes_ = std::make_unique<char[]>(kCapacity);
        bytes_[0] = '\0';
    }
    return bytes_.get();
}

bool LineAssembler::feed(char c) {
    if (complete) clear();
    // Room is kept for the line feed and the terminator, so a cut line still
    // ends in its line feed and never reaches past the buffer.
    constexpr int kHeadRoom = kCapacity - 2;
    constexpr int kMaxDropped = 1 << 30;
    char* bytes = line.writable();
    if (c == '\n') {
        bytes[length++] = '\n';
        bytes[length] = '\0';
        complete = true;
        // The head room kept the line feed and the terminator inside the buffer.
        assert(length < kCapacity);
        return true;
    }
    if (length < kHeadRoom) {
        bytes[length++] = c;
        bytes[length] = '\0';
    } else {
        cut = true;
        if (dropped < kMaxDropped) ++dropped;
    }
    return false;
}

void LineAssembler::clear() {
    if (line.held()) line.writable()[0] = '\0';
    length = 0;
    cut = false;
    dropped = 0;
    complete = false;
}

void LineAssembler::release() {
    clear();
    line.release();
}
