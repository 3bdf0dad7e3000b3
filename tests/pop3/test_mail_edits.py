"""An edit while a check runs, against a scripted server that greets late,
with every byte on the wire recorded: the running exchange sends nothing of
either the old or the new settings once the edit is taken, it is closed, and
the check with the new settings starts at once. A check asked for while one
runs is not forgotten when that one ends."""

import tempfile
import threading
import time
import unittest

from mail_fixture import Account, assert_password_kept, mail_host, wait_until, write_pop3_ini
from scripted import ScriptedServer
from tls_hello import client_hello_server_name
from window_checks import dialog_of, probe

OLD_PASSWORD = "Ed-4o!dP"
NEW_PASSWORD = "Ed-9n!wQ"
CAPTION = "POP3 Account Details"
DIALOG = f'"dialog:{CAPTION}"'
PAGE = "page:POP-3"
TLS_CHOICE = 1012
GREETING_DELAY = 8.0


def late_dialogue(delay):
    """Greets `delay` seconds after the connect, then answers a whole check."""
    def behaviour(session):
        session.sleep(delay)
        session.send("+OK ready\r\n")
        for reply in ("+OK\r\n", "+OK\r\n", "+OK 2 100\r\n", "+OK bye\r\n"):
            session.recv_line(timeout=30)
            session.send(reply)
        session.hold(10)
    return behaviour


class MailEdits(unittest.TestCase):

    def start(self, behaviour, attempt=600):
        server = ScriptedServer(behaviour)
        self.addCleanup(server.stop)
        settings = tempfile.mkdtemp(prefix="velmora-pop3-")
        write_pop3_ini(settings, [Account("ann@work.test", username="ann", password=OLD_PASSWORD,
                                          port=server.port, display="Work", attempt=attempt)])
        host = mail_host(settings).start()
        self.addCleanup(host.cleanup)
        return server, host

    def test_an_edit_ends_the_running_exchange_and_checks_with_the_new_settings(self):
        server, host = self.start(late_dialogue(GREETING_DELAY))
        plain = server.wait_for_connections(1, timeout=20)[0]
        connected = time.monotonic()
        # While the server has not greeted: a new password, and TLS.
        host.run("prefs-show POP-3")
        host.run(f"select-row {PAGE} 1000 ann@work.test")
        host.run(f"click {PAGE} 1002")
        host.wait_for(r'"what":"dialogAdd".*"caption":"POP3 Account Details"')
        probe("set-text", dialog_of(host, CAPTION), "1003", NEW_PASSWORD)
        probe("choose", dialog_of(host, CAPTION), str(TLS_CHOICE), "1")  # TLS from the first byte
        host.run(f"click {DIALOG} 1")
        host.wait_for(r'"what":"dialogRemove".*"caption":"POP3 Account Details"')
        edited = time.monotonic()
        self.assertLess(edited - connected, GREETING_DELAY, "the edit came before the greeting")

        # The plain exchange is closed without a byte, before its greeting.
        self.assertTrue(plain.wait_closed(GREETING_DELAY), "the edit closed the plain exchange")
        self.assertLess(time.monotonic() - connected, GREETING_DELAY)
        # The next check starts at once (the interval is ten minutes), in TLS.
        secure = server.wait_for_connections(2, timeout=5)[1]
        wait_until(lambda: len(secure.received) >= 6, timeout=5, what="the client hello")
        hello = bytes(secure.received)
        self.assertEqual((hello[:2], hello[5]), (b"\x16\x03", 1), "a TLS handshake record with a client hello")
        # The server is given by its address: no SNI (RFC 6066).
        wait_until(lambda: len(secure.received) >= 9 + int.from_bytes(secure.received[6:9], "big"), timeout=5,
                   what="the whole client hello")
        self.assertIsNone(client_hello_server_name(bytes(secure.received)))
        # Afterwards too, nothing more went out on the plain connection.
        time.sleep(GREETING_DELAY + 1 - (time.monotonic() - connected))
        self.assertEqual(bytes(plain.received), b"")
        for session in server.sessions:
            self.assertNotIn(NEW_PASSWORD.encode(), bytes(session.received))
            self.assertNotIn(OLD_PASSWORD.encode(), bytes(session.received))
        host.finish()
        assert_password_kept(self, host, OLD_PASSWORD, NEW_PASSWORD)

    def test_an_edit_of_what_a_check_does_not_use_lets_it_run(self):
        server, host = self.start(late_dialogue(4.0))
        first = server.wait_for_connections(1, timeout=20)[0]
        host.run("prefs-show POP-3")
        host.run(f"select-row {PAGE} 1000 ann@work.test")
        host.run(f"click {PAGE} 1002")
        host.wait_for(r'"what":"dialogAdd".*"caption":"POP3 Account Details"')
        probe("set-text", dialog_of(host, CAPTION), "1009", "Office")
        host.run(f"click {DIALOG} 1")
        host.wait_for(r'"what":"listUpdateText".*"text":"Office \(2\)"', timeout=20)
        self.assertTrue(first.wait_closed(10))
        self.assertEqual(bytes(first.received),
                         b"USER ann\r\nPASS " + OLD_PASSWORD.encode() + b"\r\nSTAT\r\nQUIT\r\n")
        time.sleep(1)
        self.assertEqual(len(server.sessions), 1, "no second check")
        host.finish()

    def test_a_check_asked_for_while_one_runs_comes_when_it_ends(self):
        server, host = self.start(late_dialogue(3.0))
        first = server.wait_for_connections(1, timeout=20)[0]
        host.send('menu Work "Check for mail now!"')
        self.assertTrue(first.wait_closed(20))
        # The end of the first did not clear the mark: the second comes now,
        # not in ten minutes.
        second = server.wait_for_connections(2, timeout=10)[1]
        self.assertTrue(second.wait_closed(20))
        self.assertIn(b"STAT\r\n", bytes(second.received))
        host.finish()


if __name__ == "__main__":
    unittest.main()
