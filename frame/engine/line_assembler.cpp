#include "frame/engine/line_assembler.h"

bool LineAssembler::feed(char c) {
    if (complete) clear();
    // Room is kept for the line feed and the terminator, so a cut line still
    // ends in its line feed and never reaches past the buffer.
    constexpr int kHeadRoom = static_cast<int>(sizeof line) - 2;
    constexpr int kMaxDropped = 1 << 30;
    if (c == '\n') {
        line[length++] = '\n';
        line[length] = '\0';
        complete = true;
        return true;
    }
    if (length < kHeadRoom) {
        line[length++] = c;
        line[length] = '\0';
    } else {
        cut = true;
        if (dropped < kMaxDropped) ++dropped;
    }
    return false;
}

void LineAssembler::clear() {
    line[0] = '\0';
    length = 0;
    cut = false;
    dropped = 0;
    complete = false;
}
