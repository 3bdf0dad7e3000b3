#!/usr/bin/env python3
"""Idling IMAP accounts: what pop3.dll costs while its accounts sit in IDLE
and nothing arrives, and how soon a delivery is on the entry.

  python3 bench/imap_idle_bench.py [--accounts 200] [--seconds 120] [--deliveries 10]

Two development hosts run side by side over the same seconds, each in a Wine
prefix of its own (build/wineprefix-idle-*), as in idle_bench.py:

- the empty host: pop3.dll loaded, never started;
- pop3.dll started with N IMAP accounts (users u0 .. u(N-1), one unseen
  message each) on Dovecot's IMAP server, which offers IDLE: after the
  first count every account keeps its connection, EXAMINE INBOX, IDLE.

Every connection goes through a relay (imap_benchlib.LineRelay, in this
Python process, not the host's) that notes each line with its time, so the
measurement begins only once every account's IDLE has been answered by the
server ("+ idling"). Dovecot sends "* OK Still here" on every idling
connection every imap_idle_notify_interval (2 minutes by default), and
not only once an IDLE is that old: with 12 minutes set, a run saw one on
each of the 200 connections within its 120 s, every IDLE a few minutes
old. This benchmark's Dovecot has it set to a day, so that nothing at all
comes while it measures. Measured as idle_bench.py
does: voluntary context switches (wakeups) of the plug-in's threads and
the host process's CPU and its wineserver's, from their CPU clocks.
Targets: no wakeup of the worker, and under 0.1 CPU-second per hour beyond
the empty host.

Then, with the accounts still idling, one message is delivered to u0 at a
time (written into its maildir, as a delivery agent does) and the seconds
until acct0's entry shows the new count are measured: the transcript is
read every 5 ms from the delivery on. The relay splits that time: delivery
to the server's EXISTS (Dovecot noticing), EXISTS to the plug-in's next
IDLE (DONE, the count, IDLE again), and the rest. Target: median within 1 s.
"""

import argparse
import collections
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "harness"))

from benchlib import (DevHost, HostProcess, machine_lines, median, print_table, print_verdicts,  # noqa: E402
                      process_cpu_seconds, rerun_line, spread, write_bench_pop3_ini, COUNT_TEXT)
from idle_bench import idle_figures, prefix_for, start_prefix, stop_prefix, thread_wakeups, wineserver_of  # noqa: E402
from imap_benchlib import BenchDovecotImap, LineRelay, first_line, imap_accounts  # noqa: E402

NOT_DUE_FOR = 3600
WAKEUPS_TARGET = 0
CPU_TARGET = 0.1            # CPU seconds per hour beyond the empty host
DELIVERY_TARGET = 1.0       # seconds, median


class IdleHost:
    def __init__(self, name, label, accounts, relay=None, imap=None):
        self.label = label
        self.accounts = accounts
        self.prefix = prefix_for(name)
        self.host = DevHost(["pop3.dll"], script="-", env={"VELMORA_WINEPREFIX": self.prefix})
        write_bench_pop3_ini(self.host.settings_dir,
                             imap_accounts(imap, accounts, NOT_DUE_FOR, port=relay.port) if accounts else [])

    def launch(self, start):
        start_prefix(self.prefix)
        self.host.start()
        self.process = HostProcess(self.host)
        self.host.run("wait 500")  # load and the tables are done
        self.host_threads = set(thread_wakeups(self.process.pid))
        if start:
            self.host.send("event start")

    def snapshot(self):
        return {"cpu": process_cpu_seconds(self.process.pid), "server": process_cpu_seconds(wineserver_of(self.prefix)),
                "threads": thread_wakeups(self.process.pid)}


def latest_counts(records):
    """account number -> (entryId, latest count shown)."""
    counts = {}
    for r in records:
        if r.get("what") == "listUpdateText":
            match = COUNT_TEXT.match(r.get("text") or "")
            if match:
                counts[int(match.group(1))] = (r["entryId"], int(match.group(2)))
    return counts


def idling_sessions(relay):
    """Connections whose last IDLE the server has answered with a continuation."""
    idling = 0
    for session in list(relay.sessions):
        lines = list(session["lines"])
        idle = [w for w, side, line in lines if side == "c" and line.endswith(b" IDLE")]
        if idle and session["closed"] is None and first_line(session, "s", rb"^\+", idle[-1]) is not None:
            idling += 1
    return idling


def session_of(relay, user):
    for session in relay.sessions:
        if any(side == "c" and f' LOGIN "{user}" '.encode() in line for _w, side, line in session["lines"]):
            if session["closed"] is None:
                return session
    raise RuntimeError(f"no open connection of {user}")


def delivery_rounds(host, imap, relay, deliveries, timeout=10.0):
    """Per delivery to u0: (seconds to the count shown, to the server's
    EXISTS, from EXISTS to the plug-in's next IDLE)."""
    session = session_of(relay, "u0")
    count = latest_counts(host.records())[0][1]
    samples = []
    for _ in range(deliveries):
        count += 1
        delivered = time.monotonic()
        imap.deliver("u0")
        deadline = delivered + timeout
        while latest_counts(host.records()).get(0, (None, 0))[1] != count:
            if time.monotonic() > deadline:
                raise RuntimeError(f"the count {count} was not shown within {timeout} s\n{host.describe()}")
            time.sleep(0.005)
        shown = time.monotonic()
        exists = relay.wait_line(session, "s", rb"^\* \d+ EXISTS$", after=delivered)
        idle_again = relay.wait_line(session, "c", rb" IDLE$", after=exists)
        samples.append((shown - delivered, exists - delivered, idle_again - exists))
        time.sleep(1.0)
    return samples


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--accounts", type=int, default=200)
    parser.add_argument("--seconds", type=float, default=120.0, help="measured seconds (default 120)")
    parser.add_argument("--deliveries", type=int, default=10, help="deliveries timed (default 10)")
    args = parser.parse_args(argv)

    print("\n".join(machine_lines()))
    n = args.accounts
    imap = BenchDovecotImap(clients=2 * n, users={f"u{i}": f"pw{i}" for i in range(n)},
                            idle_notify="1 days")
    relay = None
    hosts = []
    try:
        imap.start()
        for i in range(n):
            imap.deliver(f"u{i}")
        relay = LineRelay(imap.host, imap.port)
        hosts = [IdleHost("empty", "empty host: pop3.dll loaded, not started", 0),
                 IdleHost("imap", f"pop3.dll started, {n} IMAP accounts idling", n, relay, imap)]
        for h, start in zip(hosts, (False, True)):
            h.launch(start)
        idler = hosts[1]
        deadline = time.monotonic() + 120 + n / 2
        while idling_sessions(relay) < n or len(latest_counts(idler.host.records())) < n:
            if time.monotonic() > deadline or not idler.host.running():
                raise RuntimeError(f"{idling_sessions(relay)} of {n} accounts idling\n{idler.host.describe()}")
            time.sleep(0.2)
        time.sleep(5)  # the last answers are read
        before = [h.snapshot() for h in hosts]
        lines_before = sum(len(s["lines"]) for s in relay.sessions)
        began = time.monotonic()
        time.sleep(args.seconds)
        after = [h.snapshot() for h in hosts]
        elapsed = time.monotonic() - began
        lines_during = sum(len(s["lines"]) for s in relay.sessions) - lines_before
        seen = collections.Counter(re.sub(rb"^\S+ ", b"TAG ", line).decode(errors="replace")[:60] + f" ({side})"
                                   for s in relay.sessions for when, side, line in list(s["lines"])
                                   if began <= when <= began + elapsed)
        deliveries = delivery_rounds(idler.host, imap, relay, args.deliveries)
        for h in hosts:
            h.host.send("quit")
        for h in hosts:
            h.host.finish(timeout=60)
    finally:
        for h in hosts:
            h.host.cleanup()
            stop_prefix(h.prefix)
        if relay is not None:
            relay.stop()
        imap.cleanup()

    figures = idle_figures(hosts, before, after, elapsed)
    empty, idling = figures
    rows = [[h.label, f["workers"], f["worker"], f["all"], f"{f['cpu']:.3f}", f"{f['cpu'] - empty['cpu']:.3f}",
             f"{f['server']:.3f}"] for h, f in zip(hosts, figures)]
    print_table(f"Idling over {elapsed:.0f} s ({lines_during} lines on the wire meanwhile): wakeups, "
                "CPU seconds per hour",
                ["host", "plug-in threads", "their wakeups", "host process wakeups", "host CPU",
                 "host CPU beyond the empty host", "its wineserver's CPU"], rows)

    if seen:
        print_table("Lines on the wire while idling (c: from the plug-in, s: from the server)", ["line", "times"],
                    [[line, count] for line, count in seen.most_common(5)])
    shown = [d[0] for d in deliveries]
    exists = [d[1] for d in deliveries]
    dialogue = [d[2] for d in deliveries]
    rest = [d[0] - d[1] for d in deliveries]
    print_table(f"From a delivery to the entry's new count (ms), {len(deliveries)} deliveries, {n} accounts idling",
                ["step", "median", "spread"],
                [["delivery to the server's EXISTS (Dovecot)", f"{median(exists) * 1000:.1f}", spread(exists, 1000, 1)],
                 ["EXISTS to the plug-in's next IDLE (DONE, count, IDLE)", f"{median(dialogue) * 1000:.1f}",
                  spread(dialogue, 1000, 1)],
                 ["EXISTS to the count read from the transcript", f"{median(rest) * 1000:.1f}", spread(rest, 1000, 1)],
                 ["delivery to the count shown", f"{median(shown) * 1000:.1f}", spread(shown, 1000, 1)]])
    print_verdicts([
        (f"{n} IMAP accounts idling: wakeups", "no wakeup of the worker", f"{idling['worker']} in {elapsed:.0f} s",
         idling["worker"] <= WAKEUPS_TARGET),
        (f"{n} IMAP accounts idling: CPU", f"under {CPU_TARGET} CPU-s/h beyond the empty host",
         f"{idling['cpu'] - empty['cpu']:.3f} CPU-s/h (its wineserver "
         f"{idling['server'] - empty['server']:+.3f} against the empty host's)",
         idling["cpu"] - empty["cpu"] < CPU_TARGET),
        ("delivery to the entry's new count", f"median within {DELIVERY_TARGET:.0f} s",
         f"{median(shown) * 1000:.0f} ms (spread {spread(shown, 1000, 0)} ms)", median(shown) <= DELIVERY_TARGET),
    ])
    print("\n" + rerun_line(__file__, sys.argv[1:] if argv is None else argv))
    return 0


if __name__ == "__main__":
    sys.exit(main())
