#!/usr/bin/env python3
"""One IMAP check: pop3.dll in the development host against Dovecot's IMAP
server, beside Python's imaplib doing the same commands against the same
server and mailbox in the same run, the two taking turns with the order
rotated from round to round.

  python3 bench/imap_check_bench.py [--check-rounds 10]

The account is polled: the server offers no IDLE (its capability list is
set to "IMAP4rev1 LITERAL+"), so each check is greeting, LOGIN, STATUS
"INBOX" (MESSAGES UNSEEN) and LOGOUT on a connection of its own. The
reference is tests/harness/imap_reference.py (imaplib, each answer awaited
before the next command). Timed on the wire: a relay in front of Dovecot
(one for each client) notes when the client connects and when its LOGOUT
line comes through. The plug-in's check is "Check for mail now!" on its
entry. The first check of each is a warm-up, left out. Target: the
plug-in's median within 1.10 times imaplib's.
"""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "harness"))

from benchlib import (DevHost, machine_lines, median, print_table, print_verdicts, rerun_line,  # noqa: E402
                      shown_counts, spread, wait_until, write_bench_pop3_ini)
from imap_benchlib import BenchDovecotImap, LineRelay, first_line, imap_accounts  # noqa: E402
from imap_reference import imap_check  # noqa: E402

ONE_CHECK_TARGET = 1.10
NOT_DUE_FOR = 3600  # seconds: between the rounds nothing but the bench starts a check
NO_IDLE = "IMAP4rev1 LITERAL+"
LOGOUT = rb"^\S+ LOGOUT$"


def logout_seconds(session):
    """Connect to LOGOUT of one relayed check."""
    when = first_line(session, "c", LOGOUT)
    if when is None:
        raise RuntimeError("a check ended without LOGOUT")
    return when - session["connected"]


def split_seconds(session):
    """(the server's seconds, the client's seconds, the commands) of one
    check up to its LOGOUT: the server's from the connect to the greeting
    and from each command to its tagged answer, the client's from each
    answer (the greeting first) to its next command."""
    server = client = 0.0
    answered = asked = None
    commands = []
    for when, side, line in session["lines"]:
        if side == "s":
            if answered is None:
                server += when - session["connected"]
                answered = when
            elif not line.startswith((b"*", b"+")) and asked is not None:
                server += when - asked
                answered, asked = when, None
        else:
            client += when - (answered if answered is not None else session["connected"])
            asked = when
            commands.append(line.split(b" ")[1].decode(errors="replace") if b" " in line else "?")
            if commands[-1] == "LOGOUT":
                break
    return server, client, commands


def one_check_rounds(rounds):
    """Wire seconds of imaplib and of the plug-in, one of each per round,
    the first of the pair alternating; and the two warm-ups."""
    imap = BenchDovecotImap(clients=4, users={"u0": "pw0"}, capability=NO_IDLE)
    imap.start()
    imap.deliver("u0", subject="Message for u0")
    reference_wire = LineRelay(imap.host, imap.port)
    plugin_wire = LineRelay(imap.host, imap.port)
    host = DevHost(["pop3.dll"], script="-")
    write_bench_pop3_ini(host.settings_dir, imap_accounts(imap, 1, NOT_DUE_FOR, port=plugin_wire.port))
    reference, plugin, warm = [], [], {}
    try:
        with host:
            host.send("event start")
            wait_until(host, lambda rs: len(shown_counts(rs)) >= 1, 60, "the first count shown")
            (entry, (_t, count)), = shown_counts(host.records()).items()
            if count != 1:
                raise RuntimeError(f"the plug-in counted {count} unseen messages, not 1")
            warm["plugin"] = logout_seconds(plugin_wire.wait_sessions(1)[0])
            imap_check(reference_wire.host, reference_wire.port, "u0", "pw0")
            warm["reference"] = logout_seconds(reference_wire.wait_sessions(1)[0])

            def run_reference():
                done = len(reference_wire.sessions)
                if imap_check(reference_wire.host, reference_wire.port, "u0", "pw0") != (1, 1):
                    raise RuntimeError("imaplib counted otherwise")
                reference.append(logout_seconds(reference_wire.wait_sessions(done + 1)[done]))

            def run_plugin():
                done = len(plugin_wire.sessions)
                host.send(f'menu #{entry} "Check for mail now!"')
                plugin.append(logout_seconds(plugin_wire.wait_sessions(done + 1)[done]))

            for number in range(rounds):
                for turn in ((run_reference, run_plugin) if number % 2 == 0 else (run_plugin, run_reference)):
                    turn()
                    time.sleep(0.2)  # Dovecot's processes of the last check end
            host.send("quit")
            host.finish(timeout=60)
    finally:
        reference_wire.stop()
        plugin_wire.stop()
        imap.cleanup()
    splits = {"reference": [split_seconds(s) for s in reference_wire.sessions[1:]],
              "plugin": [split_seconds(s) for s in plugin_wire.sessions[1:]]}
    return reference, plugin, warm, splits


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--check-rounds", type=int, default=10, help="rounds of the single check (default 10)")
    args = parser.parse_args(argv)

    print("\n".join(machine_lines()))
    reference, plugin, warm, splits = one_check_rounds(args.check_rounds)
    ratios = [p / r for r, p in zip(reference, plugin)]
    ratio = median(plugin) / median(reference)
    print_table(f"One IMAP check on the wire, connect to LOGOUT (ms), {args.check_rounds} rounds, order rotated",
                ["client", "checks", "median", "spread", "ratio of medians", "ratio per round", "warm-up"],
                [["imaplib, answer by answer", len(reference), f"{median(reference) * 1000:.2f}",
                  spread(reference, 1000), "1.00", "", f"{warm['reference'] * 1000:.2f}"],
                 ["pop3.dll, check now", len(plugin), f"{median(plugin) * 1000:.2f}", spread(plugin, 1000),
                  f"{ratio:.2f}", spread(ratios), f"{warm['plugin'] * 1000:.2f}"]])
    rows = []
    for label, key in (("imaplib", "reference"), ("pop3.dll", "plugin")):
        server = [x[0] for x in splits[key]]
        client = [x[1] for x in splits[key]]
        rows.append([label, " ".join(splits[key][0][2]) if splits[key] else "-", f"{median(server) * 1000:.2f}",
                     spread(server, 1000), f"{median(client) * 1000:.2f}", spread(client, 1000)])
    print_table("Where a check's time goes on the wire (ms): the server answering, the client between an answer "
                "and its next command",
                ["client", "commands", "server, median", "server, spread", "client, median", "client, spread"], rows)
    print_verdicts([("one IMAP check", f"median within {ONE_CHECK_TARGET:.2f} x imaplib",
                     f"{ratio:.2f} x ({median(plugin) * 1000:.2f} ms against {median(reference) * 1000:.2f} ms; "
                     f"rounds {spread(ratios)})", ratio <= ONE_CHECK_TARGET)])
    print("\n" + rerun_line(__file__, sys.argv[1:] if argv is None else argv))
    return 0


if __name__ == "__main__":
    sys.exit(main())
