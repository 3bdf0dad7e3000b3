#!/usr/bin/env python3
"""One Open-Meteo update of many places: skyvane.dll in the development host
with Open-Meteo the source, asking the tests' stand-in Open-Meteo server
(tests/skyvane/open_meteo_server.py, HTTPS on loopback, its certificate from
a test CA of this run trusted in the Wine prefix) for N new places at once.

  python3 bench/open_meteo_bench.py [--places 2000] [--wait 300]

The places are real zipcodes of the plug-in's own table (read from its
generated source), spread over the whole table, each at coordinates of its
own; the server answers every place with the recorded Springfield reading at
the place's coordinates. From "event start", measured:

- from the transcript: the time until every entry is there and until the
  last entry shows its Open-Meteo reading;
- from the server: the requests it got and the places in each, its own time
  (from each request's arrival, headers read, to its answer's last byte
  sent: "the work"), and the gaps between one answer's last byte and the
  next request's arrival: the plug-in's time to show the readings, make the
  next request due, resolve, connect, shake hands over TLS and send;
- from /proc/PID/task/TID/status: the voluntary context switches (wakes) of
  the plug-in's worker thread from "event start" until every entry is there
  (the worker opens the places itself), sampled with their times and read
  at the transcript's moment of the last entry; beside them, those until
  the first request arrived.

Targets: no request of one update waits for a whole second (they used to
start on whole seconds only); wakes of the worker while it opens the places a
handful, not one per place (met under N/100 + 10). A request that waits for
the next whole second starts about a second after the one before it started,
so its gap is a second less the request's own time (993 ms here when the
schedule still waited): the gap target is met when the largest gap is under
half a second, which such a wait never gives.
"""

import argparse
import os
import re
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "harness"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "skyvane"))

from benchlib import (SOURCE, DevHost, HostProcess, host_line, machine_lines, median,  # noqa: E402
                      print_table, print_verdicts, rerun_line, thread_wakeups)
from open_meteo_server import OpenMeteoServer, recorded  # noqa: E402
from settings_files import write_skyvane_ini  # noqa: E402
from tls_certificates import TestCa, WinePrefixTrust  # noqa: E402

TABLE_SOURCE = os.path.join(SOURCE, "skyvane", "places", "zipcode_table_data.cpp")
# The recording every place is answered with, at its own coordinates.
READING = "springfield_day_partly_cloudy.json"
# Seconds: a request that waits for the next whole second leaves a gap of a
# second less its own time, far above this.
GAP_TARGET = 0.5
RECORD_BYTES = 9  # the table's record: place (3 bytes), latitude (3), longitude (3)


# ---- The places ----

def table_array(text, name):
    found = re.search(r"\b" + name + r"\[\] = \{([^}]*)\}", text)
    if not found:
        raise RuntimeError(f"{TABLE_SOURCE} holds no {name}")
    return [int(v) for v in found.group(1).replace("\n", "").split(",") if v.strip()]


def table_places():
    """(zipcode text, (latitude, longitude) in ten-thousandths) of every
    place of the plug-in's zipcode table, in its order."""
    with open(TABLE_SOURCE, encoding="utf-8") as f:
        text = f.read()
    count = int(re.search(r"kCount = (\d+);", text).group(1))
    first_high = int(re.search(r"kFirstHigh = (\d+);", text).group(1))
    low = table_array(text, "kZipLow")
    records = bytes(table_array(text, "kRecords"))
    if len(low) != count or len(records) != RECORD_BYTES * count:
        raise RuntimeError(f"{TABLE_SOURCE}: the arrays do not hold {count} places")

    def signed(offset):
        value = int.from_bytes(records[offset:offset + 3], "little")
        return value - (1 << 24) if value & (1 << 23) else value

    places = []
    for i, code in enumerate(low):
        zipcode = code + (65536 if i >= first_high else 0)
        places.append((f"{zipcode:05d}", (signed(RECORD_BYTES * i + 3), signed(RECORD_BYTES * i + 6))))
    return places


def recorded_coordinates():
    """The coordinates the stand-in answers from recordings of their own
    (one of them holds no reading), in ten-thousandths."""
    return {tuple(round(float(v) * 10000) for v in key.split(",")) for key in recorded("places.json")}


def spread_zipcodes(n):
    """n zipcodes spread evenly over the table, each at coordinates no other
    of them has (the plug-in asks shared coordinates once) and none the
    stand-in has a recording of."""
    places = table_places()
    taken = recorded_coordinates()
    if n > len(places) - len(taken):
        raise ValueError(f"the table holds {len(places)} places, too few for {n}")
    chosen, used = [], set()
    for k in range(n):
        i = k * len(places) // n
        for _ in range(len(places)):
            if i not in used and places[i][1] not in taken:
                break
            i = (i + 1) % len(places)
        else:
            raise ValueError(f"the table holds fewer than {n} places at coordinates of their own")
        used.add(i)
        taken.add(places[i][1])
        chosen.append(places[i][0])
    return chosen


# ---- One update ----

class Progress:
    """What the transcript has shown so far, read line by line as it grows:
    the location entries added and those showing a reading."""

    def __init__(self, host):
        self.host = host
        self.seen = 0
        self.entries = {}  # entry id -> transcript time (ms) of its add
        self.shown = {}    # entry id -> transcript time (ms) of its first reading

    def read(self):
        records = self.host.records()
        for r in records[self.seen:]:
            what = r.get("what")
            if what == "listAddEntry" and r.get("isSection") == 0 and r.get("isGroup") == 0 and "result" in r:
                self.entries[r["result"]] = r["t"]
            elif what == "listUpdateText" and "[" in (r.get("text") or ""):
                self.shown.setdefault(r["entryId"], r["t"])
        self.seen = len(records)
        return records


def wait_for(progress, condition, deadline, what):
    while not condition():
        if time.monotonic() > deadline or not progress.host.running():
            raise RuntimeError(f"{what}: {len(progress.entries)} entries, {len(progress.shown)} readings shown\n"
                               f"{progress.host.describe()}")
        time.sleep(0.02)
        progress.read()


def transcript_clock(host, rounds=5):
    """The time.monotonic() at which the host's transcript time 0 fell:
    script lines sent at known times and written in whole milliseconds
    (the host reads both clocks from the same monotonic source)."""
    sent = {}
    for k in range(rounds):
        line = f"wait {2 + k}"
        sent[line] = time.monotonic()
        host.send(line)
        time.sleep(0.02)
    host.run("wait 1")
    written = {r["line"]: r["t"] for r in host.records() if r.get("what") == "script" and r.get("line") in sent}
    # Each line was written no sooner than it was sent: the latest such
    # bound is the nearest (within the host's reaction and the whole ms).
    return max(sent[line] - t / 1000 for line, t in written.items())


class WorkerWakes:
    """Samples the voluntary context switches of the first thread that
    appears in the host's process after `before` (the plug-in's worker,
    started at "start") every fraction of a millisecond, with the time of
    each sample, so that its count at a moment of the transcript can be read
    afterwards: reading /proc once the transcript shows that moment would
    count what the worker did in the reading's delay too."""

    def __init__(self, pid, before):
        self.pid = pid
        self.before = set(before)
        self.tid = None
        self.samples = []  # (time.monotonic(), the worker's count)
        self.threads = set()  # every thread the plug-in started while sampled
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)

    def _count(self):
        with open(f"/proc/{self.pid}/task/{self.tid}/status") as f:
            for line in f:
                if line.startswith("voluntary_ctxt_switches:"):
                    return int(line.split()[1])
        return None

    def _run(self):
        while not self._stop.is_set():
            now = time.monotonic()
            try:
                new = {int(t) for t in os.listdir(f"/proc/{self.pid}/task")} - self.before
                self.threads |= new
                if self.tid is None and new:
                    self.tid = min(new)
                if self.tid is not None:
                    self.samples.append((now, self._count()))
            except (OSError, ValueError):
                pass
            time.sleep(0.0002)

    def start(self):
        self._thread.start()
        return self

    def stop(self):
        self._stop.set()
        self._thread.join()

    def at(self, moment):
        """The count at the last sample no later than `moment` (0 before the
        thread was there)."""
        counts = [count for when, count in self.samples if when <= moment and count is not None]
        return counts[-1] if counts else 0

    def sampling_step(self):
        times = [when for when, _ in self.samples]
        return median([b - a for a, b in zip(times, times[1:])]) if len(times) > 1 else float("nan")


def one_update(zipcodes, wait):
    """Runs one host with the places all new; returns the figures."""
    n = len(zipcodes)
    with TestCa() as ca, WinePrefixTrust(ca):
        server = OpenMeteoServer(ca.issue("localhost"), null_answer=READING)
        with server:
            host = DevHost(["skyvane.dll"], script="-")
            write_skyvane_ini(host.settings_dir, zipcodes, expanded=1, open_meteo_url=server.url)
            with host:
                process = HostProcess(host)
                host.run("wait 500")  # loaded: the threads so far are the host's
                zero = transcript_clock(host)
                progress = Progress(host)
                progress.read()
                wakes = WorkerWakes(process.pid, thread_wakeups(process.pid)).start()
                host.send("event start")
                deadline = time.monotonic() + wait
                try:
                    wait_for(progress, lambda: len(progress.entries) >= n, deadline, "the entries")
                    wait_for(progress, lambda: len(progress.shown) >= n, deadline, "the readings")
                finally:
                    wakes.stop()
                # Room for a request the update should not make.
                time.sleep(1.0)
                records = progress.read()
                requests = list(server.requests)
                host.send("quit")
                host.finish(timeout=60)
    started = host_line(records, "plugin_main", event="start")["t"]
    entries_done = max(progress.entries.values())
    first_arrival = min((q.time for q in requests), default=None)
    return {
        "n": n,
        "entries": (entries_done - started) / 1000,
        "update": (max(progress.shown.values()) - started) / 1000,
        "requests": requests,
        "first_request": first_arrival - (zero + started / 1000) if first_arrival is not None else None,
        # To the end of the transcript's millisecond of the last entry.
        "wakes_opened": wakes.at(zero + (entries_done + 1) / 1000),
        "wakes_first_request": wakes.at(first_arrival) if first_arrival is not None else None,
        "worker": wakes.tid,
        "plugin_threads": len(wakes.threads),
        "sampling_step": wakes.sampling_step(),
    }


def report(r, out=None):
    requests = sorted(r["requests"], key=lambda q: q.time)
    sizes = [len(q.places()) for q in requests]
    asked = {place for q in requests for place in q.places()}
    unanswered = [q for q in requests if q.answered is None]
    work = [q.answered - q.time for q in requests if q.answered is not None]
    gaps = [b.time - a.answered for a, b in zip(requests, requests[1:]) if a.answered is not None]
    span = (requests[-1].answered - requests[0].time) if requests and not unanswered else float("nan")
    n = r["n"]
    print_table(f"{n} new places, one update against the stand-in Open-Meteo server (loopback, HTTPS)",
                ["figure", "value"],
                [['"event start" to every entry there (s)', f"{r['entries']:.2f}"],
                 ['"event start" to the last entry showing its reading (s)', f"{r['update']:.2f}"],
                 ['"event start" to the first request\'s arrival (s)',
                  f"{r['first_request']:.2f}" if r["first_request"] is not None else "-"],
                 ["requests the server got", len(requests)],
                 ["places per request (smallest / median / largest)",
                  f"{min(sizes)} / {median(sizes):.0f} / {max(sizes)}" if sizes else "-"],
                 ["distinct places asked", len(asked)],
                 ["requests left unanswered", len(unanswered)],
                 ["the server's time, the work (s, sum over the requests)", f"{sum(work):.3f}"],
                 ["  per request, median (ms)", f"{1000 * median(work):.1f}"],
                 ["gaps between an answer's end and the next request (count)", len(gaps)],
                 ["  median (ms)", f"{1000 * median(gaps):.1f}" if gaps else "-"],
                 ["  largest (ms)", f"{1000 * max(gaps):.1f}" if gaps else "-"],
                 ["  total (s)", f"{sum(gaps):.3f}"],
                 ["first request's arrival to the last answer's end (s)", f"{span:.3f}"]], out)
    print_table(f'Wakes of the worker (voluntary context switches, sampled every {1000 * r["sampling_step"]:.2f} ms)',
                ["from \"event start\" until", "wakes"],
                [["every entry was there", r["wakes_opened"]],
                 ["the first request arrived (its resolve, connect, TLS handshake)", r["wakes_first_request"]],
                 ["threads the plug-in started meanwhile (the worker, the resolvers)", r["plugin_threads"]]], out)
    wake_limit = n / 100 + 10
    wakes = r["wakes_opened"] if r["worker"] is not None else None
    largest = max(gaps) if gaps else 0.0
    print_verdicts([
        (f"{n} places, one update: gaps between its requests",
         f"none waits for a whole second (largest under {GAP_TARGET:g} s)",
         (f"largest {1000 * largest:.0f} ms (median {1000 * median(gaps):.0f} ms, {sum(gaps):.2f} s over "
          f"{len(gaps)} gaps)") if gaps else f"no gap ({len(requests)} request)",
         largest < GAP_TARGET and len(asked) == n and not unanswered),
        (f"{n} places opened: wakes of the worker", f"a handful, not one per place (under {wake_limit:g})",
         f"{wakes} for {n} places" if wakes is not None else "no worker thread seen",
         wakes is not None and wakes < wake_limit),
    ], out)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--places", type=int, default=2000)
    parser.add_argument("--wait", type=float, default=300.0, help="seconds the update may take")
    args = parser.parse_args(argv)

    print("\n".join(machine_lines()))
    print("load average at the start: " + " ".join(f"{v:.2f}" for v in os.getloadavg()))
    report(one_update(spread_zipcodes(args.places), args.wait))
    print("\n" + rerun_line(__file__, sys.argv[1:] if argv is None else argv))
    return 0


if __name__ == "__main__":
    sys.exit(main())
