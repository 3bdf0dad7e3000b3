#!/usr/bin/env python3
"""Hostile servers: what one misbehaving server costs the others.

  python3 bench/hostile_bench.py [--seconds 30] [--runs 3]

Weather: five locations served by nginx, alone and beside one location
whose server misbehaves in each way of bench/soak_servers.py; the refresh
period the five really get (the 5 seconds asked, and the exchange limit of
10 seconds as the bound a hostile server may cost).

Mail: one account on Dovecot checked from its menu ("Check for mail now!"),
alone and beside one account whose server misbehaves; milliseconds from
the menu choice to the new count shown.
"""

import argparse
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "harness"))

from benchlib import (Account, BenchNginx, DevHost, machine_lines, mail_accounts, median, percentile,  # noqa: E402
                      print_table, print_verdicts, rerun_line, shown_counts, wait_until, weather_root,
                      write_bench_pop3_ini, write_bench_skyvane_ini)
from mail_bench import check_now_seconds  # noqa: E402
from peers import Dovecot, free_loopback_address  # noqa: E402
from soak_servers import POP3_BEHAVIOURS, WEATHER_FAULTS, WeatherFront, pop3_server  # noqa: E402

GOOD_ZIPCODES = [f"{10000 + i}" for i in range(5)]
HOSTILE_ZIPCODE = "90000"
WEATHER_PERIOD, WEATHER_LIMIT = 5.0, 10.0   # seconds asked between updates; the exchange limit
MAIL_INTERVAL, MAIL_LIMIT = 60.0, 30.0      # the hostile account's interval (the floor); the mail stall limit
WEATHER_GRAIN = 0.25                        # seconds: a pass over the list and the whole-second due rule
QUIET_KINDS = ("silent", "slow")            # the servers that must cost the others nothing
MAIL_GRAIN = 0.002                          # seconds: the transcript's whole milliseconds, both ends


def waits(times, ended):
    """The gaps between a hostile server's calls, and the one from its last
    call to the end of the run (a server still held at the end counts)."""
    return [b - a for a, b in zip(times, times[1:])] + ([ended - times[-1]] if times else [])


def weather_periods(nginx, fault, seconds):
    """Refresh periods of the good locations with one `fault` beside them."""
    faults = {HOSTILE_ZIPCODE: fault} if fault else {}
    front = WeatherFront(free_loopback_address(80), nginx, faults)
    try:
        host = DevHost(["skyvane.dll"], script="-")
        write_bench_skyvane_ini(host.settings_dir, GOOD_ZIPCODES + list(faults), front.host)
        with host:
            host.send("event start")
            time.sleep(seconds)
            ended = time.monotonic()
            host.send("quit")
            host.finish(timeout=60)
    finally:
        front.stop()
    periods = []
    for zipcode in GOOD_ZIPCODES:
        times = front.request_times(zipcode)[1:]  # from the first current-conditions request on
        periods += [b - a for a, b in zip(times, times[1:])]
    return periods, waits(front.request_times(HOSTILE_ZIPCODE), ended)


def mail_check_now(pop, kind, runs):
    """Check-now latencies (s) of a good account beside one `kind` server."""
    server = pop3_server(kind) if kind else None
    try:
        accounts = mail_accounts(pop, 1, 3600)
        if server is not None:
            accounts.append(Account("bad@example.test", username="user", password="secret",
                                    server=server.host, port=server.port, display="acct1", attempt=int(MAIL_INTERVAL)))
        host = DevHost(["pop3.dll"], script="-")
        write_bench_pop3_ini(host.settings_dir, accounts)
        samples = []
        with host:
            host.send("event start")
            def added(records):
                return [r["result"] for r in records
                        if r.get("what") == "listAddEntry" and r.get("text") == "acct0 (0)" and "result" in r]

            wait_until(host, added, 60, "the entry of acct0")
            entry = added(host.records())[0]
            wait_until(host, lambda rs: shown_counts(rs).get(entry, (0, 0))[1] >= 1, 60, "the first count")
            count = shown_counts(host.records())[entry][1]
            time.sleep(2)  # the hostile account is in its dialogue by now
            samples += check_now_seconds(host, pop, entry, count, runs, 60)
            ended = time.monotonic()
            host.send("quit")
            host.finish(timeout=60)
        return samples, waits(server.connect_times if server is not None else [], ended)
    finally:
        if server is not None:
            server.stop()


def hostile_verdicts(weather, mail):
    """"No wait longer than the time limit": a hostile server is given up
    within its limit, so it is asked again within its period plus the limit
    (plus a second of slack for the pass). "Adds nothing": beside a silent or
    slow server, the good locations' 95th percentile stays within
    WEATHER_GRAIN of the run without one, and the good account's check
    within 1.10 times its median alone plus the transcript's MAIL_GRAIN.
    `weather` and `mail` map each kind (None: no hostile server) to (the
    good ones' figure, the longest gap between the hostile one's calls)."""
    rows = []
    plans = (("weather", weather, WEATHER_PERIOD + WEATHER_LIMIT + 1, "asked again",
              lambda alone: alone + WEATHER_GRAIN, lambda v: f"p95 {v:.2f} s"),
             ("POP3", mail, MAIL_INTERVAL + MAIL_LIMIT + 1, "connected again",
              lambda alone: alone * 1.10 + MAIL_GRAIN, lambda v: f"{v * 1000:.0f} ms"))
    for what, figures, limit, again, bound_of, shown in plans:
        hostile = {k: v for k, v in figures.items() if k is not None and v[1] > 0}
        if hostile:
            kind, (_figure, gap) = max(hostile.items(), key=lambda kv: kv[1][1])
            rows.append((f"hostile {what} servers: no wait beyond the limit", f"{again} within {limit:.0f} s",
                         f"longest {gap:.1f} s ({kind})", gap <= limit))
        quiet = {k: v for k, v in figures.items() if k in QUIET_KINDS}
        if quiet and None in figures:
            alone, bound = figures[None][0], bound_of(figures[None][0])
            kind, (worst, _gap) = max(quiet.items(), key=lambda kv: kv[1][0])
            rows.append((f"a silent or slow {what} server adds nothing to the others",
                         f"within {shown(bound)} ({shown(alone)} alone)", f"worst {shown(worst)} ({kind})",
                         worst <= bound))
    return rows


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--seconds", type=float, default=30.0, help="weather run per fault")
    parser.add_argument("--runs", type=int, default=3, help="mail checks per fault")
    parser.add_argument("--faults", default=None,
                        help="comma-separated kinds of hostile server to try (default: every kind)")
    args = parser.parse_args(argv)
    chosen = None if args.faults is None else set(args.faults.split(","))

    def kinds(all_kinds):
        return [None] + [k for k in all_kinds if chosen is None or k in chosen]

    print("\n".join(machine_lines()))

    root = weather_root(tempfile.mkdtemp(prefix="velmora-bench-hostile-"), GOOD_ZIPCODES)
    nginx = BenchNginx(root)
    nginx.start()
    rows, weather = [], {}
    try:
        for fault in kinds(WEATHER_FAULTS):
            periods, gaps = weather_periods(nginx, fault, args.seconds)
            weather[fault] = (percentile(periods, 0.95), max(gaps, default=0.0))
            rows.append([fault or "(none)", len(periods), f"{median(periods):.2f}",
                         f"{percentile(periods, 0.95):.2f}", f"{max(periods, default=float('nan')):.2f}",
                         f"{max(gaps):.2f}" if gaps else "-"])
    finally:
        nginx.cleanup()
        shutil.rmtree(root, ignore_errors=True)
    print_table("Weather: refresh period (s) of 5 good locations beside one hostile one (asked 5, limit 10)",
                ["hostile server", "periods", "median", "95th percentile", "longest",
                 "longest wait for the hostile one's next request"], rows)

    pop = Dovecot(users={"u0": "pw0"})
    pop.start()
    rows, mail = [], {}
    try:
        pop.deliver("u0")
        for kind in kinds(POP3_BEHAVIOURS):
            samples, gaps = mail_check_now(pop, kind, args.runs)
            mail[kind] = (median(samples), max(gaps, default=0.0))
            rows.append([kind or "(none)", len(samples), f"{median(samples) * 1000:.0f}",
                         f"{max(samples) * 1000:.0f}", f"{max(gaps):.1f}" if gaps else "-"])
    finally:
        pop.cleanup()
    print_table("Mail: check now of a good account beside one hostile one (ms)",
                ["hostile server", "checks", "median", "longest", "longest wait for the hostile one's next connect (s)"],
                rows)
    print_verdicts(hostile_verdicts(weather, mail))
    print("\n" + rerun_line(__file__, sys.argv[1:] if argv is None else argv))
    return 0


if __name__ == "__main__":
    sys.exit(main())
