"""What the mail checker does with servers that misbehave in ways Dovecot
never does, played by scripted servers of our own: every byte the plug-in
sends is recorded and compared."""

import tempfile
import unittest

from mail_fixture import Account, assert_password_kept, finished_checks, mail_host, wait_until, write_pop3_ini
from peers import Dovecot
from scripted import ScriptedServer

PASSWORD = "Pq-5s!mK"


def answer(replies):
    """A server that greets, then answers each line the client sends with the
    next reply (None: close instead), then holds."""
    def behaviour(session):
        session.send(replies[0])
        for reply in replies[1:]:
            session.recv_line()
            if reply is None:
                session.close()
                return
            session.send(reply)
        session.hold(30)
    return behaviour


class MailFaults(unittest.TestCase):

    def run_against(self, behaviour, attempt=600, extra_accounts=()):
        server = ScriptedServer(behaviour)
        self.addCleanup(server.stop)
        settings = tempfile.mkdtemp(prefix="velmora-pop3-")
        write_pop3_ini(settings, [Account("ann@work.test", username="ann", password=PASSWORD,
                                          port=server.port, display="Work", attempt=attempt),
                                  *extra_accounts])
        host = mail_host(settings).start()
        self.addCleanup(host.cleanup)
        return server, host

    def test_dialogue_steps_and_the_bytes_sent(self):
        # (server's replies, what the client sends in all, the alert raised or None, the entry text or None)
        cases = [
            ("whole dialogue", ["+OK ready\r\n", "+OK\r\n", "+OK\r\n", "+OK 2 100\r\n"],
             b"USER ann\nPASS " + PASSWORD.encode() + b"\nSTAT\nQUIT\n", "Work: You have 2 messages in your inbox.",
             "Work (2)"),
            ("refused user", ["+OK ready\r\n", "-ERR no such user\r\n"],
             b"USER ann\nQUIT\n", "Work: Login failure.  Invalid username.", None),
            ("stat without a space", ["+OK ready\r\n", "+OK\r\n", "+OK\r\n", "+OK\r\n"],
             b"USER ann\nPASS " + PASSWORD.encode() + b"\nSTAT\nQUIT\n", None, None),
            ("negative stat", ["+OK ready\r\n", "+OK\r\n", "+OK\r\n", "-ERR locked\r\n"],
             b"USER ann\nPASS " + PASSWORD.encode() + b"\nSTAT\nQUIT\n", None, None),
            ("long greeting", ["+OK " + "x" * 1500 + "\r\n"],
             b"USER ann\nQUIT\n", "Work: Login failure.  Invalid username.", None),
        ]
        for name, replies, sent, alert, entry in cases:
            with self.subTest(name):
                server, host = self.run_against(answer(replies))
                session = server.wait_for_connections(1)[0]
                self.assertTrue(session.wait_closed(20), "the plug-in ends the dialogue")
                self.assertEqual(bytes(session.received), sent)
                host.finish()
                alerts = [a["text"] for a in host.calls("systraySetAlert")]
                self.assertEqual(alerts, [alert] if alert else [])
                texts = [r["text"] for r in host.records() if r.get("what") == "listUpdateText"]
                self.assertEqual(texts, [entry] if entry else [])
                assert_password_kept(self, host, PASSWORD)

    def test_username_alert_names_the_connection(self):
        server, host = self.run_against(answer(["+OK\r\n", "-ERR\r\n"]))
        alert = host.wait_for(r'"what":"systraySetAlert"')
        # The alert's data is the connection's id, so a click can find it.
        self.assertRegex(alert["data"], r"^\d+$")
        host.finish()

    def test_negative_greeting_gets_no_answer(self):
        def behaviour(session):
            session.send("-ERR not yet\r\n")
            session.sleep(1.5)
            session.send("+OK now\r\n")
            session.hold(30)
        server, host = self.run_against(behaviour)
        session = server.wait_for_connections(1)[0]
        # The only command came after the positive greeting, on the same connection.
        wait_until(lambda: session.lines(), what="a command")
        self.assertEqual(bytes(session.received), b"USER ann\n")
        self.assertEqual(len(server.sessions), 1)
        host.finish()

    def test_reply_split_over_two_receives_counts_twice(self):
        def behaviour(session):
            session.send("+OK ready\r\n")
            session.recv_line()
            session.send("+O")
            session.recv_line()   # "+O" alone was taken as the USER reply: PASS follows
            session.send("K\r\n")
            session.hold(30)
        server, host = self.run_against(behaviour)
        alert = host.wait_for(r'"what":"systraySetAlert"', timeout=20)
        self.assertEqual(alert["text"], "Work: Login failure.  Invalid password.")
        session = server.sessions[0]
        self.assertTrue(session.wait_closed(20))
        self.assertEqual(bytes(session.received), b"USER ann\nPASS " + PASSWORD.encode() + b"\nQUIT\n")
        host.finish()

    def test_server_closing_mid_dialogue_is_quietly_given_up(self):
        server, host = self.run_against(answer(["+OK ready\r\n", None]))
        session = server.wait_for_connections(1)[0]
        session.wait_closed(20)
        self.assertEqual(bytes(session.received), b"USER ann\n")
        host.finish()
        self.assertEqual(host.calls("systraySetAlert"), [])

    def test_silent_server_is_given_up_and_checked_again(self):
        pop = Dovecot().start()
        self.addCleanup(pop.cleanup)
        pop.add_user("bob", "Bb-8k!x")
        other = Account("bob@home.test", username="bob", password="Bb-8k!x", port=pop.port,
                        display="Home", attempt=60)

        def silent(session):
            session.hold()
        server, host = self.run_against(silent, attempt=60, extra_accounts=[other])
        first = server.wait_for_connections(1)[0]
        # While the silent check waits, the other account is checked again and
        # again, each time the user asks.
        for n in range(2, 6):
            wait_until(lambda: finished_checks(pop, "bob") >= n - 1, what=f"check {n - 1} of the other account")
            host.send('menu Home "Check for mail now!"')
        wait_until(lambda: finished_checks(pop, "bob") >= 5, what="five checks of the other account")
        self.assertFalse(first.closed, "the silent check still waits")
        # The silent check is closed after its time limit, and checked anew
        # when next due.
        self.assertTrue(first.wait_closed(90), "the silent check is given up")
        server.wait_for_connections(2, timeout=45)
        # Given up politely: the connection was up, so it hears QUIT.
        self.assertEqual(bytes(first.received), b"QUIT\n")
        host.finish()


if __name__ == "__main__":
    unittest.main()
