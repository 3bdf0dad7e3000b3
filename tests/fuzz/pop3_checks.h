// Checks against a POP3 server without the socket: each readable report goes
// through the worker's own reader (take_pop3_line) and reply rules, and the
// fuzzers watch what is judged.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "frame/engine/line_assembler.h"
#include "pop3/protocol/pop3_dialogue.h"
#include "pop3/protocol/pop3_reader.h"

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

    // One readable report: what the worker takes from `arrived`, through the
    // same reader and rules.
    void readable(std::string_view& arrived) {
        const Pop3LineRead read = take_pop3_line(line, arrived);
        if (read == Pop3LineRead::PastBound) {
            end_check();
            if (pastBound) pastBound();
            return;
        }
        if (read == Pop3LineRead::Pending) return;
        const std::string_view reply(line.line, static_cast<std::size_t>(line.length));
        const int before = lastCount;
        const Pop3Outcome outcome = pop3_reply_outcome(step, reply, username, password, lastCount);
        lastCount = outcome.lastCount;
        if (judged) judged(reply, step, before, outcome);
        step = pop3_step_after(outcome);
        if (outcome.finished) line.clear();
    }

    // The server closed: the check ends unstamped.
    void closed() { end_check(); }

private:
    void end_check() {
        step = Pop3Step::AwaitGreeting;
        line.clear();
    }
};
