"""Soak: both plug-ins in one development host, 20 accounts and 20 locations
against Dovecot, nginx and misbehaving servers (silent, slow, closing,
endless, oversized), for VELMORA_SOAK_SECONDS (60 by default; 600 for the
long run of docs/performance.md).

It holds when the host neither crashes nor hangs: every account and every
location keeps being served within its interval plus its time limit (mail
that arrives is shown in time, every misbehaving server keeps being
called), and the host's open handles and private memory stay flat after
the warm-up.
"""

import os
import re
import shutil
import tempfile
import time
import unittest

from benchlib import (Account, BenchNginx, start_weather_service, HostProcess, mail_accounts, transcript_kept_kib,
                      weather_root, write_bench_pop3_ini, write_bench_skyvane_ini)
from devhost import DevHost
from peers import Dovecot, free_loopback_address
from soak_servers import WeatherFront, pop3_server

SECONDS = float(os.environ.get("VELMORA_SOAK_SECONDS", "60"))

MAIL_INTERVAL = 60       # seconds between checks of an account: pop3.dll asks no server more often
MAIL_LIMIT = 30          # pop3.dll gives up a dialogue that stalls this long
WEATHER_PERIOD = 5       # skyvane.dll's fixed period
WEATHER_LIMIT = 10       # skyvane.dll gives up an exchange after this long
# One pass of either loop visits every connection; each busy one may hold it
# for its 250 ms poll, so a pass of 20 connections takes up to 5 s, plus the
# whole-second due rule.
PASS_SLACK = 20 * 0.25 + 2
MAIL_BOUND = MAIL_INTERVAL + MAIL_LIMIT + PASS_SLACK
WEATHER_BOUND = WEATHER_PERIOD + WEATHER_LIMIT + PASS_SLACK

GOOD_USERS = 12
BAD_ACCOUNTS = ["silent", "silent", "slow", "slow", "closing", "closing", "endless-positive", "endless-junk"]
GOOD_ZIPCODES = [f"{10000 + i}" for i in range(12)]
WEATHER_FAULTS = {"90000": "silent", "90001": "silent", "90002": "slow", "90003": "closing",
                  "90004": "cut-body", "90005": "huge-length", "90006": "endless-body", "90007": "endless-header"}

SAMPLE_EVERY = 5.0
DELIVER_EVERY = 15.0
FD_SLACK = 24            # sockets in flight at one moment vary
MEMORY_SLACK_KIB = 4096

MAIL_TEXT = re.compile(r"^acct(\d+) \((\d+)\)$")


def gaps_ok(times, bound, end):
    """Every gap between calls, and the time since the last one, within bound."""
    if not times:
        return False
    points = sorted(times) + [end]
    return all(b - a <= bound for a, b in zip(points, points[1:]))


class SoakTest(unittest.TestCase):

    def setUp(self):
        self.cleanups = []
        self.pop = Dovecot(users={f"u{i}": f"pw{i}" for i in range(GOOD_USERS)})
        self.pop.start()
        self.addCleanup(self.pop.cleanup)
        self.bad_pop3 = []
        for kind in BAD_ACCOUNTS:
            server = pop3_server(kind)
            self.addCleanup(server.stop)
            self.bad_pop3.append((kind, server))
        self.root, self.nginx, self.front = start_weather_service(self, "velmora-soak-", GOOD_ZIPCODES)

    def accounts(self):
        accounts = mail_accounts(self.pop, GOOD_USERS, MAIL_INTERVAL)
        for n, (kind, server) in enumerate(self.bad_pop3, start=GOOD_USERS):
            accounts.append(Account(f"{kind}{n}@example.test", username="user", password="secret",
                                    server=server.host, port=server.port, display=f"acct{n}",
                                    attempt=MAIL_INTERVAL))
        return accounts

    def test_runs_without_crash_hang_or_growth(self):
        host = DevHost(["pop3.dll", "skyvane.dll"], script="-")
        self.addCleanup(host.cleanup)
        write_bench_pop3_ini(host.settings_dir, self.accounts())
        write_bench_skyvane_ini(host.settings_dir, GOOD_ZIPCODES + list(WEATHER_FAULTS), self.front.host)
        expected = {f"u{i}": 0 for i in range(GOOD_USERS)}
        deliveries = []  # (monotonic time, user, count after it)

        def deliver_to_all():
            for user in expected:
                self.pop.deliver(user)
                expected[user] += 1
                deliveries.append((time.monotonic(), user, expected[user]))

        deliver_to_all()
        host.start()
        host.send("event start")
        process = HostProcess(host)
        # The soak's clock starts once both plug-ins are running: a Wine
        # program sometimes takes seconds to come up beside other starts.
        host.wait_for(lambda r: r.get("what") == "plugin_main" and r.get("event") == "start" and "result" in r
                      and r.get("plugin") == "skyvane.dll", timeout=60)
        began = time.monotonic()
        samples = []   # (seconds since start, open files, private KiB, threads, host's transcript KiB)
        offsets = []   # monotonic time minus transcript time, as seen
        next_delivery = began + DELIVER_EVERY
        while time.monotonic() - began < SECONDS:
            time.sleep(SAMPLE_EVERY)
            self.assertTrue(host.running(), f"the host ended during the soak\n{host.describe()}")
            records = host.records()
            if records:
                offsets.append(time.monotonic() - records[-1]["t"] / 1000.0)
            samples.append((time.monotonic() - began, process.open_files(), process.status_kib("RssAnon"),
                            process.threads(), transcript_kept_kib(host.transcript.path)))
            if time.monotonic() >= next_delivery:
                deliver_to_all()
                next_delivery += DELIVER_EVERY
        end = time.monotonic()
        records = host.records()
        host.send("quit")
        self.assertEqual(host.finish(timeout=60), 0, host.describe())

        self.assertEqual([r for r in records if r.get("what") in ("messageBox", "scriptError")], [])
        self.print_summary(samples, end - began)
        offset = min(offsets)
        self.check_mail_served(records, offset, deliveries, end)
        self.check_weather_served(records, offset, end)
        self.check_flat(samples)

    def print_summary(self, samples, seconds):
        """The figures of the run, for the log (docs/performance.md quotes them)."""
        calls = [(kind, len(server.connect_times)) for kind, server in self.bad_pop3]
        fetches = {z: len(self.front.request_times(z)) for z in GOOD_ZIPCODES[:1] + list(WEATHER_FAULTS)}
        print(f"\nsoak {seconds:.0f} s; misbehaving POP3 servers called: {calls}; weather requests: {fetches}")
        print("t(s)  open handles  private KiB  threads  host's transcript KiB")
        for t, files, private, threads, transcript in samples:
            print(f"{t:5.0f}  {files:12d}  {private:11d}  {threads:7d}  {transcript:21.0f}")

    def check_mail_served(self, records, offset, deliveries, end):
        entries = {r.get("result"): f"u{MAIL_TEXT.match(r['text']).group(1)}" for r in records
                   if r.get("what") == "listAddEntry" and MAIL_TEXT.match(r.get("text") or "")}
        shown = {}  # user -> [(monotonic time, count)]
        for r in records:
            match = MAIL_TEXT.match(r.get("text") or "") if r.get("what") == "listUpdateText" else None
            if match and r.get("entryId") in entries:
                shown.setdefault(entries[r["entryId"]], []).append((r["t"] / 1000.0 + offset, int(match.group(2))))
        for delivered, user, count in deliveries:
            if delivered + MAIL_BOUND > end:
                continue
            seen = [t for t, c in shown.get(user, []) if c >= count]
            self.assertTrue(seen and min(seen) <= delivered + MAIL_BOUND,
                            f"{user}: count {count} not shown within {MAIL_BOUND:.0f} s of its delivery")
        for kind, server in self.bad_pop3:
            times = server.connect_times
            self.assertTrue(gaps_ok(times, MAIL_BOUND, end), f"the {kind} POP3 server stopped being "
                            f"called: {[round(t - end, 1) for t in times]}")

    def check_weather_served(self, records, offset, end):
        for zipcode in GOOD_ZIPCODES:
            times = self.front.request_times(zipcode)
            self.assertTrue(gaps_ok(times, WEATHER_BOUND, end),
                            f"location {zipcode} was not fetched every {WEATHER_BOUND:.0f} s")
        conditions = {}
        for r in records:
            if r.get("what") == "listUpdateText" and "[" in (r.get("text") or ""):
                conditions.setdefault(r["entryId"], []).append(r["t"] / 1000.0 + offset)
        self.assertEqual(len(conditions), len(GOOD_ZIPCODES), "not every good location showed conditions")
        for entry, times in conditions.items():
            self.assertTrue(gaps_ok(times, WEATHER_BOUND, end), f"entry {entry} stopped being updated")
        for zipcode, fault in WEATHER_FAULTS.items():
            self.assertTrue(gaps_ok(self.front.request_times(zipcode), WEATHER_BOUND, end),
                            f"the {fault} location {zipcode} stopped being fetched")

    def check_flat(self, samples):
        warm = [s for s in samples if s[0] >= min(60.0, SECONDS / 3)]
        self.assertGreaterEqual(len(warm), 3, "too short to judge growth")
        third = max(1, len(warm) // 3)
        early, late = warm[:third], warm[-third:]
        for index, name, slack in ((1, "open handles", FD_SLACK), (3, "threads", 2)):
            before = max(s[index] for s in early)
            after = max(s[index] for s in late)
            self.assertLessEqual(after - before, slack,
                                 f"{name} grew from {before} to {after}: {[s[index] for s in warm]}")
        # What the host keeps of its own transcript is not the plug-ins' memory.
        kept = late[-1][4] - early[0][4]
        before = max(s[2] for s in early)
        after = max(s[2] for s in late)
        self.assertLessEqual(after - before - kept, MEMORY_SLACK_KIB,
                             f"private memory grew from {before} to {after} KiB beyond the transcript's "
                             f"{kept:.0f} KiB: {[s[2] for s in warm]}")

if __name__ == "__main__":
    unittest.main()
