#!/usr/bin/env python3
"""Mail checks: pop3.dll in the development host against Dovecot, beside
established clients doing the same work against the same server in the same
run.

  python3 bench/mail_bench.py [--sizes 1,50,500] [--runs 15]

Table 1, N accounts all due at once (each with one message waiting): the
seconds from "start" until the first and until every entry shows its count,
read from the host's transcript; beside them the same N checks made by Python's poplib one
after another and all in parallel (one thread each).

Table 2, one check: from the moment the check begins to the count shown,
beside a bare socket client on the same account, once waiting for each
reply (USER, PASS, STAT, as the plug-in must) and once with the three
commands sent back to back after the greeting. "First check" begins when
"start" adds the entry and starts the connect; "check now" begins when the
entry menu's "Check for mail now!" reaches the plug-in ("menu-select").
"""

import argparse
import os
import poplib
import re
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "harness"))

from benchlib import (BenchDovecot, DevHost, HostProcess, machine_lines, median, print_table,  # noqa: E402
                      rerun_line, write_pop3_ini)

COUNT_TEXT = re.compile(r"^acct(\d+) \((\d+)\)$")


def accounts_for(pop, n):
    return [{"address": f"u{i}@example.test", "username": f"u{i}", "password": f"pw{i}",
             "server": pop.host, "port": pop.port, "display": f"acct{i}", "interval": 300}
            for i in range(n)]


def start_dovecot(n):
    pop = BenchDovecot(clients=n, users={f"u{i}": f"pw{i}" for i in range(n)})
    pop.start()
    for i in range(n):
        pop.deliver(f"u{i}", subject=f"Message for u{i}")
    return pop


# ---- Reference clients ----

def poplib_check(host, port, user, password):
    client = poplib.POP3(host, port, timeout=60)
    try:
        client.user(user)
        client.pass_(password)
        count, _size = client.stat()
    finally:
        client.quit()
    return count


def poplib_sequential(pop, n):
    began = time.monotonic()
    for i in range(n):
        assert poplib_check(pop.host, pop.port, f"u{i}", f"pw{i}") == 1
    return time.monotonic() - began


def poplib_parallel(pop, n):
    barrier = threading.Barrier(n + 1)
    failures = []

    def one(i):
        barrier.wait()
        try:
            if poplib_check(pop.host, pop.port, f"u{i}", f"pw{i}") != 1:
                failures.append(i)
        except Exception as e:  # reported below
            failures.append((i, e))

    threads = [threading.Thread(target=one, args=(i,)) for i in range(n)]
    for t in threads:
        t.start()
    barrier.wait()
    began = time.monotonic()
    for t in threads:
        t.join()
    elapsed = time.monotonic() - began
    if failures:
        raise RuntimeError(f"poplib in parallel failed: {failures[:5]}")
    return elapsed


def read_reply(sock, buffered):
    """One reply line; `buffered` keeps what came after it."""
    while b"\n" not in buffered[0]:
        data = sock.recv(4096)
        if not data:
            raise ConnectionError("the server closed")
        buffered[0] += data
    line, buffered[0] = buffered[0].split(b"\n", 1)
    return line


def bare_check(host, port, user, password, pipelined):
    """Seconds from connect to the STAT reply, commands ended by a line
    feed as the plug-in sends them."""
    began = time.monotonic()
    sock = socket.create_connection((host, port))
    buffered = [b""]
    try:
        assert read_reply(sock, buffered).startswith(b"+")
        commands = [f"USER {user}\n".encode(), f"PASS {password}\n".encode(), b"STAT\n"]
        if pipelined:
            sock.sendall(b"".join(commands))
            replies = [read_reply(sock, buffered) for _ in commands]
        else:
            replies = []
            for command in commands:
                sock.sendall(command)
                replies.append(read_reply(sock, buffered))
        elapsed = time.monotonic() - began
        assert all(r.startswith(b"+") for r in replies), replies
        sock.sendall(b"QUIT\n")
    finally:
        sock.close()
    return elapsed


# ---- The plug-in ----

def shown_counts(records):
    """entryId -> (t, count) of the latest count shown per account entry."""
    shown = {}
    for r in records:
        if r.get("what") == "listUpdateText":
            match = COUNT_TEXT.match(r.get("text") or "")
            if match:
                shown[r["entryId"]] = (r["t"], int(match.group(2)))
    return shown


def start_time(records):
    for r in records:
        if r.get("what") == "plugin_main" and r.get("event") == "start":
            return r["t"]
    raise RuntimeError("no start event in the transcript")


def entry_added_times(records):
    """entryId -> t of the listAddEntry that created an account's entry."""
    added = {}
    for r in records:
        if r.get("what") == "listAddEntry" and COUNT_TEXT.match(r.get("text") or ""):
            added[r.get("result")] = r["t"]
    return added


def wait_until(host, condition, timeout, what):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition(host.records()):
            return
        if not host.running():
            break
        time.sleep(0.05)
    raise RuntimeError(f"{what} did not happen within {timeout} s\n{host.describe()}")


def mail_host(pop, n):
    """A development host with pop3.dll and n accounts on `pop`, not started."""
    host = DevHost(["pop3.dll"], script="-")
    write_pop3_ini(host.settings_dir, accounts_for(pop, n))
    return host


def plugin_all_due(pop, n, timeout):
    """Seconds from "start" until the first and until every one of the n
    entries shows 1, and the CPU seconds the host process used meanwhile."""
    with mail_host(pop, n) as host:
        process = HostProcess(host)
        cpu_before = process.cpu_seconds()
        host.send("event start")
        wait_until(host, lambda rs: sum(1 for _t, c in shown_counts(rs).values() if c == 1) >= n,
                   timeout, f"all {n} counts shown")
        cpu = process.cpu_seconds() - cpu_before
        records = host.records()
        host.send("quit")
        host.finish(timeout=120)
    times = [t for t, _c in shown_counts(records).values()]
    began = start_time(records)
    return (min(times) - began) / 1000.0, (max(times) - began) / 1000.0, cpu


def plugin_first_check(pop):
    """One account: seconds from its entry being added (its connect starts
    right after) to its count shown."""
    with mail_host(pop, 1) as host:
        host.send("event start")
        wait_until(host, lambda rs: len(shown_counts(rs)) >= 1, 60, "the count shown")
        records = host.records()
        host.send("quit")
        host.finish(timeout=60)
    (entry, (shown_at, _count)), = shown_counts(records).items()
    return (shown_at - entry_added_times(records)[entry]) / 1000.0


def plugin_check_now(pop, runs):
    """One account, checked again and again from its menu, one new message
    before each: seconds from the menu choice to the new count shown. Each
    is followed by the bare client's check after a new message too, since a
    message just delivered costs the server more at STAT than one it has
    seen before: (the plug-in's samples, the bare client's)."""
    samples, bare = [], []
    with mail_host(pop, 1) as host:
        host.send("event start")
        wait_until(host, lambda rs: len(shown_counts(rs)) >= 1, 60, "the first count shown")
        (entry, (_t, count)), = shown_counts(host.records()).items()
        for _ in range(runs):
            samples += check_now_seconds(host, pop, entry, count, 1, 30)
            count += 1
            pop.deliver("u0")
            count += 1
            bare.append(bare_check(pop.host, pop.port, "u0", "pw0", pipelined=False))
        host.send("quit")
        host.finish(timeout=60)
    return samples, bare


def check_now_seconds(host, pop, entry, count, runs, timeout):
    """Delivers one message to u0 and chooses "Check for mail now!" on the
    entry, `runs` times: the seconds from each choice reaching the plug-in
    (its "menu-select" callback, where the account becomes due; the host's
    own menu building before it is not the check) to the new count."""
    samples = []
    for _ in range(runs):
        pop.deliver("u0")
        count += 1
        marker = len(host.records())
        host.send(f'menu #{entry} "Check for mail now!"')
        wanted = count
        wait_until(host, lambda rs: shown_counts(rs).get(entry, (0, 0))[1] == wanted, timeout,
                   f"the count {wanted} shown")
        records = host.records()
        chosen = next(r["t"] for r in records[marker:]
                      if r.get("what") == "callback" and r.get("event") == "menu-select")
        samples.append((shown_counts(records)[entry][0] - chosen) / 1000.0)
    return samples


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--sizes", default="1,50,500", help="account counts (default 1,50,500)")
    parser.add_argument("--runs", type=int, default=15, help="samples of the single check (default 15)")
    args = parser.parse_args(argv)
    sizes = [int(s) for s in args.sizes.split(",") if s]

    print("\n".join(machine_lines()))
    rows = []
    for n in sizes:
        pop = start_dovecot(n)
        try:
            sequential = poplib_sequential(pop, n)
            parallel = poplib_parallel(pop, n)
            first, plugin, cpu = plugin_all_due(pop, n, timeout=max(60, 2 * n))
        finally:
            pop.cleanup()
        rows.append([n, f"{first:.3f}", f"{plugin:.3f}", f"{cpu:.2f}", f"{sequential:.3f}", f"{parallel:.3f}",
                     f"{plugin / parallel:.2f}", f"{plugin / sequential:.2f}"])
    print_table("N accounts all due at once: seconds until every count is shown",
                ["N", "pop3.dll, first count", "pop3.dll, all counts", "host CPU s", "poplib one by one",
                 "poplib parallel",
                 "pop3.dll / parallel", "pop3.dll / one by one"], rows)

    pop = start_dovecot(1)
    try:
        lockstep = [bare_check(pop.host, pop.port, "u0", "pw0", pipelined=False) for _ in range(3 * args.runs)]
        pipelined = [bare_check(pop.host, pop.port, "u0", "pw0", pipelined=True) for _ in range(3 * args.runs)]
        first = [plugin_first_check(pop) for _ in range(args.runs)]
        check_now, fresh = plugin_check_now(pop, args.runs)
    finally:
        pop.cleanup()
    floor = median(lockstep)
    rows = [
        ["bare socket, reply by reply", len(lockstep), f"{floor * 1000:.1f}", "1.00", ""],
        ["bare socket, back to back", len(pipelined), f"{median(pipelined) * 1000:.1f}",
         f"{median(pipelined) / floor:.2f}", ""],
        ["pop3.dll, first check", len(first), f"{median(first) * 1000:.1f}", f"{median(first) / floor:.2f}", ""],
        ["bare socket, reply by reply, new message", len(fresh), f"{median(fresh) * 1000:.1f}",
         f"{median(fresh) / floor:.2f}", "1.00"],
        ["pop3.dll, check now, new message", len(check_now), f"{median(check_now) * 1000:.1f}",
         f"{median(check_now) / floor:.2f}", f"{median(check_now) / median(fresh):.2f}"],
    ]
    print_table("One check: milliseconds from its start to the count (median)",
                ["client", "samples", "ms", "ratio to reply by reply", "ratio to the same after a new message"],
                rows)
    print("\n" + rerun_line(__file__, sys.argv[1:] if argv is None else argv))
    return 0


if __name__ == "__main__":
    sys.exit(main())
