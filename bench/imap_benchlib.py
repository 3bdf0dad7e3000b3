"""What the IMAP benchmarks share: Dovecot's IMAP server sized for hundreds
of idling clients, IMAP accounts for pop3.ini, and a relay that notes when
each line passes it, in either direction (time.monotonic(), seconds).

IMAP commands and answers are lines, so a benchmark can time any step of a
dialogue on the wire: a check from the connect to its LOGOUT line, or an
idling account from the server's EXISTS to the plug-in's next IDLE.
"""

import dataclasses
import re
import threading
import time

from benchlib import LoopbackServer, mail_accounts, many_clients_config, relay_both_ways
from peers import DovecotImap

__all__ = ["BenchDovecotImap", "imap_accounts", "LineRelay", "first_line"]

class BenchDovecotImap(DovecotImap):
    """The harness's Dovecot IMAP server with room for `clients` parallel
    connections (its defaults queue clients beyond 100 processes).
    `idle_notify` is imap_idle_notify_interval: Dovecot sends "* OK Still
    here" on every idling connection that often (2 minutes by default), which
    would wake every idling client; an idle benchmark sets it longer than
    its run."""

    def __init__(self, clients=100, idle_notify=None, **kwargs):
        self.clients = clients
        self.idle_notify = idle_notify
        super().__init__(**kwargs)

    def configure(self):
        super().configure()
        with open(self.config_path, "a", encoding="utf-8") as f:
            f.write(many_clients_config(self.clients, ["imap-login", "imap"]))
            if self.idle_notify is not None:
                f.write(f"imap_idle_notify_interval = {self.idle_notify}\n")


def imap_accounts(server, n, interval, port=None):
    """The benchmark accounts acct0 .. acct(n-1) as IMAP accounts on
    `server` (or on `port` of the same host, a relay in front of it)."""
    accounts = [dataclasses.replace(a, protocol="imap") for a in mail_accounts(server, n, interval)]
    if port is not None:
        accounts = [dataclasses.replace(a, port=port) for a in accounts]
    return accounts


class LineRelay(LoopbackServer):
    """A TCP relay on loopback in front of one server, passing every byte
    on as it comes, that notes each line it sees: per connection a list of
    (monotonic seconds, "c" from the client or "s" from the server, the
    line without its ending), the connect time and the close time."""

    def __init__(self, server_host, server_port, host="127.0.0.1"):
        self.server = (server_host, server_port)
        self.sessions = []  # every connection so far, in the order they came
        self._lock = threading.Condition()
        super().__init__(host, backlog=256)

    def accepted(self, when):
        session = {"connected": when, "lines": [], "closed": None}
        with self._lock:
            self.sessions.append(session)
        return session

    def serve(self, client, session):
        pending = {"c": b"", "s": b""}

        def passed(side, data, when):
            pending[side] += data
            while b"\n" in pending[side]:
                line, pending[side] = pending[side].split(b"\n", 1)
                with self._lock:
                    session["lines"].append((when, side, line.rstrip(b"\r")))
                    self._lock.notify_all()

        relay_both_ways(client, self.server, passed)
        with self._lock:
            session["closed"] = time.monotonic()
            self._lock.notify_all()

    def wait_line(self, session, side, pattern, after=0.0, timeout=30.0):
        """The time of the first line from `side` matching `pattern` (bytes
        regex) noted after `after`, waiting for it."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                found = first_line(session, side, pattern, after)
                if found is not None:
                    return found
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"no line {pattern!r} from {side} within {timeout} s")
                self._lock.wait(left)

    def wait_sessions(self, n, timeout=60.0):
        """Waits until n connections have closed; returns every connection."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while sum(1 for s in self.sessions if s["closed"] is not None) < n:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError(f"fewer than {n} connections through the relay closed")
                self._lock.wait(left)
            return list(self.sessions)



def first_line(session, side, pattern, after=0.0):
    """The time of the first line from `side` matching `pattern` after `after`, or None."""
    for when, who, line in list(session["lines"]):
        if who == side and when > after and re.search(pattern, line):
            return when
    return None
