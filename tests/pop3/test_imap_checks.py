"""IMAP accounts from end to end: pop3.dll in the development host inside
Wine, against Dovecot's IMAP server on loopback. The unseen count on the
entry, new mail pushed by IDLE within a second, mail read elsewhere, the IDLE
renewed, the server restarted under an idling account, refusals in words,
TLS on 993 and each proxy kind; and after every test the mailbox's flags are
only those the test itself set."""

import imaplib
import re
import socket
import tempfile
import threading
import time
import unittest

from mail_fixture import Account, assert_password_kept, mail_host, read_pop3_ini, wait_record, wait_until, write_pop3_ini
from peers import Dante, Dovecot, DovecotImap, Microsocks, Tinyproxy, free_loopback_address
from scripted import ScriptedServer
from tls_certificates import TestCa, WinePrefixTrust
from window_checks import dialog_of, probe

PASSWORD = "Im-4p!sQ"
IMAPS = 993
CAPTION = "POP3 Account Details"
DIALOG = f'"dialog:{CAPTION}"'
PAGE = "page:POP-3"
PORT, TLS_CHOICE, SERVER_TYPE = 1005, 1012, 1013
USERNAME_LABEL, SERVER_LABEL = 1020, 1021


class Relay:
    """A loopback relay between the plug-in and the server that keeps what
    the plug-in wrote on each connection, so that a test reads its commands."""

    def __init__(self, target):
        self.target = target
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.sessions = []   # bytes written by the plug-in, one per connection
        self._lock = threading.Lock()
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            try:
                server = socket.create_connection(self.target.address, timeout=10)
            except OSError:
                client.close()
                continue
            server.settimeout(None)
            with self._lock:
                self.sessions.append(bytearray())
                index = len(self.sessions) - 1
            threading.Thread(target=self._pipe, args=(client, server, index), daemon=True).start()
            threading.Thread(target=self._pipe, args=(server, client, None), daemon=True).start()

    def _pipe(self, source, sink, index):
        try:
            while data := source.recv(4096):
                if index is not None:
                    with self._lock:
                        self.sessions[index] += data
                sink.sendall(data)
        except OSError:
            pass
        for s in (source, sink):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def commands(self, session=-1):
        """The plug-in's lines on a connection, tags taken off."""
        with self._lock:
            lines = bytes(self.sessions[session]).decode("latin-1").split("\r\n") if self.sessions else []
        return [re.sub(r"^v\d+ ", "", line) for line in lines if line]

    def close(self):
        self.listener.close()


def tooltips(host):
    return [r["tooltip"] for r in host.records() if r.get("what") == "listUpdateTooltip"]


def alerts(host):
    return [a["text"] for a in host.calls("systraySetAlert")]


class ImapChecks(unittest.TestCase):

    def setUp(self):
        self.imap = DovecotImap({"ann": PASSWORD}).start()
        self.addCleanup(self.imap.cleanup)
        self.settings = tempfile.mkdtemp(prefix="velmora-pop3-")

    def deliver(self, n, seen=0):
        for i in range(n):
            self.imap.deliver("ann", subject=f"Message {i}")
        self.imap.mark_seen("ann", seen)
        self.flags = self.imap.flags("ann")
        self.addCleanup(self.assertFlagsAsSet)

    def assertFlagsAsSet(self):
        self.assertEqual(self.imap.flags("ann"), self.flags, "a check changed the mailbox")

    def start_host(self, port=None, server="127.0.0.1", idle_renewal=None, accounts=(), **kwargs):
        write_pop3_ini(self.settings, [Account("ann@work.test", username="ann", password=PASSWORD, server=server,
                                               port=port or self.imap.port, display="Work", protocol="imap"),
                                       *accounts], idle_renewal=idle_renewal)
        host = mail_host(self.settings, **kwargs).start()
        self.addCleanup(host.cleanup)
        return host

    def test_unread_count_pushed_while_idling_and_the_idle_renewed(self):
        self.deliver(3, seen=1)
        relay = Relay(self.imap)
        self.addCleanup(relay.close)
        host = self.start_host(port=relay.port, idle_renewal=3)
        icon = host.wait_for(r'"what":"listUpdateIcon".*"text":"Work \(2\)"', timeout=30)
        self.assertEqual(icon["icon"], 109)
        wait_record(host, r'"what":"systraySetAlert".*"text":"Work: You have 2 unread messages\."')
        wait_record(host, r'"what":"fireEvent".*Mail: New Mail')
        wait_until(lambda: "IDLE" in relay.commands(), what="the IDLE")
        time.sleep(0.5)  # the server's answer to IDLE

        # New mail is on the entry within a second of its delivery.
        started = time.monotonic()
        self.imap.deliver("ann")
        self.flags = self.imap.flags("ann")
        host.wait_for(r'"what":"listUpdateText".*"text":"Work \(3\)"', timeout=5)
        self.assertLess(time.monotonic() - started, 1.0)
        wait_record(host, r'"what":"systraySetAlert".*"text":"Work: You have 3 unread messages\."')

        # Read elsewhere: the count goes down, with no alert.
        count_alerts = len(alerts(host))
        self.imap.mark_seen("ann", 2)
        self.flags = self.imap.flags("ann")
        icon = host.wait_for(r'"what":"listUpdateIcon".*"text":"Work \(1\)"', timeout=5)
        self.assertEqual(icon["icon"], 109)
        self.assertEqual(len(alerts(host)), count_alerts)
        self.assertRegex(tooltips(host)[-1], r"^Work \(1\)\r\nChecked at \d\d:\d\d$")

        # Renewed every 3 s: DONE and IDLE again, with nothing counted between
        # (a late notice of the flag change may still bring one count first).
        start = len(relay.commands())

        def renewals():
            sent = relay.commands()[start:]
            return sum(1 for pair in zip(sent, sent[1:]) if pair == ("DONE", "IDLE"))

        wait_until(lambda: renewals() >= 2, timeout=12, what="two renewals")

        # A check asked for while idling is made at once on the same connection.
        searches = relay.commands().count("SEARCH RETURN (COUNT) UNSEEN")
        host.send('menu "Work (1)" "Check for mail now!"')
        wait_until(lambda: relay.commands().count("SEARCH RETURN (COUNT) UNSEEN") > searches, timeout=5,
                   what="the count asked for")
        host.finish()
        commands = relay.commands()
        self.assertEqual(len(relay.sessions), 1, "one connection held throughout")
        self.assertEqual(commands[:3], ['LOGIN "ann" "Im-4p!sQ"', 'STATUS "INBOX" (MESSAGES UNSEEN)',
                                        "EXAMINE INBOX"])
        self.assertEqual(commands[-2:], ["DONE", "LOGOUT"], "a stop says goodbye")
        words = {c.split(" ")[0] for c in commands}
        self.assertEqual(words - {"LOGIN", "STATUS", "EXAMINE", "IDLE", "DONE", "SEARCH", "LOGOUT"}, set())
        assert_password_kept(self, host, PASSWORD)

    def test_the_server_restarted_under_an_idling_account(self):
        self.deliver(2)
        host = self.start_host()
        host.wait_for(r'"what":"listUpdateText".*"text":"Work \(2\)"', timeout=30)
        wait_until(lambda: "Login: user=<ann>" in self.imap.logs(), what="the login")
        time.sleep(1)
        logins = self.imap.logs().count("Login: user=<ann>")
        self.imap.restart()
        broke = time.monotonic()
        wait_until(lambda: any("Check failed" in t for t in tooltips(host)), what="the break told")
        # The new connection comes after the back-off (30 s), not at once.
        self.imap.deliver("ann")
        self.flags = self.imap.flags("ann")
        host.wait_for(r'"what":"listUpdateText".*"text":"Work \(3\)"', timeout=60)
        self.assertGreater(time.monotonic() - broke, 25)
        self.assertEqual(self.imap.logs().count("Login: user=<ann>"), logins + 1)

    def test_without_idle_the_account_is_polled(self):
        self.deliver(0)
        imap = DovecotImap({"ann": PASSWORD}, capability="IMAP4rev1 LITERAL+").start()
        self.addCleanup(imap.cleanup)
        for _ in range(2):
            imap.deliver("ann")
        flags = imap.flags("ann")
        host = self.start_host(port=imap.port)
        host.wait_for(r'"what":"listUpdateText".*"text":"Work \(2\)"', timeout=30)
        # Each check logs out when it has counted.
        wait_until(lambda: "imap(ann)" in imap.logs() and "Logged out" in imap.logs(), what="the logout")
        imap.deliver("ann")
        flags = imap.flags("ann")
        host.send('menu "Work (2)" "Check for mail now!"')
        host.wait_for(r'"what":"listUpdateText".*"text":"Work \(3\)"')
        wait_until(lambda: imap.logs().count("Logged out") >= 2, what="the second logout")
        self.assertEqual(imap.logs().count("Login: user=<ann>"), 2)
        host.finish()
        self.assertEqual(imap.flags("ann"), flags)

    def test_refusals_in_words(self):
        self.deliver(1)
        # (name, server options, password, what the tooltip tells, alert)
        cases = [
            ("wrong password", {}, "wrong", "the server refused the user name or password",
             "Work: Login failure.  Invalid username or password."),
            ("connection limit", {"max_connections": 1}, PASSWORD, "the server refused the login for now", None),
        ]
        for name, options, password, words, alert in cases:
            with self.subTest(name):
                imap = DovecotImap({"ann": PASSWORD}, **options).start()
                self.addCleanup(imap.cleanup)
                imap.deliver("ann")
                flags = imap.flags("ann")
                held = None
                if options:
                    held = imaplib.IMAP4(imap.host, imap.port, timeout=10)
                    held.login("ann", PASSWORD)
                write_pop3_ini(self.settings, [Account("ann@work.test", username="ann", password=password,
                                                       port=imap.port, display="Work", protocol="imap")])
                host = mail_host(self.settings).start()
                self.addCleanup(host.cleanup)
                wait_until(lambda: any(words in t for t in tooltips(host)), what=words)
                # Asked again: the same words, and the alert only once.
                host.send('menu "Work (0)" "Check for mail now!"')
                wait_until(lambda: imap.logs().count("auth failed") + imap.logs().count("Maximum number") >= 2,
                           what="a second refusal")
                time.sleep(1)
                self.assertEqual(alerts(host), [alert] if alert else [])
                host.finish()
                if held is not None:
                    held.logout()
                self.assertEqual(imap.flags("ann"), flags)

    def test_scripted_servers_literals_splits_and_hostile_replies(self):
        self.deliver(0)
        password = PASSWORD.encode()

        def literal_user_and_odd_splits(session):
            session.send_slowly("* OK [CAPABILITY IMAP4rev1] hi\r\n", chunk=3, pause=0.01)
            session.recv_line()                       # LOGIN {4}: the user name is a literal
            session.send("+ go on\r\n")
            session.recv_line()                       # its bytes and the password
            session.send_slowly("v1 OK [CAPABILITY IMAP4rev1] in\r\n", chunk=1, pause=0.002)
            session.recv_line()
            session.send_slowly("* STATUS {5}\r\nINB", chunk=7, pause=0.05)
            session.send("OX (MESSAGES 4 UNSEEN 3)\r\nv2 OK\r\n")
            session.recv_line()
            session.send("* BYE bye\r\nv3 OK\r\n")

        def preauth(session):
            session.send("* PREAUTH [CAPABILITY IMAP4rev1] welcome back\r\n")
            session.recv_line()
            session.send("* STATUS INBOX (MESSAGES 2 UNSEEN 2)\r\nv1 OK\r\n")
            session.recv_line()
            session.send("v2 OK\r\n")

        def login_disabled(session):
            session.send("* OK [CAPABILITY IMAP4rev1 LOGINDISABLED AUTH=PLAIN] TLS first\r\n")
            session.hold(20)

        def endless_literal(session):
            session.send("* OK [CAPABILITY IMAP4rev1] hi\r\n")
            session.recv_line()
            session.send("* 1 FETCH (BODY[] {999999999}\r\n")
            session.send_forever()

        def endless_line(session):
            session.send("* OK ")
            session.send_forever()

        def answer_not_asked_for(session):
            session.send("* OK [CAPABILITY IMAP4rev1] hi\r\n")
            session.recv_line()
            session.send("v7 OK [CAPABILITY IMAP4rev1] in\r\n")
            session.hold(20)

        # (name, behaviour, user name, what the client sends, the entry's count or the tooltip's words)
        cases = [
            ("a literal user name and odd splits", literal_user_and_odd_splits, "j\xf6rg",
             b"v1 LOGIN {4}\r\nj\xf6rg \"" + password + b"\"\r\nv2 STATUS \"INBOX\" (MESSAGES UNSEEN)\r\n"
             b"v3 LOGOUT\r\n", "Work (3)"),
            ("PREAUTH", preauth, "ann", b"v1 STATUS \"INBOX\" (MESSAGES UNSEEN)\r\nv2 LOGOUT\r\n", "Work (2)"),
            ("LOGINDISABLED on a plain connection", login_disabled, "ann", b"",
             "the server wants TLS: tick TLS (port 995 or 993)"),
            # A greeted server hears LOGOUT as the exchange is given up.
            ("a literal past any bound", endless_literal, "ann",
             b"v1 LOGIN \"ann\" \"" + password + b"\"\r\nv2 LOGOUT\r\n", "the server's answer could not be used"),
            ("a line without end", endless_line, "ann", b"", "the server's answer could not be used"),
            ("an answer to a command not sent", answer_not_asked_for, "ann",
             b"v1 LOGIN \"ann\" \"" + password + b"\"\r\nv2 LOGOUT\r\n", "the server answered a command not sent"),
        ]
        for name, behaviour, user, sent, shown in cases:
            with self.subTest(name):
                server = ScriptedServer(behaviour)
                self.addCleanup(server.stop)
                write_pop3_ini(self.settings, [Account("ann@work.test", username=user, password=PASSWORD,
                                                       port=server.port, display="Work", protocol="imap",
                                                       attempt=600)])
                host = mail_host(self.settings).start()
                self.addCleanup(host.cleanup)
                if shown.startswith("Work"):
                    host.wait_for(r'"what":"listUpdateText".*"text":"' + re.escape(shown) + '"', timeout=30)
                else:
                    wait_until(lambda: any(shown in t for t in tooltips(host)), timeout=30, what=shown)
                session = server.wait_for_connections(1)[0]
                wait_until(lambda: session.received.startswith(sent), what="the client's bytes")
                self.assertEqual(bytes(session.received), sent)
                host.finish()
                server.stop()

    def test_an_idle_whose_done_goes_unanswered_is_given_up(self):
        """Idling owes no answer, however long; DONE does, within the stall limit."""
        self.deliver(0)
        answered_done = threading.Event()

        def silent_after_done(session):
            session.send("* OK [CAPABILITY IMAP4rev1 IDLE] hi\r\n")
            session.recv_line()
            session.send("v1 OK [CAPABILITY IMAP4rev1 IDLE] in\r\n")
            session.recv_line()
            session.send("* STATUS INBOX (MESSAGES 1 UNSEEN 1)\r\nv2 OK\r\n")
            session.recv_line()
            session.send("* 1 EXISTS\r\nv3 OK [READ-ONLY] done\r\n")
            session.recv_line()
            session.send("+ idling\r\n")
            session.recv_line(timeout=30)     # the renewal's DONE, never answered
            answered_done.set()
            session.hold(60)

        server = ScriptedServer(silent_after_done)
        self.addCleanup(server.stop)
        host = self.start_host(port=server.port, idle_renewal=2)
        host.wait_for(r'"what":"listUpdateText".*"text":"Work \(1\)"', timeout=30)
        self.assertTrue(answered_done.wait(15), "no DONE at the renewal")
        done_at = time.monotonic()
        wait_until(lambda: any("no answer for 30 s" in t for t in tooltips(host)), timeout=45,
                   what="the stall told")
        self.assertGreater(time.monotonic() - done_at, 25)
        # Given up politely, and the dialogue's tags run on.
        session = server.sessions[0]
        wait_until(lambda: session.lines()[-1:] == [b"v5 LOGOUT"], what="the LOGOUT")
        self.assertEqual(session.lines()[-3:], [b"v4 IDLE", b"DONE", b"v5 LOGOUT"])
        host.finish()

    def test_a_server_that_does_not_speak_imap(self):
        self.deliver(0)
        pop = Dovecot({"ann": PASSWORD}).start()
        self.addCleanup(pop.cleanup)
        host = self.start_host(port=pop.port)
        wait_until(lambda: any("the server does not speak IMAP" in t for t in tooltips(host)), what="the words")
        host.finish()
        self.assertNotIn("Login: user=<ann>", pop.logs())

    def test_tls_on_993_and_through_each_proxy(self):
        self.deliver(2)
        with TestCa() as ca:
            trust = WinePrefixTrust(ca)
            trust.add()
            self.addCleanup(trust.remove)
            address = free_loopback_address(IMAPS)
            secure = DovecotImap({"ann": PASSWORD}, address=address, tls=ca.issue(address), tls_port=IMAPS).start()
            self.addCleanup(secure.cleanup)
            for _ in range(2):
                secure.deliver("ann")
            secure_flags = secure.flags("ann")
            # 993 without a use_tls key: TLS from the first byte.
            write_pop3_ini(self.settings, [Account("ann@secure.test", username="ann", password=PASSWORD,
                                                   server=address, port=IMAPS, display="Secure", protocol="imap")])
            host = mail_host(self.settings).start()
            self.addCleanup(host.cleanup)
            host.wait_for(r'"what":"listUpdateText".*"text":"Secure \(2\)"', timeout=30)
            host.finish()
            self.assertRegex(secure.logs(), r"imap-login: Info: Login: user=<ann>.*TLS")
            self.assertEqual(secure.flags("ann"), secure_flags)
        cases = [
            ("HTTP CONNECT", lambda: Tinyproxy(), "http://", []),
            ("SOCKS5 with a password, name left to the proxy", lambda: Microsocks("mailer", "Sk-1p!x"),
             "socks5://mailer:Sk-1p!x@", ["--proxy-remote-names"]),
            ("SOCKS4", lambda: Dante(), "socks4://", []),
        ]
        for name, make_proxy, scheme, args in cases:
            with self.subTest(name):
                proxy = make_proxy().start()
                self.addCleanup(proxy.cleanup)
                server = "localhost" if args else "127.0.0.1"
                host = self.start_host(server=server, proxy=f"{scheme}{proxy.host}:{proxy.port}", args=args)
                host.wait_for(r'"what":"listUpdateText".*"text":"Work \(2\)"', timeout=30)
                host.finish()
                proxy.cleanup()

    def test_dialog_type_and_port(self):
        self.deliver(1)
        host = self.start_host(accounts=[Account("bob@home.test", username="bob",
                                                                   password="Hb-2x!", port=110, display="Home")])
        host.run("prefs-show POP-3")
        host.run(f"click {PAGE} 1001")
        dialog = dialog_of(host, CAPTION)
        field = lambda control: probe("text", dialog, str(control)).rstrip("\n")
        labels = lambda: (field(USERNAME_LABEL), field(SERVER_LABEL))
        self.assertEqual((field(SERVER_TYPE), field(PORT)), ("POP3", "110"))
        self.assertEqual(labels(), ("POP3 &User Name:", "POP3 &Server Name:"))
        # The port follows the type and the security choice until one is
        # typed; the labels name the type.
        probe("choose", dialog, str(SERVER_TYPE), "1")
        self.assertEqual(field(PORT), "143")
        self.assertEqual(labels(), ("IMAP &User Name:", "IMAP &Server Name:"))
        probe("choose", dialog, str(TLS_CHOICE), "1")
        wait_until(lambda: field(PORT) == "993", what="993")
        probe("choose", dialog, str(TLS_CHOICE), "0")
        wait_until(lambda: field(PORT) == "143", what="143")
        probe("set-text", dialog, str(PORT), str(self.imap.port))
        probe("choose", dialog, str(SERVER_TYPE), "0")
        self.assertEqual(field(PORT), str(self.imap.port))
        self.assertEqual(labels(), ("POP3 &User Name:", "POP3 &Server Name:"))
        probe("choose", dialog, str(SERVER_TYPE), "1")
        for control, text in [(1002, "cid@imap.test"), (1010, "ann"), (1003, PASSWORD), (1004, "127.0.0.1"),
                              (1009, "Cid"), (1007, "5")]:
            probe("set-text", dialog, str(control), text)
        host.run(f"click {DIALOG} 1")
        host.wait_for(r'"what":"listUpdateText".*"text":"Cid \(1\)"', timeout=30)
        # An IMAP account's Edit names IMAP, a POP3 one's POP3.
        for address, type_ in (("ann@work.test", "IMAP"), ("bob@home.test", "POP3")):
            host.run(f"select-row {PAGE} 1000 {address}")
            host.run(f"click {PAGE} 1002")
            host.wait_for(r'"what":"dialogAdd".*"caption":"POP3 Account Details"')
            edit = dialog_of(host, CAPTION)
            self.assertEqual((probe("text", edit, str(USERNAME_LABEL)).rstrip("\n"),
                              probe("text", edit, str(SERVER_LABEL)).rstrip("\n")),
                             (f"{type_} &User Name:", f"{type_} &Server Name:"))
            host.run(f"click {DIALOG} 2")
            host.wait_for(r'"what":"dialogRemove".*"caption":"POP3 Account Details"')
        host.run("prefs-ok")
        wait_until(lambda: "cid@imap.test" in read_pop3_ini(self.settings)[1].decode("cp1252"), what="the save")
        sections = {dict(keys)["address"]: dict(keys) for _, keys in read_pop3_ini(self.settings)[0][1:]}
        self.assertEqual(sections["cid@imap.test"].get("protocol"), "imap")
        self.assertEqual(sections["ann@work.test"].get("protocol"), "imap")
        self.assertNotIn("protocol", sections["bob@home.test"])
        host.finish()


if __name__ == "__main__":
    unittest.main()
