#!/usr/bin/env python3
"""Many records: how "start" and the settings loading grow with the number
of accounts (and locations), and how time and memory per record hold at
scale.

  python3 bench/scale_bench.py [--start-sizes 500,1000,4000,20000] [--start-plugins pop3.dll,skyvane.dll]
                               [--rounds 3] [--start-timeout 120]
                               [--accounts 5000] [--locations 2000] [--base 500]
                               [--part start|scale|both]

Start: a development host with N accounts (pop3.ini written by the harness,
every account on a port where nothing listens and checked hourly, so that
the checks the worker makes meanwhile stay cheap) or N locations
(skyvane.ini, the service where nothing listens). From the host's
transcript, on the host's thread: "start" from its call to its return, and
the settings loading from the call to "prefsInitialize", which the frame
calls right after the loader (the two steps before it, the bitmaps and the
list's mutex, take well under a millisecond). Target: "start" with 20,000
accounts within 2 s; loading linear in the records (the time per record the
same at every size).

Scale: N accounts all due at once against one Dovecot (users in its
passwd-file, one message each), and N locations against nginx, each beside
the same plug-in with the --base number of records, as the mail and memory
benchmarks measure them: the seconds from "start" until every entry shows
its count (or its first conditions), and the peak working set (VmHWM) of
the host's process beyond the same plug-in with no records, from a host
that keeps no transcript lines (no script). Target: time and memory per
record at scale no worse than at the base size.
"""

import argparse
import os
import re
import shutil
import signal
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "harness"))

from benchlib import (Account, BenchDovecot, BenchNginx, DevHost, HostProcess, host_line,  # noqa: E402
                      machine_lines, mail_accounts, median, print_table, print_verdicts, rerun_line, spread,
                      weather_root, write_bench_pop3_ini, write_bench_skyvane_ini)

START_TARGET_MS = 2000
NOWHERE_PORT = 9  # discard: nothing listens on loopback here, a connect is refused at once
MAIL_COUNT = re.compile(r"^acct\d+ \(1\)$")
# Per record at scale against the base size: no worse, within the run's own
# spread (the base runs measure the same thing a few seconds earlier).
SCALE_SLACK = 1.10


# ---- Start ----

def start_records(plugin, n):
    """A host whose settings file holds n records nobody answers for."""
    host = DevHost([plugin], script=None, seconds=900)
    if plugin == "pop3.dll":
        accounts = [Account(f"u{i}@example.test", username=f"u{i}", password=f"pw{i}", server="127.0.0.1",
                            port=NOWHERE_PORT, attempt=3600, display=f"acct{i}") for i in range(n)]
        write_bench_pop3_ini(host.settings_dir, accounts)
    else:
        # Nothing listens on port 80 of loopback here either.
        write_bench_skyvane_ini(host.settings_dir, [f"{i:05d}" for i in range(n)], "127.0.0.1")
    return host


def start_times(plugin, n, timeout):
    """(ms of "start", ms of the loading) of one host on the host's thread;
    None for "start" when it had not returned within `timeout` seconds."""
    host = start_records(plugin, n)
    with host:
        process = HostProcess(host)
        deadline = time.monotonic() + timeout
        while True:
            records = host.records()
            called = host_line(records, "plugin_main", event="start")
            returned = next((r for r in records if r.get("what") == "plugin_main" and r.get("event") == "start"
                             and "result" in r), None)
            if returned is not None or time.monotonic() > deadline:
                break
            if not host.running():
                raise RuntimeError(f"{plugin} with {n}: the host ended\n{host.describe()}")
            time.sleep(0.1)
        loaded = host_line(records, "prefsInitialize")
        # Ctrl-C: "stop" and "unload" as at any end (see memory_bench); a
        # host still inside "start" is ended with the run's folder.
        if returned is not None:
            os.kill(process.pid, signal.SIGINT)
            host.wait(timeout=max(60, timeout))
    start_ms = returned["t"] - called["t"] if returned is not None else None
    return start_ms, loaded["t"] - called["t"]


def start_part(plugins, sizes, rounds, timeout):
    rows, figures = [], {}
    for plugin in plugins:
        for n in sizes:
            starts, loads, unfinished = [], [], 0
            for _ in range(rounds):
                start_ms, load_ms = start_times(plugin, n, timeout)
                loads.append(load_ms)
                if start_ms is None:
                    unfinished += 1
                else:
                    starts.append(start_ms)
            start_ms = median(starts) if not unfinished else float("inf")
            figures[(plugin, n)] = (start_ms, median(loads))
            start_cells = ([f"{start_ms:.0f}", spread(starts, digits=0), f"{1000 * start_ms / n:.1f}"]
                           if not unfinished else [f"not returned in {timeout:.0f} s ({unfinished} of {rounds})", "-", "-"])
            rows.append([plugin, n, f"{median(loads):.0f}", spread(loads, digits=0),
                         f"{1000 * median(loads) / n:.1f}", *start_cells])
    print_table(f'"start" on the host\'s thread, from the transcript (median of {rounds})',
                ["plug-in", "records", "loading (ms)", "spread", "loading µs/record", "start (ms)", "spread",
                 "start µs/record"], rows)
    return figures


# ---- Scale ----

class ScaleDovecot(BenchDovecot):
    """Dovecot for thousands of clients: login processes that each serve
    many clients (service_count 0) and at most 1,024 mail processes at once
    (beyond its limit Dovecot drops a login: 256 dropped a few of 5,000
    here), so that its own memory does not grow with every client queued."""

    def configure(self):
        super().configure()
        with open(self.config_path, "a", encoding="utf-8") as f:
            f.write("service pop3-login {\n  service_count = 0\n  process_min_avail = 4\n"
                    f"  client_limit = {self.clients + 100}\n}}\n"
                    "service pop3 {\n  process_limit = 1024\n}\n")


def served(records, plugin):
    """Entry id -> transcript time (ms) of its first count (or conditions)."""
    first = {}
    for r in records:
        if r.get("what") != "listUpdateText" or r.get("entryId") is None:
            continue
        if plugin == "pop3.dll" and not MAIL_COUNT.match(r.get("text") or ""):
            continue
        first.setdefault(r["entryId"], r["t"])
    return first


def scale_run(plugin, n, pop, nginx, zipcodes, settle, wait):
    """(seconds from "start" until every record was served, or None; peak
    KiB; records served) of one host with n records."""
    host = DevHost([plugin], script=None, seconds=int(wait + settle + 120))
    if plugin == "pop3.dll":
        write_bench_pop3_ini(host.settings_dir, mail_accounts(pop, n, 3600))
    else:
        write_bench_skyvane_ini(host.settings_dir, zipcodes[:n], nginx.host)
    with host:
        process = HostProcess(host)
        deadline = time.monotonic() + wait
        while time.monotonic() < deadline:
            records = host.records()
            if host_line(records, "plugin_main", event="start") and len(served(records, plugin)) >= n:
                break
            if not host.running():
                raise RuntimeError(f"{plugin}: the host ended\n{host.describe()}")
            time.sleep(0.2)
        time.sleep(settle)
        peak = process.status_kib("VmHWM")
        records = host.records()
        os.kill(process.pid, signal.SIGINT)
        host.wait(timeout=120)
    times = served(records, plugin)
    called = host_line(records, "plugin_main", event="start")
    seconds = (max(times.values()) - called["t"]) / 1000 if n and len(times) >= n else None
    return seconds, peak, len(times)


def times_text(figure, base):
    """The figure at scale as a multiple of the base size's; a base that
    came out zero (a small base under load: no growth of the peak working
    set, or no time) gives no ratio."""
    if base == 0:
        return "not measurable: the base figure is 0"
    return f"{figure / base:.2f} times"


def scale_part(accounts, locations, base, settle, wait):
    largest = max(accounts, locations)
    zipcodes = [f"{30000 + i:05d}" for i in range(largest)]
    root = weather_root(tempfile.mkdtemp(prefix="velmora-bench-scale-"), zipcodes)
    pop = ScaleDovecot(clients=accounts, users={f"u{i}": f"pw{i}" for i in range(accounts)})
    nginx = BenchNginx(root, clients=locations)
    rows, verdicts = [], []
    try:
        pop.start()
        nginx.start()
        for i in range(accounts):
            pop.deliver(f"u{i}")
        for plugin, n in (("pop3.dll", accounts), ("skyvane.dll", locations)):
            _, empty, _ = scale_run(plugin, 0, pop, nginx, zipcodes, settle, wait)
            figures = {}
            for size in (base, n):
                seconds, peak, count = scale_run(plugin, size, pop, nginx, zipcodes, settle, wait)
                per_kib = (peak - empty) / size
                per_ms = 1000 * seconds / size if seconds is not None else float("nan")
                figures[size] = (per_ms, per_kib, count)
                rows.append([plugin, size, count, f"{seconds:.2f}" if seconds is not None else "-",
                             f"{per_ms:.2f}", f"{empty / 1024:.1f}", f"{peak / 1024:.1f}", f"{per_kib:.2f}"])
            (base_ms, base_kib, _), (big_ms, big_kib, big_count) = figures[base], figures[n]
            what = "accounts all due" if plugin == "pop3.dll" else "locations"
            verdicts.append((f"scale, {n} {what}: time per record", f"no worse than at {base}",
                             f"{big_ms:.2f} ms against {base_ms:.2f} ({times_text(big_ms, base_ms)})",
                             big_count == n and big_ms <= SCALE_SLACK * base_ms))
            verdicts.append((f"scale, {n} {what}: memory per record", f"no worse than at {base}",
                             f"{big_kib:.2f} KiB against {base_kib:.2f} ({times_text(big_kib, base_kib)})",
                             big_count == n and big_kib <= SCALE_SLACK * base_kib))
    finally:
        pop.cleanup()
        nginx.cleanup()
        shutil.rmtree(root, ignore_errors=True)
    print_table("All due at once: until every record is served, and the peak working set beyond no records",
                ["plug-in", "records", "served", "seconds", "ms per record", "none (MiB)", "with them (MiB)",
                 "KiB per record"], rows)
    return verdicts


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--part", choices=("start", "scale", "both"), default="both")
    parser.add_argument("--start-sizes", default="500,1000,4000,20000")
    parser.add_argument("--start-plugins", default="pop3.dll,skyvane.dll")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--start-timeout", type=float, default=120.0, help="seconds one \"start\" may take")
    parser.add_argument("--accounts", type=int, default=5000)
    parser.add_argument("--locations", type=int, default=2000)
    parser.add_argument("--base", type=int, default=500)
    parser.add_argument("--settle", type=float, default=6.0, help="seconds after every record was served")
    parser.add_argument("--wait", type=float, default=600.0, help="seconds to wait for every record to be served")
    args = parser.parse_args(argv)

    print("\n".join(machine_lines()))
    verdicts = []
    if args.part in ("start", "both"):
        sizes = [int(s) for s in args.start_sizes.split(",")]
        plugins = args.start_plugins.split(",")
        figures = start_part(plugins, sizes, args.rounds, args.start_timeout)
        largest = max(sizes)
        if "pop3.dll" in plugins:
            start_ms, _ = figures[("pop3.dll", largest)]
            verdicts.append((f'"start" with {largest} accounts', f"within {START_TARGET_MS} ms",
                             f"{start_ms:.0f} ms" if start_ms != float("inf") else "did not return",
                             start_ms <= START_TARGET_MS))
        for plugin in plugins:
            per = [1000 * figures[(plugin, n)][1] / n for n in sizes]
            # Linear: the time per record at the largest size no more than
            # at the smallest, give or take the transcript's whole
            # milliseconds at the smallest size.
            grain = 1000 / min(sizes)
            verdicts.append((f"loading linear ({plugin})", "µs per record flat from smallest to largest",
                             " / ".join(f"{p:.1f}" for p in per) + " µs", per[-1] <= SCALE_SLACK * per[0] + grain))
    if args.part in ("scale", "both"):
        verdicts += scale_part(args.accounts, args.locations, args.base, args.settle, args.wait)
    print_verdicts(verdicts)
    print("\n" + rerun_line(__file__, sys.argv[1:] if argv is None else argv))
    return 0


if __name__ == "__main__":
    sys.exit(main())
