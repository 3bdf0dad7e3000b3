/*
 * Moves arrived bytes one at a time into the line buffer up to a line feed, so the start of a
 * following reply stays in the view for the next call.
 */
#include "pop3/protocol/pop3_reader.h"

static_assert(LineAssembler::kCapacity == kMaxReplyLine, "the reply bound is the line buffer");

Pop3LineRead take_pop3_line(LineAssembler& line, std::string_view& arrived) {
    if (line.complete) line.clear();
    while (!arrived.empty()) {
        const char c = arrived.front();
        arrived.remove_prefix(1);
        const bool whole = line.feed(c);
        // Asked first: a cut line is not a reply, even if this byte ends it.
        if (line.cut) return Pop3LineRead::PastBound;
        if (whole) return Pop3LineRead::Whole;
    }
    return Pop3LineRead::Pending;
}

Pop3Step pop3_step_after(const Pop3Outcome& outcome) {
    return outcome.finished ? Pop3Step::AwaitGreeting : outcome.nextStep;
}
