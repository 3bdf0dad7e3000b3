#!/usr/bin/env python3
"""The Windows floor of one mail check: pop3.dll's "Check for mail now!"
beside a bare blocking Winsock client (bench/floor_client.c, built by the
win32 preset) run in the same Wine prefix, and beside the native Python
clients of the other benchmarks, for POP3 and IMAP, against Dovecot and
against a server of ours answering from memory (bench/fast_mail_server.py).

  python3 bench/floor_bench.py [--check-rounds 12] [--count-checks 4] [--batch-accounts 20]
                               [--protocols pop3,imap] [--servers dovecot,fast]

Times: each client goes through a relay of its own in front of the same
server (LineRelay, the relay of the IMAP benchmarks: it passes bytes as
they come and notes each line with the monotonic clock); a check is the
connect to its QUIT or LOGOUT line, as in mail_bench.py and
imap_check_bench.py. The three take turns, the order rotated from round to
round, 0.2 s apart; the first check of each is a warm-up, left out. A
second table splits each check into the server's time (connect to
greeting, each command to its answer) and the client's (each answer to its
next command): the turnaround.

Calls into the Wine server: a second part runs the plug-in and the floor
client in a prefix of their own (build/wineprefix-trace) whose wineserver
runs with its request trace on (`wineserver -f -d1`, its standard error to
a file). Before each check the trace's size is noted, and again once the
check's connection has closed and 0.3 s passed; the requests in between
are counted per Windows thread (a trace line "TID: request( ..."), and the
thread with the most socket receives is the one that made the check (the
plug-in's worker; the floor's only thread). A traced check is slower by
the trace's writing: its times are not used.

The batch: in the same traced prefix, a host with N accounts (20 by
default, --batch-accounts 0 leaves it out), all due at "start" and checked
hourly after it, each its own user through one relay. The requests are
counted from the host's "event start" until every entry shows its count,
every connection through the relay has closed and 0.3 s passed; the
worker (the thread with the most socket receives) and all threads, per
account. No target of its own: shown beside the one check's.

Targets: the plug-in's median within 1.05 times the floor's, and at most 20
calls into the Wine server per check, each protocol and server.
"""

import argparse
import collections
import os
import re
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "harness"))

from benchlib import (SOURCE, Account, BenchDovecot, DevHost, machine_lines, mail_accounts, median,  # noqa: E402
                      print_table, print_verdicts, read_reply, rerun_line, shown_counts, spread, wait_until,
                      write_bench_pop3_ini)
from devhost import WINE_RUN, find_artifact  # noqa: E402
from fast_mail_server import FastMailServer  # noqa: E402
from imap_benchlib import BenchDovecotImap, LineRelay, first_line, imap_accounts  # noqa: E402
from imap_reference import imap_check  # noqa: E402

FLOOR_TARGET = 1.05
CALLS_TARGET = 20
NOT_DUE_FOR = 3600  # seconds: between the rounds nothing but the bench starts a check
NO_IDLE = "IMAP4rev1 LITERAL+"
LAST_COMMAND = {"pop3": rb"^QUIT$", "imap": rb"^\S+ LOGOUT$"}
TRACE_PREFIX = os.path.join(SOURCE, "build", "wineprefix-trace")


# ---- Servers ----

class Server:
    """One server of a comparison: Dovecot (POP3 or IMAP, users u0 ..
    u(users-1) with password pwN and one unseen message each) or the fast
    server (any user)."""

    def __init__(self, kind, protocol, users=1):
        self.kind, self.protocol = kind, protocol
        self._fast = self._dovecot = None
        if kind == "fast":
            self._fast = FastMailServer(protocol)
            self.host, self.port = self._fast.host, self._fast.port
        else:
            logins = {f"u{i}": f"pw{i}" for i in range(users)}
            if protocol == "pop3":
                self._dovecot = BenchDovecot(clients=max(4, users), users=logins)
            else:
                self._dovecot = BenchDovecotImap(clients=max(4, users), users=logins, capability=NO_IDLE)
            self._dovecot.start()
            for user in logins:
                self._dovecot.deliver(user, subject=f"Message for {user}")
            self.host, self.port = self._dovecot.host, self._dovecot.port

    def stop(self):
        if self._fast:
            self._fast.stop()
        if self._dovecot:
            self._dovecot.cleanup()


# ---- The clients ----

def native_pop3_check(host, port):
    """mail_bench.py's bare socket client: each reply before the next command."""
    sock = socket.create_connection((host, port))
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    buffered = [b""]
    try:
        replies = [read_reply(sock, buffered)]
        for command in (b"USER u0\r\n", b"PASS pw0\r\n", b"STAT\r\n", b"QUIT\r\n"):
            sock.sendall(command)
            replies.append(read_reply(sock, buffered))
        if not all(r.startswith(b"+OK") for r in replies):
            raise RuntimeError(f"the native client was refused: {replies}")
    finally:
        sock.close()


def native_check(protocol, host, port):
    if protocol == "pop3":
        native_pop3_check(host, port)
    elif imap_check(host, port, "u0", "pw0")[1] != 1:
        raise RuntimeError("imaplib counted otherwise")


class FloorClient:
    """floor_client.exe in Wine, making one check per line it is given."""

    def __init__(self, protocol, host, port, checks, env=None):
        self.process = subprocess.Popen(
            [WINE_RUN, find_artifact("floor_client.exe"), protocol, host, str(port), "u0", "pw0", str(checks)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            env=dict(os.environ, **(env or {})), start_new_session=True)

    def check(self):
        self.process.stdin.write(b"go\n")
        self.process.stdin.flush()
        answer = self.process.stdout.readline()
        if not answer.startswith(b"done"):
            raise RuntimeError(f"the floor client's check failed: {answer!r}")

    def finish(self):
        try:
            self.process.stdin.close()
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


class PluginClient:
    """pop3.dll in the development host, one account on `port`; a check is
    "Check for mail now!" on its entry."""

    def __init__(self, protocol, host, port, env=None):
        self.host = DevHost(["pop3.dll"], script="-", env=env)
        write_bench_pop3_ini(self.host.settings_dir, [Account(
            "u0@example.test", username="u0", password="pw0", server=host, port=port, attempt=NOT_DUE_FOR,
            display="acct0", protocol="imap" if protocol == "imap" else None)])
        self.host.start()
        self.host.send("event start")
        wait_until(self.host, lambda rs: len(shown_counts(rs)) >= 1, 60, "the first count shown")
        (self.entry, (_t, count)), = shown_counts(self.host.records()).items()
        if count != 1:
            raise RuntimeError(f"the plug-in counted {count}, not 1")

    def check(self):
        self.host.send(f'menu #{self.entry} "Check for mail now!"')

    def finish(self):
        self.host.send("quit")
        self.host.finish(timeout=60)


def check_seconds(session, protocol):
    when = first_line(session, "c", LAST_COMMAND[protocol])
    if when is None:
        raise RuntimeError("a check ended without its last command")
    return when - session["connected"]


def split_seconds(session, protocol):
    """(server's seconds, client's seconds, turns) of one check up to its
    last command: the server's from the connect to the greeting and from
    each command to the line that ends its answer (a POP3 reply, an IMAP
    tagged answer), the client's from that line to the next command."""
    server = client = 0.0
    answered = asked = None
    turns = 0
    for when, side, line in session["lines"]:
        if side == "s":
            if answered is None and asked is None and turns == 0:
                server += when - session["connected"]
                answered = when
            elif asked is not None and not (protocol == "imap" and line.startswith((b"*", b"+"))):
                server += when - asked
                answered, asked = when, None
        else:
            if answered is not None:
                client += when - answered
                turns += 1
            asked, answered = when, None
            if re.search(LAST_COMMAND[protocol], line):
                break
    return server, client, turns


def finish_all(plugin, floor, relays, server):
    """Ends whatever of a part's clients, relays and server it started."""
    if plugin:
        plugin.finish()
    if floor:
        floor.finish()
    for relay in relays.values():
        relay.stop()
    server.stop()


def timed_rounds(kind, protocol, rounds):
    """Wire seconds of the native client, the floor client and the plug-in,
    one check of each per round, and each one's split."""
    server = Server(kind, protocol)
    relays = {name: LineRelay(server.host, server.port) for name in ("native", "floor", "plugin")}
    plugin = floor = None
    try:
        plugin = PluginClient(protocol, relays["plugin"].host, relays["plugin"].port)
        floor = FloorClient(protocol, relays["floor"].host, relays["floor"].port, rounds + 1)
        # Warm-ups: the plug-in's first check is its start's.
        floor.check()
        native_check(protocol, relays["native"].host, relays["native"].port)
        runs = {"native": lambda: native_check(protocol, relays["native"].host, relays["native"].port),
                "floor": floor.check, "plugin": plugin.check}
        order = ["native", "floor", "plugin"]
        for number in range(rounds):
            for name in order[number % 3:] + order[:number % 3]:
                done = len(relays[name].sessions)
                runs[name]()
                relays[name].wait_sessions(done + 1)
                time.sleep(0.2)  # the server's processes of the last check end
    finally:
        finish_all(plugin, floor, relays, server)
    return {name: ([check_seconds(s, protocol) for s in relay.sessions[1:]],
                   [split_seconds(s, protocol) for s in relay.sessions[1:]]) for name, relay in relays.items()}


# ---- Calls into the Wine server ----

REQUEST = re.compile(rb"^([0-9a-f]{4,8}): (\w+)\((?!\) =)")


class TracedPrefix:
    """A Wine prefix of its own whose wineserver traces every request."""

    def __init__(self, prefix=TRACE_PREFIX):
        self.prefix = prefix
        self.trace_path = os.path.join(prefix + "-requests.log")
        self.env = {"VELMORA_WINEPREFIX": prefix}
        os.makedirs(prefix, exist_ok=True)
        self._wineserver(["-k"])  # a server of an earlier run, without the trace
        self._trace = open(self.trace_path, "wb")
        self.server = subprocess.Popen(["wineserver", "-f", "-d1", "-p"], env=self._wine_env(),
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self._trace,
                                       start_new_session=True)
        time.sleep(0.5)
        subprocess.run([WINE_RUN, "cmd.exe", "/c", "exit"], env=dict(os.environ, **self.env), timeout=300,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)

    def _wine_env(self):
        return dict(os.environ, WINEPREFIX=self.prefix, WINEARCH="win32")

    def _wineserver(self, args):
        subprocess.run(["wineserver", *args], env=self._wine_env(), timeout=60, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)

    def size(self):
        self._trace.flush()
        return os.path.getsize(self.trace_path)

    def requests(self, begin, end):
        """{thread: [request names, in order]} of the trace between two sizes."""
        with open(self.trace_path, "rb") as f:
            f.seek(begin)
            text = f.read(end - begin)
        threads = collections.defaultdict(list)
        for line in text.split(b"\n"):
            match = REQUEST.match(line)
            if match:
                threads[match.group(1).decode()].append(match.group(2).decode())
        return threads

    def stop(self):
        self._wineserver(["-k"])
        try:
            self.server.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.server.kill()
        self._trace.close()
        os.remove(self.trace_path)


def check_thread(threads):
    """The thread that made the check: the one with the most socket receives."""
    return max(threads, key=lambda t: (threads[t].count("recv_socket"), len(threads[t])))


def between_marks(requests):
    """The floor client's requests between its two marks (open_event), which
    leave out its reading of standard input and its answer."""
    marks = [i for i, name in enumerate(requests) if name == "open_event"]
    if len(marks) < 2:
        raise RuntimeError("the floor client's marks are not in the trace")
    return requests[marks[0] + 1:marks[-1]]


def counted_checks(traced, kind, protocol, checks):
    """Per client, per check: (the check thread's requests, all threads' requests)."""
    server = Server(kind, protocol)
    relays = {name: LineRelay(server.host, server.port) for name in ("floor", "plugin")}
    plugin = floor = None
    counts = {"floor": [], "plugin": []}
    try:
        plugin = PluginClient(protocol, relays["plugin"].host, relays["plugin"].port, env=traced.env)
        floor = FloorClient(protocol, relays["floor"].host, relays["floor"].port, checks + 1, env=traced.env)
        floor.check()
        time.sleep(0.5)
        runs = {"floor": floor.check, "plugin": plugin.check}
        for _ in range(checks):
            for name in ("floor", "plugin"):
                done = len(relays[name].sessions)
                begin = traced.size()
                runs[name]()
                relays[name].wait_sessions(done + 1)
                time.sleep(0.3)  # the check's last calls (closing, the entry) are made
                threads = traced.requests(begin, traced.size())
                own = threads[check_thread(threads)]
                if name == "floor":
                    own = between_marks(own)
                counts[name].append((collections.Counter(own), sum(len(r) for r in threads.values())))
                time.sleep(0.2)
    finally:
        finish_all(plugin, floor, relays, server)
    return counts


def counted_batch(traced, kind, protocol, n):
    """The calls into the Wine server of n accounts all due at "start" (each
    checked hourly, so the start's check is the only one), from the host's
    "event start" until every entry shows its count, every connection has
    closed and 0.3 s passed: (the worker's requests, all threads' total)."""
    server = Server(kind, protocol, users=n)
    relay = LineRelay(server.host, server.port)
    host = None
    try:
        host = DevHost(["pop3.dll"], script="-", env=traced.env)
        accounts = (imap_accounts if protocol == "imap" else mail_accounts)(relay, n, NOT_DUE_FOR)
        write_bench_pop3_ini(host.settings_dir, accounts)
        host.start()
        host.run("wait 1")  # loaded and reading the script: its start-up is not counted
        begin = traced.size()
        host.send("event start")
        wait_until(host, lambda rs: sum(1 for _t, c in shown_counts(rs).values() if c == 1) >= n,
                   max(60, 2 * n), f"all {n} counts shown")
        relay.wait_sessions(n)
        time.sleep(0.3)  # the checks' last calls (closing, the entries) are made
        threads = traced.requests(begin, traced.size())
    finally:
        if host:
            host.send("quit")
            host.finish(timeout=60)
        relay.stop()
        server.stop()
    return collections.Counter(threads[check_thread(threads)]), sum(len(r) for r in threads.values())


def count_part(traced, kinds, protocols, checks, labels):
    """The tables of the traced single checks; their rows for the targets table."""
    targets = []
    for kind in kinds:
        for protocol in protocols:
            counts = counted_checks(traced, kind, protocol, checks)
            rows = []
            for name in ("floor", "plugin"):
                own = [sum(c.values()) for c, _all in counts[name]]
                everything = [a for _c, a in counts[name]]
                names = collections.Counter()
                for c, _all in counts[name]:
                    names.update(c)
                common = ", ".join(f"{n} {v / len(counts[name]):.1f}" for n, v in names.most_common(8))
                rows.append([labels[name], len(own), f"{median(own):.0f}", spread(own, 1, 0),
                             f"{median(everything):.0f}", common])
            print_table(f"Calls into the Wine server per {protocol.upper()} check against {kind} "
                        f"({checks} traced checks each)",
                        ["client", "checks", "check thread, median", "spread", "all threads, median",
                         "requests of the check thread, mean per check"], rows)
            own = median([sum(c.values()) for c, _all in counts["plugin"]])
            floor_own = median([sum(c.values()) for c, _all in counts["floor"]])
            targets.append((f"Wine server calls, {protocol.upper()} against {kind}",
                            f"at most {CALLS_TARGET} per check",
                            f"{own:.0f} (the floor client: {floor_own:.0f})", own <= CALLS_TARGET))
    return targets


def batch_part(traced, kinds, protocols, n):
    """The table of the batches' calls per account; their rows for the
    targets table (informational: the batch has no target of its own)."""
    rows, targets = [], []
    for kind in kinds:
        for protocol in protocols:
            own, everything = counted_batch(traced, kind, protocol, n)
            total = sum(own.values())
            common = ", ".join(f"{name} {v / n:.1f}" for name, v in own.most_common(8))
            rows.append([protocol.upper(), kind, total, f"{total / n:.1f}", everything, f"{everything / n:.1f}",
                         common])
            targets.append((f"Wine server calls per account, {n} {protocol.upper()} accounts all due against {kind}",
                            f"no target; the one check's is at most {CALLS_TARGET}",
                            f"{total / n:.1f} on the worker ({total} in all), all threads {everything / n:.1f}",
                            None))
    print_table(f"Calls into the Wine server per account, {n} accounts all due at start, from \"event start\" "
                "until every count is shown and every connection closed",
                ["protocol", "server", "worker", "worker per account", "all threads", "all per account",
                 "requests of the worker, mean per account"], rows)
    return targets


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--check-rounds", type=int, default=12, help="timed rounds per server and protocol")
    parser.add_argument("--count-checks", type=int, default=4, help="traced checks per client, server and protocol")
    parser.add_argument("--batch-accounts", type=int, default=20,
                        help="accounts all due at start whose calls are counted together (0: none)")
    parser.add_argument("--protocols", default="pop3,imap")
    parser.add_argument("--servers", default="dovecot,fast")
    args = parser.parse_args(argv)
    protocols = [p for p in args.protocols.split(",") if p]
    kinds = [k for k in args.servers.split(",") if k]

    print("\n".join(machine_lines()))
    targets = []
    labels = {"native": "native Python (socket / imaplib)", "floor": "floor: bare Winsock client in Wine",
              "plugin": "pop3.dll, check now"}
    for kind in kinds:
        for protocol in protocols:
            figures = timed_rounds(kind, protocol, args.check_rounds)
            floor_median = median(figures["floor"][0])
            rows, split_rows = [], []
            for name in ("native", "floor", "plugin"):
                seconds, splits = figures[name]
                per_round = [p / f for p, f in zip(seconds, figures["floor"][0])]
                rows.append([labels[name], len(seconds), f"{median(seconds) * 1000:.2f}", spread(seconds, 1000),
                             f"{median(seconds) / floor_median:.2f}",
                             f"{median(seconds) / median(figures['native'][0]):.2f}",
                             spread(per_round) if name == "plugin" else ""])
                turns = splits[0][2] if splits else 0
                client = [c for _s, c, _t in splits]
                split_rows.append([labels[name], f"{median([s for s, _c, _t in splits]) * 1000:.2f}",
                                   f"{median(client) * 1000:.2f}", spread(client, 1000), turns,
                                   f"{median(client) / max(turns, 1) * 1000:.3f}"])
            print_table(f"One {protocol.upper()} check against {kind}, connect to its last command on the wire (ms), "
                        f"{args.check_rounds} rounds, order rotated",
                        ["client", "checks", "median", "spread", "x floor", "x native", "plug-in / floor per round"],
                        rows)
            print_table(f"Where the {protocol.upper()} check's time goes against {kind} (ms): the server answering, "
                        "the client between an answer and its next command",
                        ["client", "server, median", "client, median", "client, spread", "turns", "per turn"],
                        split_rows)
            ratio = median(figures["plugin"][0]) / floor_median
            targets.append((f"{protocol.upper()} check against {kind}", f"within {FLOOR_TARGET:.2f} x the floor",
                            f"{ratio:.2f} x ({median(figures['plugin'][0]) * 1000:.2f} against "
                            f"{floor_median * 1000:.2f} ms; native "
                            f"{median(figures['native'][0]) * 1000:.2f} ms)", ratio <= FLOOR_TARGET))

    if args.count_checks > 0 or args.batch_accounts > 0:
        traced = TracedPrefix()
        try:
            if args.count_checks > 0:
                targets += count_part(traced, kinds, protocols, args.count_checks, labels)
            if args.batch_accounts > 0:
                targets += batch_part(traced, kinds, protocols, args.batch_accounts)
        finally:
            traced.stop()

    print_verdicts(targets)
    print("\n" + rerun_line(__file__, sys.argv[1:] if argv is None else argv))
    return 0


if __name__ == "__main__":
    sys.exit(main())
