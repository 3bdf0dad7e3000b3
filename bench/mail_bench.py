#!/usr/bin/env python3
"""Mail checks: pop3.dll in the development host against Dovecot, beside a
reference client doing the same work against the same server in the same
run, the two taking turns with the order rotated from round to round.

  python3 bench/mail_bench.py [--check-rounds 10] [--accounts 500] [--rounds 3]

One check, timed on the wire: a relay in front of Dovecot (benchlib's
WireRecorder) notes when a client connects and when its QUIT comes through.
The reference is a bare socket client doing greeting, USER, PASS, STAT and
QUIT reply by reply; the plug-in's check is "Check for mail now!" on its
entry. Each has a relay of its own in front of the same Dovecot and the same
mailbox. Target: the plug-in's median within 1.10 times the bare client's.

All due at once: N accounts, each with one message waiting; the seconds from
"start" until every entry shows its count (the host's transcript, whole
milliseconds, against seconds of work), beside N checks made in parallel
by Python's poplib (one thread each, from a barrier to the last QUIT).
Beside them the fair peer for a one-thread design: one Python thread that
opens all N connections at once and serves them from one selector, each
reply by reply (greeting, USER, PASS, STAT, QUIT), from the first connect
to the last QUIT reply. Target: the plug-in no later than either.
"""

import argparse
import os
import errno
import poplib
import selectors
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "harness"))

from benchlib import (Account, BenchDovecot, DevHost, HostProcess, WireRecorder, machine_lines,  # noqa: E402
                      mail_accounts, median, print_table, print_verdicts, read_reply, rerun_line, shown_counts,
                      spread, wait_until, wire_seconds, write_bench_pop3_ini)

ONE_CHECK_TARGET = 1.10
NOT_DUE_FOR = 3600  # seconds: between the rounds nothing but the bench starts a check


def start_dovecot(n, tls=None):
    """Dovecot with users u0 .. u(n-1), one message each; with `tls` (a
    server certificate) its port speaks TLS from the first byte."""
    pop = BenchDovecot(clients=n, users={f"u{i}": f"pw{i}" for i in range(n)}, tls=tls)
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


def poplib_parallel(pop, n):
    """Seconds from the barrier until all n threads have had their QUIT reply."""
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


def select_client_all(host, port, n):
    """Seconds for n checks made by one thread over one selector: every
    connect started at once, each connection sending its next command when
    its reply line is whole."""
    commands = [b"USER u%d\n", b"PASS pw%d\n", b"STAT\n", b"QUIT\n"]
    chooser = selectors.DefaultSelector()
    began = time.monotonic()
    for i in range(n):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setblocking(False)
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        code = sock.connect_ex((host, port))
        if code not in (0, errno.EINPROGRESS):
            raise ConnectionError(f"connect failed: {errno.errorcode.get(code, code)}")
        chooser.register(sock, selectors.EVENT_READ, {"user": i, "step": 0, "buffered": b""})
    left = n
    failures = []
    while left > 0:
        for key, _events in chooser.select(timeout=60):
            state = key.data
            data = key.fileobj.recv(4096)
            if not data:
                failures.append(state["user"])
                chooser.unregister(key.fileobj)
                key.fileobj.close()
                left -= 1
                continue
            state["buffered"] += data
            while b"\n" in state["buffered"]:
                line, state["buffered"] = state["buffered"].split(b"\n", 1)
                if not line.startswith(b"+"):
                    failures.append((state["user"], line))
                step = state["step"]
                if step == len(commands):  # the QUIT reply: done
                    chooser.unregister(key.fileobj)
                    key.fileobj.close()
                    left -= 1
                    break
                command = commands[step]
                key.fileobj.sendall(command % state["user"] if b"%d" in command else command)
                state["step"] = step + 1
    elapsed = time.monotonic() - began
    chooser.close()
    if failures:
        raise RuntimeError(f"the one-thread client failed: {failures[:5]}")
    return elapsed


def bare_check(host, port, user, password, tls=None):
    """Greeting, USER, PASS, STAT and QUIT, each reply awaited before the
    next command; commands ended by a line feed as the plug-in sends them.
    With `tls` (an ssl.SSLContext) the connection is TLS from the first
    byte, the server's certificate checked against `host`."""
    sock = socket.create_connection((host, port))
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    if tls is not None:
        sock = tls.wrap_socket(sock, server_hostname=host)
    buffered = [b""]
    try:
        replies = [read_reply(sock, buffered)]
        for command in (f"USER {user}\n", f"PASS {password}\n", "STAT\n", "QUIT\n"):
            sock.sendall(command.encode())
            replies.append(read_reply(sock, buffered))
        assert all(r.startswith(b"+") for r in replies), replies
    finally:
        sock.close()


# ---- The plug-in ----

def start_time(records):
    for r in records:
        if r.get("what") == "plugin_main" and r.get("event") == "start":
            return r["t"]
    raise RuntimeError("no start event in the transcript")


def check_now_seconds(host, pop, entry, count, runs, timeout):
    """Delivers one message to u0 and chooses "Check for mail now!" on the
    entry, `runs` times: the seconds from each choice reaching the plug-in
    (its "menu-select" callback) to the new count shown in the transcript."""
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


def plugin_all_due(pop, n, timeout):
    """Seconds from "start" until the first and until every one of the n
    entries shows 1, and the CPU seconds the host process used meanwhile."""
    host = DevHost(["pop3.dll"], script="-")
    write_bench_pop3_ini(host.settings_dir, mail_accounts(pop, n, NOT_DUE_FOR))
    with host:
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


# ---- The two comparisons ----

def one_check_rounds(rounds, tls=None, warm_ups=None):
    """Wire seconds of the bare client and of the plug-in, one of each per
    round, the first of the pair alternating. In the clear they are connect
    to QUIT; over TLS (`tls`: (the server certificate, an ssl.SSLContext
    that trusts its CA)) the relay cannot read the QUIT, and they are
    connect to close, which follows the QUIT reply for both clients alike.
    The first check of each is a warm-up left out of the figures; its
    seconds go into `warm_ups` ({"bare": s, "plugin": s}) when given."""
    certificate, context = tls if tls is not None else (None, None)
    until = "closed" if tls is not None else "quit"
    pop = start_dovecot(1, tls=certificate)
    bare_wire = WireRecorder(pop.host, pop.port)
    plugin_wire = WireRecorder(pop.host, pop.port)
    host = DevHost(["pop3.dll"], script="-")
    # The relay's port is not 995: TLS there is the account's own choice.
    write_bench_pop3_ini(host.settings_dir, [Account(
        "u0@example.test", username="u0", password="pw0", server=plugin_wire.host, port=plugin_wire.port,
        attempt=NOT_DUE_FOR, display="acct0", use_tls=1 if tls is not None else None)])
    bare, plugin = [], []
    try:
        with host:
            host.send("event start")
            wait_until(host, lambda rs: len(shown_counts(rs)) >= 1, 60, "the first count shown")
            (entry, _shown), = shown_counts(host.records()).items()
            first_plugin = plugin_wire.wait_sessions(1)[0]
            # The same warm-up as the plug-in's first check.
            bare_check(bare_wire.host, bare_wire.port, "u0", "pw0", tls=context)
            first_bare = bare_wire.wait_sessions(1)[0]
            if warm_ups is not None:
                warm_ups["bare"] = wire_seconds(first_bare, until)
                warm_ups["plugin"] = wire_seconds(first_plugin, until)

            def run_bare():
                done = len(bare_wire.sessions())
                bare_check(bare_wire.host, bare_wire.port, "u0", "pw0", tls=context)
                bare.append(wire_seconds(bare_wire.wait_sessions(done + 1)[done], until))

            def run_plugin():
                done = len(plugin_wire.sessions())
                host.send(f'menu #{entry} "Check for mail now!"')
                plugin.append(wire_seconds(plugin_wire.wait_sessions(done + 1, timeout=60)[done], until))

            for number in range(rounds):
                for turn in ((run_bare, run_plugin) if number % 2 == 0 else (run_plugin, run_bare)):
                    turn()
                    time.sleep(0.2)  # Dovecot's processes of the last check end
            host.send("quit")
            host.finish(timeout=60)
    finally:
        bare_wire.stop()
        plugin_wire.stop()
        pop.cleanup()
    if None in plugin or None in bare:
        raise RuntimeError("a check ended without QUIT")
    return bare, plugin


def all_due_rounds(n, rounds):
    """Per round: poplib's parallel seconds, the one-thread client's and the
    plug-in's (first count, all counts, host CPU), the order rotated."""
    pop = start_dovecot(n)
    parallel, one_thread, plugin = [], [], []
    try:
        poplib_parallel(pop, n)  # warm-up: Dovecot's first logins of these users
        order = ["poplib", "select", "plugin"]
        for number in range(rounds):
            for turn in order[number % 3:] + order[:number % 3]:
                if turn == "poplib":
                    parallel.append(poplib_parallel(pop, n))
                elif turn == "select":
                    one_thread.append(select_client_all(pop.host, pop.port, n))
                else:
                    plugin.append(plugin_all_due(pop, n, timeout=max(60, 2 * n)))
                time.sleep(1)
    finally:
        pop.cleanup()
    return parallel, one_thread, plugin


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--check-rounds", type=int, default=10, help="rounds of the single check (default 10)")
    parser.add_argument("--accounts", type=int, default=500, help="accounts all due at once (default 500)")
    parser.add_argument("--rounds", type=int, default=3, help="rounds of the all-due comparison (default 3)")
    args = parser.parse_args(argv)

    print("\n".join(machine_lines()))
    targets = []

    bare, plugin = one_check_rounds(args.check_rounds)
    ratios = [p / b for b, p in zip(bare, plugin)]
    ratio = median(plugin) / median(bare)
    print_table(f"One check on the wire, connect to QUIT (ms), {args.check_rounds} rounds, order rotated",
                ["client", "checks", "median", "spread", "ratio of medians", "ratio per round"],
                [["bare socket, reply by reply", len(bare), f"{median(bare) * 1000:.2f}", spread(bare, 1000),
                  "1.00", ""],
                 ["pop3.dll, check now", len(plugin), f"{median(plugin) * 1000:.2f}", spread(plugin, 1000),
                  f"{ratio:.2f}", spread(ratios)]])
    targets.append(("one mail check", f"median within {ONE_CHECK_TARGET:.2f} x the bare client",
                    f"{ratio:.2f} x ({median(plugin) * 1000:.2f} ms against {median(bare) * 1000:.2f} ms; "
                    f"rounds {spread(ratios)})", ratio <= ONE_CHECK_TARGET))

    n = args.accounts
    parallel, one_thread, runs = all_due_rounds(n, args.rounds)
    everything = [all_counts for _first, all_counts, _cpu in runs]
    rows = [[number + 1, f"{poplib:.3f}", f"{single:.3f}", f"{first:.3f}", f"{all_counts:.3f}", f"{cpu:.2f}",
             f"{all_counts / poplib:.2f}", f"{all_counts / single:.2f}"]
            for number, (poplib, single, (first, all_counts, cpu)) in enumerate(zip(parallel, one_thread, runs))]
    rows.append(["median", f"{median(parallel):.3f}", f"{median(one_thread):.3f}",
                 f"{median([r[0] for r in runs]):.3f}", f"{median(everything):.3f}",
                 f"{median([r[2] for r in runs]):.2f}", f"{median(everything) / median(parallel):.2f}",
                 f"{median(everything) / median(one_thread):.2f}"])
    print_table(f"{n} accounts all due at once: seconds until every count is shown, {args.rounds} rounds",
                ["round", "poplib, parallel", "one-thread select", "pop3.dll, first count", "pop3.dll, all counts",
                 "host CPU s", "pop3.dll / poplib", "pop3.dll / one-thread"], rows)
    targets.append((f"{n} accounts all due at once", "all counts no later than parallel poplib (median)",
                    f"{median(everything):.2f} s against {median(parallel):.2f} s "
                    f"({median(everything) / median(parallel):.2f} x; plug-in {spread(everything)} s, "
                    f"poplib {spread(parallel)} s)", median(everything) <= median(parallel)))
    targets.append((f"{n} accounts, the one-thread peer", "no later than a one-thread select client (median)",
                    f"{median(everything):.2f} s against {median(one_thread):.2f} s "
                    f"({median(everything) / median(one_thread):.2f} x; one-thread {spread(one_thread)} s)",
                    median(everything) <= median(one_thread)))

    print_verdicts(targets)
    print("\n" + rerun_line(__file__, sys.argv[1:] if argv is None else argv))
    return 0


if __name__ == "__main__":
    sys.exit(main())
