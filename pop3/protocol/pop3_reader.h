// The reading of a POP3 server's replies as bytes arrive: what has arrived is
// taken up to the first line feed into the reply line, and a line longer than
// the line buffer ends the check unjudged. The worker, the tests and the
// fuzzers all read replies through this. Pure.
#pragma once

#include <string_view>

#include "frame/engine/line_assembler.h"
#include "pop3/protocol/pop3_dialogue.h"

enum class Pop3LineRead {
    Pending,    // no whole line yet: everything arrived was taken
    Whole,      // `line` holds a whole reply; what follows it stays in `arrived`
    PastBound,  // the line passed kMaxReplyLine: no POP3 reply is that long
};

// Takes bytes off the front of `arrived` into `line`, up to and with the
// first line feed. A line that was whole before is forgotten first.
Pop3LineRead take_pop3_line(LineAssembler& line, std::string_view& arrived);

// Where the dialogue stands after a judged reply: back at the greeting once
// the check is finished.
Pop3Step pop3_step_after(const Pop3Outcome& outcome);
