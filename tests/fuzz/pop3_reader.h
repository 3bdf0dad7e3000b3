// The mail worker's reading of a POP3 server, without the socket: each
// readable report takes what has arrived up to the first line feed into the
// frame's line assembler (as receive_line does), a whole line is judged by
// the reply rules, and a line past the bound ends the check unjudged.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "frame/engine/line_assembler.h"
#include "pop3/protocol/pop3_dialogue.h"

struct Pop3Reader {
    Pop3Step step = Pop3Step::AwaitGreeting;
    int lastCount = 0;
    LineAssembler line;
    std::string username = "user";
    std::string password = "secret";
    // Called with each whole reply line, the step it was judged at, the
    // count before it and the outcome.
    std::function<void(std::string_view, Pop3Step, int, const Pop3Outcome&)> judged;
    // Called when a line passes the bound: the check ends, nothing is told.
    std::function<void()> pastBound;

    // One readable report: consumes from `arrived` what the worker would.
    void readable(std::string_view& arrived) {
        while (!arrived.empty()) {
            const char c = arrived.front();
            arrived.remove_prefix(1);
            const bool whole = line.feed(c);
            if (line.cut) {
                end_check();
                if (pastBound) pastBound();
                return;
            }
            if (!whole) continue;
            const std::string_view reply(line.line, static_cast<std::size_t>(line.length));
            const int before = lastCount;
            const Pop3Outcome outcome = pop3_reply_outcome(step, reply, username, password, lastCount);
            lastCount = outcome.lastCount;
            if (judged) judged(reply, step, before, outcome);
            if (outcome.finished)
                end_check();
            else
                step = outcome.nextStep;
            return;
        }
    }

    // The server closed: the check ends unstamped.
    void closed() { end_check(); }

private:
    void end_check() {
        step = Pop3Step::AwaitGreeting;
        line.clear();
    }
};
