"""What the mail checker does with servers that misbehave in ways Dovecot
never does, played by scripted servers of our own: every byte the plug-in
sends is recorded and compared."""

import re
import tempfile
import time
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
        dialogue = b"USER ann\r\nPASS " + PASSWORD.encode() + b"\r\nSTAT\r\nQUIT\r\n"
        cases = [
            ("whole dialogue", ["+OK ready\r\n", "+OK\r\n", "+OK\r\n", "+OK 2 100\r\n"],
             dialogue, "Work: You have 2 messages in your inbox.", "Work (2)"),
            ("replies ended by a bare line feed", ["+OK ready\n", "+OK\n", "+OK\n", "+OK 1 10\n"],
             dialogue, "Work: You have 1 message in your inbox.", "Work (1)"),
            ("tab before the count", ["+OK ready\r\n", "+OK\r\n", "+OK\r\n", "+OK\t4 80\r\n"],
             dialogue, "Work: You have 4 messages in your inbox.", "Work (4)"),
            ("refused user", ["+OK ready\r\n", "-ERR no such user\r\n"],
             b"USER ann\r\nQUIT\r\n", "Work: Login failure.  Invalid username.", None),
            ("stat without a count", ["+OK ready\r\n", "+OK\r\n", "+OK\r\n", "+OK\r\n"], dialogue, None, None),
            ("negative count", ["+OK ready\r\n", "+OK\r\n", "+OK\r\n", "+OK -5 0\r\n"], dialogue, None, None),
            ("negative stat", ["+OK ready\r\n", "+OK\r\n", "+OK\r\n", "-ERR locked\r\n"], dialogue, None, None),
            # Longer than any POP3 reply may be: the check ends unanswered and
            # untold, and a server that never greeted hears no QUIT.
            ("long greeting", ["+OK " + "x" * 1500 + "\r\n"], b"", None, None),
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

    def test_what_a_refused_login_says(self):
        # (the reply to PASS, the alert raised or None, the failure the tooltip tells)
        for_now = "the server refused the login for now"
        cases = [
            ("-ERR [IN-USE] mailbox locked\r\n", None, f"{for_now}: mailbox locked"),
            ("-ERR [LOGIN-DELAY] wait 5 minutes\r\n", None, f"{for_now}: wait 5 minutes"),
            ("-ERR [SYS/TEMP] try later\r\n", None, f"{for_now}: try later"),
            ("-ERR [IN-USE]\r\n", None, for_now),
            ("-ERR [SYS/PERM] account closed\r\n", "Work: Login failure.  Invalid password.",
             "the server refused the password: account closed"),
            ("-ERR [AUTH] wrong\r\n", "Work: Login failure.  Invalid password.",
             "the server refused the password: wrong"),
            ("-ERR\r\n", "Work: Login failure.  Invalid password.", "the server refused the password"),
        ]
        for reply, alert, told in cases:
            with self.subTest(reply):
                server, host = self.run_against(answer(["+OK ready\r\n", "+OK\r\n", reply]))
                session = server.wait_for_connections(1)[0]
                self.assertTrue(session.wait_closed(20))
                self.assertEqual(bytes(session.received),
                                 b"USER ann\r\nPASS " + PASSWORD.encode() + b"\r\nQUIT\r\n")
                host.wait_for(lambda r: r.get("what") == "listUpdateTooltip" and told in r["tooltip"], timeout=10)
                host.finish()
                self.assertEqual([a["text"] for a in host.calls("systraySetAlert")], [alert] if alert else [])
                tips = [r["tooltip"] for r in host.calls("listUpdateTooltip")]
                self.assertRegex(tips[-1], r"Check failed at \d\d:\d\d: " + re.escape(told) + "$")

    def test_a_login_text_too_long_for_a_command_is_never_sent(self):
        longest = "p" * 248
        cases = [
            # (password, what the server receives, the tooltip's refusal or None)
            (longest, b"USER ann\r\nPASS " + longest.encode() + b"\r\nSTAT\r\nQUIT\r\n", None),
            (longest + "p", None, "Work: not checked: its password is longer than 248 characters."),
        ]
        for password, sent, refusal in cases:
            with self.subTest(len(password)):
                server = ScriptedServer(answer(["+OK ready\r\n", "+OK\r\n", "+OK\r\n", "+OK 0 0\r\n"]))
                self.addCleanup(server.stop)
                settings = tempfile.mkdtemp(prefix="velmora-pop3-")
                write_pop3_ini(settings, [Account("ann@work.test", username="ann", password=password,
                                                  port=server.port, display="Work")])
                host = mail_host(settings).start()
                self.addCleanup(host.cleanup)
                if sent is None:
                    tip = host.wait_for(r'"what":"listUpdateTooltip".*not checked', timeout=10)
                    self.assertEqual(tip["tooltip"], refusal)
                    time.sleep(1)
                    self.assertEqual(server.sessions, [], "not even a connect")
                else:
                    session = server.wait_for_connections(1)[0]
                    self.assertTrue(session.wait_closed(20))
                    self.assertEqual(bytes(session.received), sent, "the whole command, 255 octets")
                host.finish()

    def test_a_plain_connection_that_breaks_is_told_as_such(self):
        # (when the server resets: after USER came or not, then how many seconds later)
        cases = [
            # The greeting stays readable, and the USER that answers it
            # cannot be sent, or the reset comes with the greeting's bytes.
            ("with the greeting", False, 0),
            # The plug-in waits for USER's answer; under load this was the
            # reset that a plain close of the socket never sent.
            ("as USER comes", True, 0),
            # After the plug-in's close ask, which found nothing: the reset
            # itself must end the wait.
            ("after the close ask", True, 0.2),
        ]
        for name, after_user, pause in cases:
            with self.subTest(name):
                def greet_and_reset(session, after_user=after_user, pause=pause):
                    session.send("+OK ready\r\n")
                    if after_user:
                        session.recv_line()
                    session.sleep(pause)
                    # Not a plain close: with the session's reader blocked in
                    # its receive, the close would neither reset nor end
                    # the connection.
                    session.reset()
                server, host = self.run_against(greet_and_reset)
                server.wait_for_connections(1)
                started = time.monotonic()
                tip = host.wait_for(r'"what":"listUpdateTooltip".*Check failed', timeout=20)
                self.assertLess(time.monotonic() - started, 10, "told at once, not after the stall limit")
                # Windows fails the send of USER or the receive after it;
                # Wine reads the reset as the peer's close. Either way it is
                # not a secure connection's failure.
                self.assertRegex(tip["tooltip"], r"Check failed at \d\d:\d\d: "
                                 r"(the connection broke while (sending|receiving)"
                                 r"|the server closed the connection)$")
                host.finish()
                self.assertEqual(host.calls("systraySetAlert"), [], "no secure-connection alert")
                self.assertEqual(server.errors, [])

    def test_a_server_that_takes_only_cr_lf(self):
        """A strict server: a command counts only when it ends with CR LF;
        anything else is never answered."""
        commands = []

        def strict(session):
            session.send("+OK strict POP3 ready\r\n")
            pending = b""
            while True:
                pending += session.recv(4096, timeout=30)
                while b"\r\n" in pending:
                    command, pending = pending.split(b"\r\n", 1)
                    commands.append(command)
                    verb = command.split(b" ")[0].upper()
                    if verb == b"PASS" and command != b"PASS " + PASSWORD.encode():
                        session.send("-ERR [AUTH] no\r\n")
                    elif verb == b"STAT":
                        session.send("+OK 3 1200\r\n")
                    elif verb == b"QUIT":
                        session.send("+OK bye\r\n")
                        return
                    else:
                        session.send("+OK\r\n")
        server, host = self.run_against(strict)
        host.wait_for(r'"what":"listUpdateText".*"text":"Work \(3\)"', timeout=20)
        session = server.wait_for_connections(1)[0]
        self.assertTrue(session.wait_closed(20))
        host.finish()
        self.assertEqual(commands, [b"USER ann", b"PASS " + PASSWORD.encode(), b"STAT", b"QUIT"])
        self.assertEqual([a["text"] for a in host.calls("systraySetAlert")],
                         ["Work: You have 3 messages in your inbox."])
        self.assertEqual(server.errors, [])

    def test_username_alert_names_the_connection(self):
        server, host = self.run_against(answer(["+OK\r\n", "-ERR\r\n"]))
        alert = host.wait_for(r'"what":"systraySetAlert"')
        # The alert's data is the connection's id, so a click can find it.
        self.assertRegex(alert["data"], r"^\d+$")
        host.finish()

    def test_negative_greeting_ends_the_check_unanswered(self):
        def behaviour(session):
            session.send("-ERR not yet\r\n")
            session.sleep(1.5)
            session.send("+OK now\r\n")
            session.hold(30)
        server, host = self.run_against(behaviour)
        session = server.wait_for_connections(1)[0]
        # Closed at once, not at the stall limit, and told with its words.
        self.assertTrue(session.wait_closed(10))
        tip = host.wait_for(r'"what":"listUpdateTooltip"', timeout=10)
        self.assertRegex(tip["tooltip"], r"Check failed at \d\d:\d\d: the server refused the connection: not yet$")
        self.assertEqual(bytes(session.received), b"")
        host.finish()

    def test_replies_in_pieces_are_judged_whole(self):
        # (name, how each reply is sent)
        cases = [
            ("in two pieces", lambda session, reply: (session.send(reply[:2]), session.sleep(0.4), session.send(reply[2:]))),
            ("byte by byte", lambda session, reply: session.send_slowly(reply, chunk=1, pause=0.03)),
        ]
        for name, send in cases:
            with self.subTest(name):
                def behaviour(session):
                    send(session, "+OK Dovecot ready, and a greeting a little longer than most.\r\n")
                    for reply in ("+OK\r\n", "+OK Logged in.\r\n", "+OK 2 320\r\n"):
                        session.recv_line()
                        send(session, reply)
                    session.recv_line()
                    session.close()
                server, host = self.run_against(behaviour)
                alert = host.wait_for(r'"what":"systraySetAlert"', timeout=30)
                self.assertEqual(alert["text"], "Work: You have 2 messages in your inbox.")
                session = server.wait_for_connections(1)[0]
                self.assertTrue(session.wait_closed(20))
                self.assertEqual(bytes(session.received),
                                 b"USER ann\r\nPASS " + PASSWORD.encode() + b"\r\nSTAT\r\nQUIT\r\n")
                host.finish()
                self.assertEqual(server.errors, [])

    def test_quit_goes_only_to_a_greeted_dialogue(self):
        """A tunnel the proxy refused carries nothing after the CONNECT."""
        def refusing_proxy(session):
            while session.recv_line():
                pass
            session.send("HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
            session.hold(30)
        proxy = ScriptedServer(refusing_proxy)
        self.addCleanup(proxy.stop)
        settings = tempfile.mkdtemp(prefix="velmora-pop3-")
        write_pop3_ini(settings, [Account("ann@work.test", username="ann", password=PASSWORD, port=110,
                                          display="Work", attempt=600)])
        host = mail_host(settings, proxy=f"http://{proxy.host}:{proxy.port}").start()
        self.addCleanup(host.cleanup)
        session = proxy.wait_for_connections(1)[0]
        self.assertTrue(session.wait_closed(20), "the plug-in closes the refused tunnel")
        self.assertRegex(session.text(), r"^CONNECT [^\r\n]*:110 HTTP/1\.[01]\r\n(?:[^\r\n]+\r\n)*\r\n$")
        host.finish()
        self.assertEqual(host.calls("systraySetAlert"), [])

    def test_server_closing_mid_dialogue_is_quietly_given_up(self):
        server, host = self.run_against(answer(["+OK ready\r\n", None]))
        session = server.wait_for_connections(1)[0]
        session.wait_closed(20)
        self.assertEqual(bytes(session.received), b"USER ann\r\n")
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
        # It never greeted, so it hears no QUIT either.
        self.assertEqual(bytes(first.received), b"")
        host.finish()


if __name__ == "__main__":
    unittest.main()
