"""The IMAP dialogue's rules against Dovecot's real IMAP server: imap_probe.exe
speaks them over Winsock inside Wine and logs every step, and each test reads
that log. Counts agree with imaplib's, a change reaches an idling connection
within a second, the IDLE is renewed, refusals are told in their words, and
no check changes a flag of the mailbox."""

import imaplib
import os
import shutil
import subprocess
import tempfile
import time
import unittest

import peers
from devhost import WINE_RUN, find_artifact, to_windows
from imap_reference import imap_check

PASSWORD = 'pa"ss\\ word'   # quoted, with its quote and backslash escaped


class Probe:
    """One run of imap_probe.exe; its log read as it grows."""

    def __init__(self, server, password=PASSWORD, *options):
        self.dir = tempfile.mkdtemp(prefix="velmora-imap-probe-")
        self.log = os.path.join(self.dir, "probe.log")
        args = [find_artifact("imap_probe.exe"), server.host, str(server.port), "ann", password,
                to_windows(self.log), *options]
        self.process = subprocess.Popen([WINE_RUN, *args], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, start_new_session=True)

    def lines(self):
        try:
            with open(self.log, encoding="latin-1") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def wait_for(self, line, after=0, timeout=15.0):
        """The index of the first log line from `after` on that starts with `line`."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for i, got in enumerate(self.lines()[after:], after):
                if got.startswith(line):
                    return i
            time.sleep(0.02)
        raise AssertionError(f"no {line!r} after line {after} in {self.lines()!r}")

    def finish(self, timeout=30.0):
        self.process.wait(timeout=timeout)
        return self.lines()

    def cleanup(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, 9)
            self.process.wait()
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.cleanup()


class ImapDialogueTest(unittest.TestCase):
    def setUp(self):
        self.server = peers.DovecotImap(users={"ann": PASSWORD}).start()
        self.addCleanup(self.server.cleanup)
        for i in range(3):
            self.server.deliver("ann", subject=f"Message {i}")
        self.server.mark_seen("ann", 1)
        self.flags = self.server.flags("ann")

    def assertFlagsUnchanged(self):
        self.assertEqual(self.server.flags("ann"), self.flags, "a check changed the mailbox")

    def test_polled_check_writes_exactly_its_commands(self):
        with Probe(self.server, PASSWORD, "--poll") as probe:
            lines = probe.finish()
        self.assertEqual(lines, [
            'sent v1 LOGIN "ann" "pa\\"ss\\\\ word"\\r\\n',
            "sent v2 STATUS \"INBOX\" (MESSAGES UNSEEN)\\r\\n",
            "sent v3 LOGOUT\\r\\n",
            "count 2 up",
            "finished",
            "end"])
        self.assertEqual(imap_check(self.server.host, self.server.port, "ann", PASSWORD), (3, 2))
        self.assertFlagsUnchanged()

    def test_idle_sees_each_change_within_a_second_and_is_renewed(self):
        with Probe(self.server, PASSWORD, "--renew-ms", "2000") as probe:
            at = probe.wait_for("idling")
            lines = probe.lines()
            self.assertIn("sent v3 EXAMINE INBOX\\r\\n", lines)
            self.assertIn("count 2 up", lines)
            for change, expected in [(lambda: self.server.deliver("ann"), "count 3 up"),
                                     (lambda: self.server.mark_seen("ann", 2), "count 1 down")]:
                started = time.monotonic()
                change()
                at = probe.wait_for(expected, after=at, timeout=5.0)
                self.assertLess(time.monotonic() - started, 1.0, f"{expected} came late")
                at = probe.wait_for("idling", after=at)
            # Renewed without a count: DONE, IDLE, idling again.
            at = probe.wait_for("renewing", after=at, timeout=5.0)
            self.assertEqual(probe.lines()[at + 1], "sent DONE\\r\\n")
            renewed = probe.wait_for("idling", after=at)
            self.assertFalse([l for l in probe.lines()[at:renewed] if l.startswith("count")])
            # Only the mail program's marks are in the mailbox.
            self.assertEqual(self.server.unseen("ann"), 1)
            flags = self.server.flags("ann")
            self.server.restart()
            probe.wait_for("closed", after=renewed)
            self.assertEqual(self.server.flags("ann"), flags)

    def test_refusals_in_words(self):
        cases = [
            ("wrong password", {}, "wrong", "failed: the server refused the user name or password"),
            ("connection limit", {"max_connections": 1}, PASSWORD, "failed: the server refused the login for now"),
            ("plain port wanting TLS", {"plaintext_login": False}, PASSWORD,
             "failed: the server wants TLS: tick TLS (port 995 or 993)"),
        ]
        for name, server_options, password, words in cases:
            with self.subTest(name):
                # From another loopback address Dovecot does not take the
                # connection for a local, secure one.
                address = peers.free_loopback_address(143)
                with peers.DovecotImap(users={"ann": PASSWORD}, address=address, **server_options) as server:
                    server.deliver("ann")
                    flags = server.flags("ann")
                    held = None
                    if server.max_connections == 1:
                        held = imaplib_session(server)
                    with Probe(server, password, "--poll") as probe:
                        lines = probe.finish()
                    if held is not None:
                        held.logout()
                    self.assertTrue(lines[-2].startswith(words), lines)
                    self.assertEqual(lines[-1], "end")
                    # The password never goes where LOGIN is refused.
                    if not server.plaintext_login:
                        self.assertEqual([l for l in lines if l.startswith("sent")], [])
                    self.assertEqual(server.flags("ann"), flags)


def imaplib_session(server):
    client = imaplib.IMAP4(server.host, server.port, timeout=10)
    client.login("ann", PASSWORD)
    return client


if __name__ == "__main__":
    unittest.main()
