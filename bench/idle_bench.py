#!/usr/bin/env python3
"""Idle cost: CPU time of the development host's process, scaled to an
hour, while the plug-ins have nothing to do but wait.

  python3 bench/idle_bench.py [--accounts 50] [--locations 20] [--minutes 3]

Four hosts run side by side over the same minutes, after each has finished
its first checks: the host with both plug-ins and nothing configured; pop3
with the accounts (checked once at start, then not due for an hour);
skyvane with the locations (whose 5-second period keeps them due); and
both plug-ins with the accounts and the locations together.
"""

import argparse
import os
import re
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "harness"))

from benchlib import (BenchDovecot, BenchNginx, DevHost, HostProcess, machine_lines, print_table,  # noqa: E402
                      rerun_line, weather_root, write_pop3_ini, write_skyvane_ini)

NOT_DUE_FOR = 3600  # seconds: the accounts are checked at start and then wait
MAIL_COUNT = re.compile(r"^acct\d+ \(1\)$")


def accounts_on(pop, n):
    return [{"address": f"u{i}@example.test", "username": f"u{i}", "password": f"pw{i}",
             "server": pop.host, "port": pop.port, "display": f"acct{i}", "interval": NOT_DUE_FOR}
            for i in range(n)]


def settled(records, accounts, locations):
    """Every account shows its count and every location its conditions."""
    mail = {r["entryId"] for r in records if r.get("what") == "listUpdateText"
            and MAIL_COUNT.match(r.get("text") or "")}
    weather = {r["entryId"] for r in records if r.get("what") == "listUpdateText"
               and "[" in (r.get("text") or "")}
    return len(mail) >= accounts and len(weather) >= locations


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--accounts", type=int, default=50)
    parser.add_argument("--locations", type=int, default=20)
    parser.add_argument("--minutes", type=float, default=3.0, help="measured minutes")
    args = parser.parse_args(argv)

    print("\n".join(machine_lines()))
    zipcodes = [f"{20000 + i:05d}" for i in range(args.locations)]
    root = weather_root(tempfile.mkdtemp(prefix="velmora-bench-idle-"), zipcodes)
    pop = BenchDovecot(clients=2 * args.accounts, users={f"u{i}": f"pw{i}" for i in range(args.accounts)})
    nginx = BenchNginx(root, clients=2 * args.locations)
    hosts = []
    try:
        pop.start()
        nginx.start()
        for i in range(args.accounts):
            pop.deliver(f"u{i}")
        cases = [
            ("both plug-ins, nothing configured", ("pop3.dll", "skyvane.dll"), 0, 0),
            (f"pop3, {args.accounts} accounts not due", ("pop3.dll",), args.accounts, 0),
            (f"skyvane, {args.locations} locations", ("skyvane.dll",), 0, args.locations),
            (f"both, {args.accounts} accounts and {args.locations} locations", ("pop3.dll", "skyvane.dll"),
             args.accounts, args.locations),
        ]
        for name, plugins, accounts, locations in cases:
            host = DevHost(list(plugins), script="-")
            if "pop3.dll" in plugins:
                write_pop3_ini(host.settings_dir, accounts_on(pop, accounts))
            if "skyvane.dll" in plugins:
                write_skyvane_ini(host.settings_dir, zipcodes[:locations], nginx.host)
            host.start()
            host.send("event start")
            hosts.append((name, host, accounts, locations))
        deadline = time.monotonic() + 120
        for name, host, accounts, locations in hosts:
            while not settled(host.records(), accounts, locations):
                if time.monotonic() > deadline or not host.running():
                    raise RuntimeError(f"{name}: the first checks did not finish\n{host.describe()}")
                time.sleep(0.2)
        time.sleep(5)  # the last exchanges close
        processes = [HostProcess(host) for _n, host, _a, _l in hosts]
        before = [p.cpu_seconds() for p in processes]
        began = time.monotonic()
        time.sleep(args.minutes * 60)
        elapsed = time.monotonic() - began
        used = [p.cpu_seconds() - b for p, b in zip(processes, before)]
        for _n, host, _a, _l in hosts:
            host.send("quit")
        for _n, host, _a, _l in hosts:
            host.finish(timeout=60)
    finally:
        for _n, host, _a, _l in hosts:
            host.cleanup()
        pop.cleanup()
        nginx.cleanup()
        shutil.rmtree(root, ignore_errors=True)

    baseline = used[0] / elapsed * 3600
    rows = []
    for (name, _h, _a, _l), cpu in zip(hosts, used):
        per_hour = cpu / elapsed * 3600
        rows.append([name, f"{cpu:.2f}", f"{per_hour:.1f}", f"{per_hour - baseline:.1f}"])
    print_table(f"Host process CPU over {elapsed / 60:.1f} minutes (clock ticks of 1/{os.sysconf('SC_CLK_TCK')} s)",
                ["host", "CPU s measured", "CPU s per hour", "per hour beyond the empty host"], rows)
    print("\n" + rerun_line(__file__, sys.argv[1:] if argv is None else argv))
    return 0


if __name__ == "__main__":
    sys.exit(main())
