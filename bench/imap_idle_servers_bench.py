#!/usr/bin/env python3
"""How soon an idling client hears of new mail, server by server: Python's
imaplib in IDLE and pop3.dll's entry in the development host, against every
IMAP server this machine can run.

  python3 bench/imap_idle_servers_bench.py [--rounds 5] [--phase 60]
      [--servers dovecot,courier,courier-enhanced,cyrus,cyrus-idled]

The servers, each on loopback with a configuration and users of its own in
a temporary folder:

- dovecot: Dovecot's IMAP server as the tests run it (peers.DovecotImap);
- courier / courier-enhanced: Courier IMAP with Debian's /etc/courier/imapd,
  and the same with IMAP_ENHANCEDIDLE=1;
- cyrus / cyrus-idled: Cyrus IMAP with Debian's imapd.conf settings, without
  and with `idled` in cyrus.conf.

Courier and Cyrus run from their Debian packages unpacked by tools/setup
(see unpacked_servers.py). A server that cannot run here is named with what
stopped it, and the others are measured.

Every server has one user, u0, with one message to begin with. On each,
two clients idle on INBOX: an imaplib connection (EXAMINE, IDLE; on each
EXISTS it ends the IDLE and begins the next) and one IMAP account of
pop3.dll, all the servers' accounts in one development host (its own Wine
prefix, build/wineprefix-idle-servers). The plug-in's connection goes
through a relay (imap_benchlib.LineRelay) that notes when the server's
EXISTS reached it, so the server's delay and the plug-in's own time are
told apart.

Each round first waits: over the rounds the waits spread evenly from 0 to
--phase seconds, in a shuffled order. A server that looks for new mail on
a timer tells of it after whatever is left of its period, so waits that
cover the period show the delays a user meets, not one point of them;
then each round
delivers one message to each server a second apart (Dovecot and Courier:
into the maildir as a delivery agent does; Cyrus: over LMTP) and waits
until both clients of every server have heard of it: imaplib's EXISTS,
and the entry's new count, read from the transcript every 5 ms.

Targets: on Dovecot, the tests' server, the entry shows the new count
within 1 s of the delivery (median), as bench/imap_idle_bench.py asks with
200 accounts; on every server the entry shows it within 1 s of the
server's EXISTS on the plug-in's connection, every round: any delay beyond
that is the server's, and imaplib meets it too.
"""

import argparse
import os
import random
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "harness"))

from benchlib import (Account, DevHost, machine_lines, median, print_table, print_verdicts,  # noqa: E402
                      rerun_line, spread, write_bench_pop3_ini)
from idle_bench import prefix_for, start_prefix, stop_prefix  # noqa: E402
from imap_benchlib import LineRelay, first_line  # noqa: E402
from imap_idle_bench import latest_counts  # noqa: E402
from peers import DovecotImap  # noqa: E402
from unpacked_servers import UNPACKED_ROOT, CourierImap, CyrusImap, unpacked_missing  # noqa: E402

USER, PASSWORD = "u0", "pw0"
NOT_DUE_FOR = 3600          # seconds between polled checks: only IDLE brings the news
SHOWN_TARGET = 1.0          # seconds, median, on Dovecot
BEYOND_SERVER_TARGET = 1.0  # seconds from the server's EXISTS to the entry, every round
ROUND_TIMEOUT = 150.0       # seconds: the slowest server looks once a minute
GAP = 1.0                   # seconds between the deliveries of one round

# name -> (server, setting, target from the delivery to the entry or None, factory)
SERVERS = {
    "dovecot": ("Dovecot 2.3", "as the tests run it", SHOWN_TARGET,
                lambda root: DovecotImap(users={USER: PASSWORD})),
    "courier": ("Courier IMAP 5.0", "Debian's settings (IMAP_ENHANCEDIDLE=0)", None,
                lambda root: CourierImap({USER: PASSWORD}, enhanced_idle=False, root=root)),
    "courier-enhanced": ("Courier IMAP 5.0", "IMAP_ENHANCEDIDLE=1", None,
                         lambda root: CourierImap({USER: PASSWORD}, enhanced_idle=True, root=root)),
    "cyrus": ("Cyrus IMAP 3.6", "Debian's settings, no idled", None,
              lambda root: CyrusImap({USER: PASSWORD}, idled=False, root=root)),
    "cyrus-idled": ("Cyrus IMAP 3.6", "idled in cyrus.conf", None,
                    lambda root: CyrusImap({USER: PASSWORD}, idled=True, root=root)),
}
UNPACKED = {"courier", "courier-enhanced", "cyrus", "cyrus-idled"}


class ImaplibIdler:
    """One imaplib connection idling on INBOX in a thread of its own; notes
    the time and the number of every EXISTS the server sends."""

    def __init__(self, host, port):
        import imaplib
        self.client = imaplib.IMAP4(host, port, timeout=30)
        self.client.login(USER, PASSWORD)
        status, _ = self.client.select("INBOX", readonly=True)
        if status != "OK":
            raise RuntimeError(f"imaplib: EXAMINE INBOX answered {status}")
        self.client.sock.settimeout(None)
        self.exists = []  # (monotonic seconds, message count)
        self.idling = threading.Event()
        self.failure = None
        self._lock = threading.Condition()
        self._stopping = False
        self._idle()
        threading.Thread(target=self._run, daemon=True).start()
        if not self.idling.wait(30):
            raise RuntimeError("imaplib: IDLE was not answered within 30 s")

    def _idle(self):
        self.tag = self.client._new_tag()
        self.client.send(self.tag + b" IDLE\r\n")

    def _run(self):
        try:
            while not self._stopping:
                line = self.client.readline()
                if not line:
                    raise ConnectionError("the server closed the connection")
                when = time.monotonic()
                words = line.split()
                if line.startswith(b"+"):
                    self.idling.set()
                elif len(words) == 3 and words[0] == b"*" and words[2].upper() == b"EXISTS":
                    with self._lock:
                        self.exists.append((when, int(words[1])))
                        self._lock.notify_all()
                    self.idling.clear()
                    self.client.send(b"DONE\r\n")
                elif words and words[0] == self.tag:
                    if words[1].upper() != b"OK":
                        raise RuntimeError(f"imaplib: the IDLE ended with {line!r}")
                    self._idle()
        except Exception as e:  # noqa: BLE001 (told by heard())
            if not self._stopping:
                self.failure = e
                with self._lock:
                    self._lock.notify_all()

    def heard(self, count, after):
        """When the server first told of `count` messages (or more) after `after`, or None."""
        if self.failure is not None:
            raise RuntimeError(f"imaplib: {self.failure}")
        for when, n in list(self.exists):
            if when > after and n >= count:
                return when
        return None

    def stop(self):
        self._stopping = True
        try:
            self.client.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.client.sock.close()


class Measured:
    """One server of the run: the server, the relay in front of it for the
    plug-in, the imaplib client, and the figures of each round."""

    def __init__(self, name, index, root):
        self.name = name
        self.label, self.setting, self.target, factory = SERVERS[name]
        self.display = f"acct{index}"
        self.index = index
        self.server = factory(root)
        self.relay = None
        self.imaplib = None
        self.rounds = []  # (imaplib, entry, server's EXISTS to the plug-in) seconds from the delivery

    def start(self):
        self.server.start()
        self.server.deliver(USER)
        self.relay = LineRelay(self.server.host, self.server.port)
        self.count = 1

    def account(self):
        # The account is known by its address: one of its own per server.
        return Account(f"{self.name}@example.test", username=USER, password=PASSWORD, server=self.relay.host,
                       port=self.relay.port, attempt=NOT_DUE_FOR, display=self.display, protocol="imap")

    def plugin_session(self):
        """The plug-in's open connection that is idling now."""
        for session in reversed(list(self.relay.sessions)):
            lines = list(session["lines"])
            idle = [w for w, side, line in lines if side == "c" and line.upper().endswith(b" IDLE")]
            if session["closed"] is None and idle and first_line(session, "s", rb"^\+", idle[-1]) is not None:
                return session
        return None

    def stop(self):
        if self.imaplib is not None:
            self.imaplib.stop()
        if self.relay is not None:
            self.relay.stop()
        self.server.cleanup()


def wait_all_idling(host, measured, timeout=120.0):
    deadline = time.monotonic() + timeout
    while True:
        counts = latest_counts(host.records())
        waiting = [m.name for m in measured
                   if m.plugin_session() is None or counts.get(m.index, (None, 0))[1] != m.count]
        if not waiting:
            return
        if time.monotonic() > deadline or not host.running():
            raise RuntimeError(f"the plug-in is not idling on {', '.join(waiting)} with the first count shown\n"
                               f"{host.describe()}")
        time.sleep(0.1)


def phase_waits(rounds, phase, rng):
    """Seconds to wait before each round: spread evenly over [0, phase), shuffled."""
    waits = [(k + 0.5) * phase / rounds for k in range(rounds)]
    rng.shuffle(waits)
    return waits


def one_round(host, measured, wait):
    """After `wait` seconds, delivers to each server in turn, GAP apart, and
    watches every client meanwhile: the times are taken as they happen,
    not after the last delivery."""
    time.sleep(wait)
    delivered, sessions, heard, shown = {}, {}, {}, {}
    began = time.monotonic()
    deadline = began + GAP * len(measured) + ROUND_TIMEOUT
    while len(heard) < len(measured) or len(shown) < len(measured):
        now = time.monotonic()
        due = [m for i, m in enumerate(measured) if m.name not in delivered and now >= began + i * GAP]
        for m in due:
            sessions[m.name] = m.plugin_session()
            if sessions[m.name] is None:
                raise RuntimeError(f"{m.name}: the plug-in is not idling\n{host.describe()}")
            m.count += 1
            delivered[m.name] = time.monotonic()
            m.server.deliver(USER)
        if now > deadline:
            late = [m.name for m in measured if m.name not in heard or m.name not in shown]
            raise RuntimeError(f"no news of the delivery within {ROUND_TIMEOUT:.0f} s on {', '.join(late)}\n"
                               f"{host.describe()}")
        counts = latest_counts(host.records())
        now = time.monotonic()
        for m in measured:
            if m.name not in delivered:
                continue
            if m.name not in shown and counts.get(m.index, (None, 0))[1] == m.count:
                shown[m.name] = now
            if m.name not in heard:
                when = m.imaplib.heard(m.count, delivered[m.name])
                if when is not None:
                    heard[m.name] = when
        time.sleep(0.005)
    for m in measured:
        t0 = delivered[m.name]
        exists = first_line(sessions[m.name], "s", rb"^\* \d+ EXISTS$", t0)
        m.rounds.append((heard[m.name] - t0, shown[m.name] - t0, None if exists is None else exists - t0,
                         None if exists is None else shown[m.name] - exists))


def cell(values):
    values = [v for v in values if v is not None]
    if not values:
        return "-"
    return f"{median(values):.3f} ({spread(values, 1, 3)})"


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=5, help="deliveries per server (default 5)")
    parser.add_argument("--phase", type=float, default=60.0,
                        help="the waits before the rounds spread over this many seconds (default 60)")
    parser.add_argument("--servers", default=",".join(SERVERS),
                        help=f"comma-separated, of {', '.join(SERVERS)} (default all)")
    parser.add_argument("--unpacked", default=UNPACKED_ROOT, help=f"the unpacked packages (default {UNPACKED_ROOT})")
    parser.add_argument("--seed", type=int, default=None, help="seed of the order of the waits")
    args = parser.parse_args(argv)
    names = [n.strip() for n in args.servers.split(",") if n.strip()]
    unknown = [n for n in names if n not in SERVERS]
    if unknown or not names:
        parser.error(f"unknown servers: {', '.join(unknown)}" if unknown else "no servers named")

    print("\n".join(machine_lines()))
    rng = random.Random(args.seed)
    not_run = {}
    missing = unpacked_missing(args.unpacked) if UNPACKED & set(names) else ""
    measured = []
    for name in names:
        if name in UNPACKED and missing:
            not_run[name] = missing
        else:
            measured.append(Measured(name, len(measured), args.unpacked))
    started = []
    host = None
    prefix = prefix_for("servers")
    try:
        for m in measured:
            try:
                m.start()
                started.append(m)
            except Exception as e:  # noqa: BLE001 (a server that cannot run is told, the others measured)
                words = " | ".join(line.strip() for line in str(e).splitlines() if line.strip())
                not_run[m.name] = (words or type(e).__name__)[:400]
                m.stop()
        measured = started
        for i, m in enumerate(measured):
            m.index, m.display = i, f"acct{i}"
        if measured:
            host = DevHost(["pop3.dll"], script="-", env={"VELMORA_WINEPREFIX": prefix})
            write_bench_pop3_ini(host.settings_dir, [m.account() for m in measured])
            start_prefix(prefix)
            host.start()
            host.run("wait 500")
            host.send("event start")
            wait_all_idling(host, measured)
            for m in measured:
                m.imaplib = ImaplibIdler(m.server.host, m.server.port)
            for wait in phase_waits(args.rounds, args.phase, rng):
                one_round(host, measured, wait)
            host.send("quit")
            host.finish(timeout=60)
    finally:
        if host is not None:
            host.cleanup()
            stop_prefix(prefix)
        for m in started:
            m.stop()

    rows = [[m.label, m.setting, cell([r[0] for r in m.rounds]), cell([r[1] for r in m.rounds]),
             cell([r[2] for r in m.rounds]), cell([r[3] for r in m.rounds])] for m in measured]
    rows += [[SERVERS[n][0], SERVERS[n][1], "not run: " + reason, "", "", ""] for n, reason in not_run.items()]
    print_table(f"From a delivery to an idling client hearing of it (s, median and lowest to highest), "
                f"{args.rounds} rounds, waits before them spread over {args.phase:.0f} s",
                ["server", "setting", "imaplib's EXISTS", "pop3.dll's entry", "EXISTS to the plug-in",
                 "EXISTS to the entry"], rows)
    verdicts = []
    for m in measured:
        shown = [r[1] for r in m.rounds]
        beyond = [r[3] for r in m.rounds if r[3] is not None]
        what = f"{m.label}, {m.setting}"
        if m.target is not None:
            verdicts.append((f"{what}: delivery to the entry", f"median within {m.target:.0f} s",
                             f"{median(shown):.3f} s", median(shown) <= m.target))
        verdicts.append((f"{what}: the server's EXISTS to the entry",
                         f"within {BEYOND_SERVER_TARGET:.0f} s every round",
                         f"at most {max(beyond):.3f} s" if beyond else "no EXISTS seen",
                         len(beyond) == len(m.rounds) and max(beyond) <= BEYOND_SERVER_TARGET))
    print_verdicts(verdicts)
    print("\n" + rerun_line(__file__, sys.argv[1:] if argv is None else argv))
    return 0


if __name__ == "__main__":
    sys.exit(main())
