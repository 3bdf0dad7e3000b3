"""Lifecycle torture: both plug-ins in one development host go through
VELMORA_LIFECYCLE_CYCLES cycles (20 by default; 200 for the long run of
docs/performance.md) of "start", preferences pages shown and applied,
"stop", "unload", the DLLs freed and loaded again, "load" and the function
tables, while checks and fetches are in flight (slow and silent servers keep
exchanges open when "stop" comes). Every other cycle leaves the preferences
window open with an account and a zipcode dialog over it when the reload
comes.

It holds when no cycle crashes or deadlocks the host (each cycle's end is
seen in the transcript within a bound) and the host's threads, open
handles and private memory are back where they were after the first
cycles.
"""

import os
import shutil
import tempfile
import time
import unittest

from benchlib import (Account, BenchNginx, start_weather_service, HostProcess, mail_accounts, transcript_kept_kib,
                      weather_root, write_bench_pop3_ini, write_bench_skyvane_ini)
from devhost import DevHost
from peers import Dovecot, free_loopback_address
from soak_servers import WeatherFront, pop3_server

CYCLES = int(os.environ.get("VELMORA_LIFECYCLE_CYCLES", "20"))
CYCLE_BOUND = 30.0       # seconds one cycle may take before it counts as a deadlock
WARM_CYCLES = 3          # the figures after these are the baseline
FD_SLACK = 8
THREAD_SLACK = 1
MEMORY_SLACK_KIB = 4096

GOOD_ZIPCODES = ["10000", "10001", "10002"]
WEATHER_FAULTS = {"90002": "slow", "90000": "silent"}


class LifecycleTest(unittest.TestCase):

    def setUp(self):
        self.pop = Dovecot(users={f"u{i}": f"pw{i}" for i in range(3)})
        self.pop.start()
        self.addCleanup(self.pop.cleanup)
        for i in range(3):
            self.pop.deliver(f"u{i}")
        self.slow = [pop3_server("slow"), pop3_server("silent")]
        for server in self.slow:
            self.addCleanup(server.stop)
        self.root, self.nginx, self.front = start_weather_service(self, "velmora-lifecycle-", GOOD_ZIPCODES)

    def accounts(self):
        accounts = mail_accounts(self.pop, 3, 5)
        for n, server in enumerate(self.slow, start=3):
            accounts.append(Account(f"slow{n}@example.test", username="user", password="secret",
                                    server=server.host, port=server.port, display=f"acct{n}", attempt=5))
        return accounts

    def test_cycles_without_crash_deadlock_or_leak(self):
        host = DevHost(["pop3.dll", "skyvane.dll"], script="-")
        self.addCleanup(host.cleanup)
        write_bench_pop3_ini(host.settings_dir, self.accounts())
        write_bench_skyvane_ini(host.settings_dir, GOOD_ZIPCODES + list(WEATHER_FAULTS), self.front.host)
        host.start()
        process = HostProcess(host)
        baseline = None
        for cycle in range(CYCLES):
            # "stop" meets the exchanges at a different moment in each cycle.
            pause = 150 + (cycle % 7) * 250
            lines = ["event start", f"wait {pause}", "prefs-show POP-3", "prefs-show Weather", "prefs-apply"]
            if cycle % 2:
                # Dialogs left open when the plug-ins go: they must close with them.
                lines += ["click page:POP-3 1001", "click page:Weather 1003"]
            else:
                lines += ["prefs-ok", "event stop"]
            # "reload" stops what still runs, unloads, frees both DLLs and loads them again.
            lines += ["reload", "contact-list"]
            for line in lines:
                host.send(line)
            self.wait_cycle_end(host, cycle)
            if cycle + 1 == WARM_CYCLES:
                baseline = self.figures(host, process)
        self.assertTrue(host.running(), host.describe())
        after = self.figures(host, process)
        host.send("quit")
        self.assertEqual(host.finish(timeout=60), 0, host.describe())
        self.assertEqual([r for r in host.records() if r.get("what") in ("messageBox", "scriptError")], [])
        freed = host.calls("pluginFreed")
        self.assertEqual(len(freed), 2 * CYCLES)
        self.assertTrue(all(r["freed"] and r["entriesDropped"] == 0 for r in freed), freed[:4])
        self.print_summary(host, baseline, after)

        if baseline is not None:
            self.assertLessEqual(after["threads"], baseline["threads"] + THREAD_SLACK,
                                 f"threads: {baseline} -> {after}")
            self.assertLessEqual(after["files"], baseline["files"] + FD_SLACK, f"open handles: {baseline} -> {after}")
            kept = after["transcript"] - baseline["transcript"]
            self.assertLessEqual(after["private"] - baseline["private"] - kept, MEMORY_SLACK_KIB,
                                 f"private memory: {baseline} -> {after}")

    def print_summary(self, host, baseline, after):
        """What the cycles did, for the log (docs/performance.md quotes it)."""
        events = {}
        for r in host.records():
            if r.get("what") == "plugin_main" and "result" in r:  # the line of its return
                events[r.get("event")] = events.get(r.get("event"), 0) + 1
        # A dialogue the plug-in left without QUIT was cut by "stop" or "unload".
        cut = sum(1 for server in self.slow for session in server.sessions if b"QUIT" not in session.text().encode())
        sessions = sum(len(server.sessions) for server in self.slow)
        print(f"\n{CYCLES} cycles; events sent: {events}")
        print(f"slow and silent POP3 dialogues: {sessions}, of them left open by stop or unload: {cut}; "
              f"slow and silent weather requests: {[len(self.front.request_times(z)) for z in WEATHER_FAULTS]}")
        print(f"after cycle {WARM_CYCLES}: {baseline}\nat the end: {after}")

    @staticmethod
    def figures(host, process):
        return {"threads": process.threads(), "files": process.open_files(),
                "private": process.status_kib("RssAnon"), "transcript": round(transcript_kept_kib(host.transcript.path))}

    def wait_cycle_end(self, host, cycle):
        """The cycle's contact-list line: every event of the cycle returned."""
        deadline = time.monotonic() + CYCLE_BOUND
        while len(host.calls("contactList")) < cycle + 1:
            self.assertTrue(host.running(), f"the host ended in cycle {cycle}\n{host.describe()}")
            self.assertLess(time.monotonic(), deadline, f"cycle {cycle} did not end: deadlock?\n{host.describe()}")
            time.sleep(0.05)


if __name__ == "__main__":
    unittest.main()
