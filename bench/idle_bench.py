#!/usr/bin/env python3
"""Idle cost: what pop3.dll costs while it has nothing to do but wait.

  python3 bench/idle_bench.py [--accounts 50] [--seconds 120]

Three development hosts run side by side over the same seconds, each in a
Wine prefix of its own (build/wineprefix-idle-*), so that each has its own
wineserver and nothing else's work reaches it:

- the empty host: pop3.dll loaded, never started;
- pop3.dll started with no account;
- pop3.dll started with the accounts, each checked once at "start" and
  then not due for an hour.

Measured after every first check has shown its count: the voluntary context
switches (wakeups) of the threads the plug-in started (its worker; read from
/proc/PID/task/TID/status), those of the whole host process, and the CPU
time of the host process and of its wineserver, read from their CPU clocks
(nanoseconds). Targets: at most 2 wakeups of the worker in 120 s, and under
0.1 CPU-second per hour beyond the empty host.
"""

import argparse
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "harness"))

from benchlib import (SOURCE, BenchDovecot, DevHost, HostProcess, machine_lines, mail_accounts,  # noqa: E402
                      print_table, print_verdicts, process_cpu_seconds, rerun_line, thread_wakeups,
                      write_bench_pop3_ini)

NOT_DUE_FOR = 3600  # seconds: the accounts are checked at start and then wait
MAIL_COUNT = re.compile(r"^acct\d+ \(1\)$")
WAKEUPS_TARGET = 2          # per 120 s
CPU_TARGET = 0.1            # CPU seconds per hour beyond the empty host
WINE_RUN = os.path.join(SOURCE, "tools", "wine-run")


def prefix_for(name):
    return os.path.join(SOURCE, "build", f"wineprefix-idle-{name}")


def in_prefix(prefix):
    return dict(os.environ, VELMORA_WINEPREFIX=prefix)


def start_prefix(prefix):
    """The prefix's wineserver and Wine's background processes, started by a
    first program whose standard handles hold nothing (see recipes)."""
    subprocess.run([WINE_RUN, "cmd.exe", "/c", "exit"], env=in_prefix(prefix), timeout=300,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)


def stop_prefix(prefix):
    """Stops the prefix's own wineserver (and with it its background processes)."""
    subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=prefix), timeout=60,
                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)


def wineserver_of(prefix):
    """The pid of the wineserver serving `prefix` (it works in a folder named
    after the prefix's device and inode)."""
    info = os.stat(prefix)
    tag = f"server-{info.st_dev:x}-{info.st_ino:x}"
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/comm") as f:
                if not f.read().strip().startswith("wineserver"):
                    continue
            if os.readlink(f"/proc/{entry}/cwd").endswith("/" + tag):
                return int(entry)
        except OSError:
            continue
    raise RuntimeError(f"no wineserver serves {prefix}")


class IdleHost:
    def __init__(self, name, label, accounts, start, pop):
        self.label = label
        self.accounts = accounts
        self.started = start
        self.prefix = prefix_for(name)
        self.host = DevHost(["pop3.dll"], script="-", env={"VELMORA_WINEPREFIX": self.prefix})
        write_bench_pop3_ini(self.host.settings_dir, mail_accounts(pop, accounts, NOT_DUE_FOR))

    def launch(self):
        start_prefix(self.prefix)
        self.host.start()
        self.process = HostProcess(self.host)
        self.host.run("wait 500")  # load and the tables are done
        self.host_threads = set(thread_wakeups(self.process.pid))
        if self.started:
            self.host.send("event start")

    def settled(self):
        shown = {r["entryId"] for r in self.host.records() if r.get("what") == "listUpdateText"
                 and MAIL_COUNT.match(r.get("text") or "")}
        return len(shown) >= self.accounts

    def snapshot(self):
        return {"cpu": process_cpu_seconds(self.process.pid), "server": process_cpu_seconds(wineserver_of(self.prefix)),
                "threads": thread_wakeups(self.process.pid)}


def idle_figures(hosts, before, after, elapsed):
    """Per host, between its two snapshots: CPU seconds per hour of the host
    process and of its wineserver, the wakeups of the threads the plug-in
    started (those not there before "start") and of every thread, and how
    many threads the plug-in started."""
    per_hour = 3600 / elapsed
    figures = []
    for h, b, a in zip(hosts, before, after):
        worker = sum(a["threads"][t] - b["threads"].get(t, 0) for t in a["threads"] if t not in h.host_threads)
        everything = sum(a["threads"][t] - b["threads"].get(t, 0) for t in a["threads"])
        figures.append({"cpu": (a["cpu"] - b["cpu"]) * per_hour, "server": (a["server"] - b["server"]) * per_hour,
                        "worker": worker, "all": everything,
                        "workers": len([t for t in a["threads"] if t not in h.host_threads])})
    return figures


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--accounts", type=int, default=50)
    parser.add_argument("--seconds", type=float, default=120.0, help="measured seconds (default 120)")
    args = parser.parse_args(argv)

    print("\n".join(machine_lines()))
    pop = BenchDovecot(clients=2 * args.accounts, users={f"u{i}": f"pw{i}" for i in range(args.accounts)})
    hosts = []
    try:
        pop.start()
        for i in range(args.accounts):
            pop.deliver(f"u{i}")
        hosts = [IdleHost("empty", "empty host: pop3.dll loaded, not started", 0, False, pop),
                 IdleHost("none", "pop3.dll started, no account", 0, True, pop),
                 IdleHost("mail", f"pop3.dll started, {args.accounts} accounts not due", args.accounts, True, pop)]
        for h in hosts:
            h.launch()
        deadline = time.monotonic() + 120
        for h in hosts:
            while not h.settled():
                if time.monotonic() > deadline or not h.host.running():
                    raise RuntimeError(f"{h.label}: the first checks did not finish\n{h.host.describe()}")
                time.sleep(0.2)
        time.sleep(5)  # the last exchanges close
        before = [h.snapshot() for h in hosts]
        began = time.monotonic()
        time.sleep(args.seconds)
        after = [h.snapshot() for h in hosts]
        elapsed = time.monotonic() - began
        for h in hosts:
            h.host.send("quit")
        for h in hosts:
            h.host.finish(timeout=60)
    finally:
        for h in hosts:
            h.host.cleanup()
            stop_prefix(h.prefix)
        pop.cleanup()

    figures = idle_figures(hosts, before, after, elapsed)
    empty = figures[0]
    scale = 120 / elapsed
    rows = []
    for h, f in zip(hosts, figures):
        rows.append([h.label, f["workers"], f"{f['worker'] * scale:.1f}", f"{f['all'] * scale:.1f}",
                     f"{f['cpu']:.3f}", f"{f['cpu'] - empty['cpu']:.3f}", f"{f['server']:.3f}"])
    print_table(f"Idle over {elapsed:.0f} s: wakeups per 120 s, CPU seconds per hour",
                ["host", "plug-in threads", "their wakeups", "host process wakeups", "host CPU",
                 "host CPU beyond the empty host", "its wineserver's CPU"], rows)
    mail = figures[2]
    print_verdicts([
        (f"idle, {args.accounts} accounts not due: wakeups", f"at most {WAKEUPS_TARGET} of the worker in 120 s",
         f"{mail['worker'] * scale:.1f} in 120 s", mail["worker"] * scale <= WAKEUPS_TARGET),
        (f"idle, {args.accounts} accounts not due: CPU", f"under {CPU_TARGET} CPU-s/h beyond the empty host",
         f"{mail['cpu'] - empty['cpu']:.3f} CPU-s/h (its wineserver {mail['server'] - empty['server']:+.3f} against the empty host's)",
         mail["cpu"] - empty["cpu"] < CPU_TARGET),
    ])
    print("\n" + rerun_line(__file__, sys.argv[1:] if argv is None else argv))
    return 0


if __name__ == "__main__":
    sys.exit(main())
