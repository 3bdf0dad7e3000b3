#!/usr/bin/env python3
"""Weather refresh: skyvane.dll in the development host watching many
locations served by nginx.

  python3 bench/weather_bench.py [--locations 100] [--seconds 60]

Once every entry shows conditions, the run measures for --seconds: the
period each location really gets between two updates of its entry text
(the transcript's listUpdateText times per entry) against the 5 seconds
asked, and the CPU time the host process used, with the part of it that the
threads the plug-in started (its worker) used, read from each thread's
scheduler statistics (/proc/PID/task/TID/schedstat, nanoseconds). Targets:
a 95th percentile under 5.2 s and at most 1.0 ms of the host's CPU per
update; the worker's own CPU per update is shown beside it.
"""

import argparse
import os
import sys
import tempfile
import time
import shutil

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "harness"))

from benchlib import (BenchNginx, DevHost, HostProcess, entry_times, machine_lines, median,  # noqa: E402
                      percentile, print_table, print_verdicts, rerun_line, weather_root, write_bench_skyvane_ini)

ASKED_PERIOD = 5.0
P95_TARGET = 5.2        # seconds
CPU_PER_UPDATE_TARGET = 1.0  # milliseconds


def zipcodes_for(n):
    return [f"{10000 + i:05d}" for i in range(n)]


def conditions_shown(records):
    """Entry ids whose text shows current conditions ("City, ST [t/f]")."""
    return {r["entryId"] for r in records
            if r.get("what") == "listUpdateText" and "[" in (r.get("text") or "")}


def thread_cpu_seconds(pid):
    """tid -> CPU seconds of every thread of `pid` so far."""
    seconds = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                seconds[int(tid)] = int(f.read().split()[0]) / 1e9
        except (OSError, ValueError, IndexError):
            continue
    return seconds


def measure(n, seconds, out=None):
    """Runs one host with n locations; returns the figures as a dict."""
    zipcodes = zipcodes_for(n)
    root = weather_root(tempfile.mkdtemp(prefix="velmora-bench-weather-"), zipcodes)
    os.chmod(root, 0o755)
    nginx = BenchNginx(root, clients=n)
    nginx.start()
    try:
        host = DevHost(["skyvane.dll"], script="-")
        write_bench_skyvane_ini(host.settings_dir, zipcodes, nginx.host)
        with host:
            process = HostProcess(host)
            host.run("wait 500")  # loaded: the threads so far are the host's
            host_threads = set(thread_cpu_seconds(process.pid))
            host.send("event start")
            deadline = time.monotonic() + 60 + n * 0.5
            while len(conditions_shown(host.records())) < n:
                if time.monotonic() > deadline or not host.running():
                    raise RuntimeError(f"only {len(conditions_shown(host.records()))} of {n} locations "
                                       f"showed conditions\n{host.describe()}")
                time.sleep(0.1)
            began_t = host.records()[-1]["t"]
            cpu_before = process.cpu_seconds()
            threads_before = thread_cpu_seconds(process.pid)
            began = time.monotonic()
            time.sleep(seconds)
            cpu_used = process.cpu_seconds() - cpu_before
            threads_after = thread_cpu_seconds(process.pid)
            worker_cpu = sum(t - threads_before.get(tid, 0.0) for tid, t in threads_after.items()
                             if tid not in host_threads)
            elapsed = time.monotonic() - began
            records = host.records()
            ended_t = began_t + elapsed * 1000
            host.send("quit")
            host.finish(timeout=60)
    finally:
        nginx.cleanup()
        shutil.rmtree(root, ignore_errors=True)
    periods = []
    updates = 0
    for times in entry_times(records).values():
        window = [t for t in times if began_t <= t <= ended_t]
        updates += len(window)
        periods += [(b - a) / 1000.0 for a, b in zip(window, window[1:])]
    return {
        "n": n, "window": elapsed, "periods": periods, "updates": updates, "cpu": cpu_used, "worker": worker_cpu,
    }


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--locations", type=int, default=100)
    parser.add_argument("--seconds", type=float, default=60.0, help="measured time after warm-up")
    args = parser.parse_args(argv)

    print("\n".join(machine_lines()))
    r = measure(args.locations, args.seconds)
    periods = r["periods"]
    med, p95 = median(periods), percentile(periods, 0.95)
    print_table(f"{r['n']} locations against nginx, {r['window']:.0f} s measured",
                ["figure", "value", "asked", "ratio"],
                [["refresh period, median (s)", f"{med:.2f}", f"{ASKED_PERIOD:.1f}", f"{med / ASKED_PERIOD:.2f}"],
                 ["refresh period, 95th percentile (s)", f"{p95:.2f}", f"{ASKED_PERIOD:.1f}",
                  f"{p95 / ASKED_PERIOD:.2f}"],
                 ["refresh period, shortest / longest (s)", f"{min(periods, default=float('nan')):.2f} / {max(periods, default=float('nan')):.2f}", "", ""],
                 ["periods measured", len(periods), "", ""],
                 ["updates per second", f"{r['updates'] / r['window']:.1f}",
                  f"{r['n'] / ASKED_PERIOD:.1f}", f"{r['updates'] / r['window'] / (r['n'] / ASKED_PERIOD):.2f}"],
                 ["host CPU (s per minute)", f"{r['cpu'] / r['window'] * 60:.2f}", "", ""],
                 ["host CPU per update (ms)", f"{r['cpu'] / max(1, r['updates']) * 1000:.2f}", "", ""],
                 ["  of it the worker thread's own (ms)", f"{r['worker'] / max(1, r['updates']) * 1000:.2f}", "", ""],
                 ["  of it the host's other threads (ms)",
                  f"{(r['cpu'] - r['worker']) / max(1, r['updates']) * 1000:.2f}", "", ""]])
    cpu_per_update = r["cpu"] / max(1, r["updates"]) * 1000
    worker_per_update = r["worker"] / max(1, r["updates"]) * 1000
    print_verdicts([
        (f"{r['n']} weather locations: refresh period", f"95th percentile under {P95_TARGET} s",
         f"{p95:.2f} s (median {med:.2f} s, {len(periods)} periods)", p95 < P95_TARGET),
        (f"{r['n']} weather locations: host CPU", f"at most {CPU_PER_UPDATE_TARGET:.1f} ms per update",
         f"{cpu_per_update:.2f} ms per update (the worker's own {worker_per_update:.2f} ms)",
         cpu_per_update <= CPU_PER_UPDATE_TARGET),
    ])
    print("\n" + rerun_line(__file__, sys.argv[1:] if argv is None else argv))
    return 0


if __name__ == "__main__":
    sys.exit(main())
