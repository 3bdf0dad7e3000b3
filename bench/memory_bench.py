#!/usr/bin/env python3
"""Memory per record: the peak working set (VmHWM) of the development
host's process with many accounts or many locations, beyond the same
plug-in with none.

  python3 bench/memory_bench.py [--records 1000] [--plugin skyvane.dll]

The hosts run without a script, so they keep no transcript lines in memory
(only a script looks back at them; the file is still written and read from
disk), and send "start" themselves. Each host runs until every record has
been served once (every account shows its count, every location an answer
of the service in its entry) or --wait seconds have passed, and a few
seconds more; the table tells how many were served. The figure includes
what the host itself keeps per contact-list entry. Target: at most 2 KiB
per account and per location. Beside the peak, the working set at the
end (VmRSS, after the settling seconds) tells what stays per record
between checks from what only the exchanges in flight needed.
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

from benchlib import (BenchDovecot, BenchNginx, DevHost, HostProcess, machine_lines, mail_accounts,  # noqa: E402
                      print_table, print_verdicts, rerun_line, weather_root, write_bench_pop3_ini,
                      write_bench_skyvane_ini)

PLUGINS = ("pop3.dll", "skyvane.dll")
MAIL_COUNT = re.compile(r"^acct\d+ \(1\)$")
TARGET_KIB = 2.0


def served(records, plugin):
    if plugin == "pop3.dll":
        return len({r["entryId"] for r in records if r.get("what") == "listUpdateText"
                    and MAIL_COUNT.match(r.get("text") or "")})
    return len({r["entryId"] for r in records if r.get("what") == "listUpdateText"})


def started(records):
    """The plug-in has returned from "start" (the host writes a line with
    the result when the call returns)."""
    return any(r.get("what") == "plugin_main" and r.get("event") == "start" and "result" in r for r in records)


def peak_kib(plugin, records, pop, nginx, zipcodes, settle, wait):
    """VmHWM and VmRSS (KiB) of a host with `records` accounts or
    locations, and how many records were served."""
    # No script: the host sends "start" itself and keeps no transcript line.
    host = DevHost([plugin], script=None, seconds=int(wait + settle + 60))
    if plugin == "pop3.dll":
        write_bench_pop3_ini(host.settings_dir, mail_accounts(pop, records, 3600))
    else:
        write_bench_skyvane_ini(host.settings_dir, zipcodes[:records], nginx.host)
    with host:
        process = HostProcess(host)
        deadline = time.monotonic() + wait
        while not (started(host.records()) and served(host.records(), plugin) >= records) \
                and time.monotonic() < deadline:
            if not host.running():
                raise RuntimeError(f"{plugin}: the host ended\n{host.describe()}")
            time.sleep(0.2)
        time.sleep(settle)
        peak = process.status_kib("VmHWM")
        resident = process.status_kib("VmRSS")
        count = served(host.records(), plugin)
        # Without a script the host ends at Ctrl-C, which Wine hands it for
        # SIGINT: "stop" and "unload" as at any end. A host killed instead
        # leaves Wine's desktop process of the prefix waiting, and the next
        # Wine program there starts about 10 s late.
        os.kill(process.pid, signal.SIGINT)
        host.wait(timeout=60)
    return peak, resident, count


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--records", type=int, default=1000)
    parser.add_argument("--settle", type=float, default=6.0, help="seconds after every record was served")
    parser.add_argument("--wait", type=float, default=300.0, help="seconds to wait for every record to be served")
    parser.add_argument("--plugin", choices=PLUGINS, action="append",
                        help="measure only this plug-in (may be given twice; default both)")
    args = parser.parse_args(argv)
    n = args.records

    print("\n".join(machine_lines()))
    zipcodes = [f"{30000 + i:05d}" for i in range(n)]
    root = weather_root(tempfile.mkdtemp(prefix="velmora-bench-memory-"), zipcodes)
    pop = BenchDovecot(clients=n, users={f"u{i}": f"pw{i}" for i in range(n)})
    nginx = BenchNginx(root, clients=n)
    rows, figures = [], []
    try:
        pop.start()
        nginx.start()
        for i in range(n):
            pop.deliver(f"u{i}")
        for plugin in [p for p in PLUGINS if args.plugin is None or p in args.plugin]:
            empty, empty_resident, _ = peak_kib(plugin, 0, pop, nginx, zipcodes, args.settle, args.wait)
            full, full_resident, count = peak_kib(plugin, n, pop, nginx, zipcodes, args.settle, args.wait)
            per_record = (full - empty) / n
            figures.append((plugin, per_record, count))
            rows.append([plugin, f"{empty / 1024:.1f}", n, count, f"{full / 1024:.1f}", f"{per_record:.2f}",
                         f"{per_record / TARGET_KIB:.2f}", f"{(full_resident - empty_resident) / n:.2f}"])
    finally:
        pop.cleanup()
        nginx.cleanup()
        shutil.rmtree(root, ignore_errors=True)
    print_table("Peak working set (VmHWM) of the host process, keeping no transcript lines",
                ["plug-in", "none (MiB)", "records", "served", "with them (MiB)", "KiB per record",
                 f"ratio to {TARGET_KIB:.0f} KiB", "KiB per record at the end (VmRSS)"], rows)
    print_verdicts([(f"memory, {'accounts' if plugin == 'pop3.dll' else 'locations'} ({plugin})",
                     f"at most {TARGET_KIB:.0f} KiB per record",
                     f"{per_record:.2f} KiB per record ({count} of {n} served)", per_record <= TARGET_KIB and count == n)
                    for plugin, per_record, count in figures])
    print("\n" + rerun_line(__file__, sys.argv[1:] if argv is None else argv))
    return 0


if __name__ == "__main__":
    sys.exit(main())
