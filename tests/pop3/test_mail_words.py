"""What the mail checker tells on the entry's tooltip when a server refuses a
step, speaks another protocol, trickles, or counts another mailbox: the
server's own words beside ours, "the server wants TLS" where it takes no
login in clear, the wrong protocol told at once, a refused or unreadable
count told as a failed check (never "Checked at"), and the tooltip that
follows an edit at once. Scripted servers for the faults, Dovecot for what
it says itself."""

import re
import tempfile
import time
import unittest

from mail_fixture import Account, mail_host, wait_until, write_pop3_ini
from peers import Dovecot, DovecotImap, free_loopback_address
from scripted import ScriptedServer
from tls_certificates import TestCa, WinePrefixTrust
from window_checks import dialog_of, probe

PASSWORD = "Wd-3s!pQ"
WANTS_TLS = "the server wants TLS: tick TLS (port 995 or 993)"
DOVECOT_PLAIN = "Plaintext authentication disallowed on non-secure (SSL/TLS) connections."
FAILED = r"Check failed at \d\d:\d\d: "
CAPTION = "POP3 Account Details"
DIALOG = f'"dialog:{CAPTION}"'
PAGE = "page:POP-3"


def answer(replies):
    """Greets with the first reply, then answers each line the client sends
    with the next one, then holds the connection."""
    def behaviour(session):
        session.send(replies[0])
        for reply in replies[1:]:
            session.recv_line()
            session.send(reply)
        session.hold(40)
    return behaviour


def trickle(first):
    """Begins an answer and sends the rest of its line a byte a second."""
    def behaviour(session):
        session.send(first)
        session.send_slowly("x" * 45, chunk=1, pause=1.0)
        session.hold(10)
    return behaviour


def tooltips_of(host, display):
    return [r["tooltip"] for r in host.calls("listUpdateTooltip") if r["tooltip"].startswith(display + " (")]


def last_failure(host, display):
    """The words of the account's last failed check, once told."""
    for tip in reversed(tooltips_of(host, display)):
        match = re.search(FAILED + "(.*)$", tip)
        if match:
            return match.group(1)
    return None


def alerts(host):
    return [a["text"] for a in host.calls("systraySetAlert")]


class MailWords(unittest.TestCase):

    def setUp(self):
        self.settings = tempfile.mkdtemp(prefix="velmora-pop3-")

    def start(self, accounts, **kwargs):
        write_pop3_ini(self.settings, accounts)
        host = mail_host(self.settings, **kwargs).start()
        self.addCleanup(host.cleanup)
        return host

    def test_every_refusal_is_told_with_the_servers_words(self):
        imap_greeting = "* OK [CAPABILITY IMAP4rev1] ready\r\n"
        # (alias, protocol, the server, the words told after "Check failed at ..:..: ", the alert or None)
        cases = [
            ("pop greeting refused", None, answer(["-ERR [SYS/TEMP] too many connections\r\n"]),
             "the server refused the connection: too many connections", None),
            ("pop on an IMAP server", None, answer([imap_greeting]),
             "the server does not speak POP3 (it looks like IMAP)", None),
            ("pop on something else", None, answer(["SSH-2.0-OpenSSH_9.2\r\n"]),
             "the server does not speak POP3", None),
            ("pop user refused", None, answer(["+OK\r\n", "-ERR no such user\r\n"]),
             "the server refused the user name: no such user", "Login failure.  Invalid username."),
            ("pop plain refused", None, answer(["+OK\r\n", f"-ERR [AUTH] {DOVECOT_PLAIN}\r\n"]),
             f"{WANTS_TLS}: {DOVECOT_PLAIN}", "Login failure.  Invalid username."),
            ("pop disabled", None, answer(["+OK\r\n", "+OK\r\n", "-ERR [SYS/PERM] Account disabled\r\n"]),
             "the server refused the password: Account disabled", "Login failure.  Invalid password."),
            ("pop web login", None,
             answer(["+OK\r\n", "+OK\r\n", "-ERR [AUTH] Web login required: https://mail.example/\r\n"]),
             "the server refused the password: Web login required: https://mail.example/",
             "Login failure.  Invalid password."),
            ("pop in UTF-8", None,
             answer(["+OK\r\n", "+OK\r\n", "-ERR [SYS/PERM] Bitte sp\xc3\xa4ter, \xe2\x80\x9eDanke\xe2\x80\x9c \xe2\x9c\x93\r\n"]),
             "the server refused the password: Bitte später, „Danke“ ?", "Login failure.  Invalid password."),
            ("pop stat refused", None,
             answer(["+OK\r\n", "+OK\r\n", "+OK\r\n", "-ERR [SYS/TEMP] mailbox busy\r\n"]),
             "the server refused to count the mailbox: mailbox busy", None),
            ("pop stat lower case", None, answer(["+OK\r\n", "+OK\r\n", "+OK\r\n", "+ok 4 40\r\n"]),
             "the server gave an answer the plug-in cannot use: +ok 4 40", None),
            ("pop trickle", None, trickle("+OK "), "the server answered too slowly", None),
            ("imap on a POP3 server", "imap", answer(["+OK Dovecot (Debian) ready.\r\n"]),
             "the server does not speak IMAP (it looks like POP3)", None),
            ("imap greeting refused", "imap", answer(["* BYE Too many connections\r\n"]),
             "the server refused the connection: Too many connections", None),
            ("imap login refused", "imap",
             answer([imap_greeting, "v1 NO [AUTHENTICATIONFAILED] Authentication failed.\r\n"]),
             "the server refused the user name or password: Authentication failed.",
             "Login failure.  Invalid username or password."),
            ("imap privacy", "imap",
             answer([imap_greeting, "v1 NO [PRIVACYREQUIRED] Connection is not secure\r\n"]),
             f"{WANTS_TLS}: Connection is not secure", None),
            ("imap status refused", "imap",
             answer([imap_greeting, "v1 OK [CAPABILITY IMAP4rev1] in\r\n",
                     "v2 NO [SERVERBUG] Internal error \xc3\xa0 10:42\r\n"]),
             "the server could not count the inbox: Internal error à 10:42", None),
            ("imap trickle", "imap", trickle("* OK "), "the server answered too slowly", None),
        ]
        servers, accounts = {}, []
        for alias, protocol, behaviour, _, _ in cases:
            servers[alias] = ScriptedServer(behaviour)
            self.addCleanup(servers[alias].stop)
            accounts.append(Account(f"{alias.replace(' ', '.')}@words.test", username="ann", password=PASSWORD,
                                    port=servers[alias].port, display=alias, protocol=protocol, attempt=600))
        host = self.start(accounts)
        # The trickles take the stall limit (30 s); everything else is told at once.
        wait_until(lambda: all(last_failure(host, alias) for alias, *_ in cases), timeout=60,
                   what="every account's failure")
        host.finish()
        for alias, _, _, words, alert in cases:
            with self.subTest(alias):
                self.assertEqual(last_failure(host, alias), words)
                self.assertFalse(any("Checked at" in tip for tip in tooltips_of(host, alias)))
                told = [a for a in alerts(host) if a.startswith(alias + ":")]
                self.assertEqual(told, [f"{alias}: {alert}"] if alert else [])

    def test_dovecot_that_takes_no_login_in_clear_is_told_to_use_tls(self):
        # From another loopback address than its own, Dovecot does not take
        # the connection for a local, secure one.
        address = free_loopback_address(110)
        pop = Dovecot({"ann": PASSWORD}, address=address, settings="disable_plaintext_auth = yes").start()
        self.addCleanup(pop.cleanup)
        imap = DovecotImap({"ann": PASSWORD}, address=free_loopback_address(143), plaintext_login=False).start()
        self.addCleanup(imap.cleanup)
        host = self.start([
            Account("ann@pop.test", username="ann", password=PASSWORD, server=pop.host, port=pop.port,
                    display="Pop", attempt=600),
            Account("ann@imap.test", username="ann", password=PASSWORD, server=imap.host, port=imap.port,
                    display="Imap", protocol="imap", attempt=600),
        ])
        wait_until(lambda: last_failure(host, "Pop") and last_failure(host, "Imap"), timeout=30,
                   what="both refusals")
        host.finish()
        self.assertEqual(last_failure(host, "Pop"), f"{WANTS_TLS}: {DOVECOT_PLAIN}")
        self.assertEqual(last_failure(host, "Imap"), WANTS_TLS)
        # Neither password went in clear.
        self.assertNotIn("Login: user=<ann>", pop.logs() + imap.logs())

    def test_the_wrong_protocol_on_dovecots_ports_is_told_at_once(self):
        with TestCa() as ca:
            trust = WinePrefixTrust(ca)
            trust.add()
            self.addCleanup(trust.remove)
            imap_address = free_loopback_address(993)
            imap = DovecotImap({"ann": PASSWORD}, address=imap_address, tls=ca.issue(imap_address),
                               tls_port=993).start()
            self.addCleanup(imap.cleanup)
            pop = Dovecot({"ann": PASSWORD}).start()
            self.addCleanup(pop.cleanup)
            pops_address = free_loopback_address(995)
            pops = Dovecot({"ann": PASSWORD}, address=pops_address, tls=ca.issue(pops_address), port=995).start()
            self.addCleanup(pops.cleanup)
            # (alias, protocol, server, port, TLS, the words)
            cases = [
                ("POP3 on 143", None, imap.host, imap.port, 0, "the server does not speak POP3 (it looks like IMAP)"),
                ("POP3 on 993", None, imap.host, 993, 1, "the server does not speak POP3 (it looks like IMAP)"),
                ("IMAP on 110", "imap", pop.host, pop.port, 0, "the server does not speak IMAP (it looks like POP3)"),
                ("IMAP on 995", "imap", pops.host, 995, 1, "the server does not speak IMAP (it looks like POP3)"),
            ]
            started = time.monotonic()
            host = self.start([Account(f"{alias[:4].lower()}{port}@x.test", username="ann", password=PASSWORD,
                                       server=server, port=port, display=alias, protocol=protocol, use_tls=tls,
                                       attempt=600)
                               for alias, protocol, server, port, tls, _ in cases])
            wait_until(lambda: all(last_failure(host, alias) for alias, *_ in cases), timeout=30,
                       what="every account told")
            # Told as the greeting comes, far inside the 30 s stall limit.
            self.assertLess(time.monotonic() - started, 15)
            host.finish()
            for alias, *_, words in cases:
                with self.subTest(alias):
                    self.assertEqual(last_failure(host, alias), words)
            self.assertNotIn("Login: user=<ann>", imap.logs() + pop.logs() + pops.logs())

    def test_a_refused_or_unreadable_count_between_good_checks(self):
        stats = iter(["+OK 3 300", "-ERR [SYS/TEMP] mailbox busy", "+ok 3 300", "+OK", "+OK 3 300",
                      "-ERR [SYS/TEMP] mailbox busy", "+OK 0 0"])

        def behaviour(session):
            answer(["+OK\r\n", "+OK\r\n", "+OK\r\n", next(stats) + "\r\n"])(session)
        server = ScriptedServer(behaviour)
        self.addCleanup(server.stop)
        host = self.start([Account("ann@work.test", username="ann", password=PASSWORD, port=server.port,
                                   display="Work", attempt=600)])
        # (the count the entry shows, the tooltip's second line, the new-mail alerts so far)
        expected = [
            (3, "Checked at", 1),
            # The entry keeps its count through every failed check.
            (3, "the server refused to count the mailbox: mailbox busy", 1),
            (3, "the server gave an answer the plug-in cannot use: +ok 3 300", 1),
            (3, "the server's count could not be read: +OK", 1),
            # The refused count was forgotten: the same count is new mail again.
            (3, "Checked at", 2),
            (3, "the server refused to count the mailbox: mailbox busy", 2),
            # An empty mailbox after a forgotten count is shown all the same.
            (0, "Checked at", 2),
        ]
        for n, (count, told, alerted) in enumerate(expected, start=1):
            with self.subTest(check=n):
                shown = len(tooltips_of(host, "Work"))
                if n > 1:
                    host.send('menu Work "Check for mail now!"')
                wait_until(lambda: len(server.sessions) >= n and server.sessions[n - 1].closed, timeout=20,
                           what=f"check {n}")
                wait_until(lambda: len(tooltips_of(host, "Work")) > shown, timeout=10, what=f"check {n} told")
                tip = tooltips_of(host, "Work")[-1]
                outcome = "Checked at" if told == "Checked at" else FAILED + re.escape(told) + "$"
                self.assertRegex(tip, rf"^Work \({count}\)\r\n" + outcome)
                wait_until(lambda: len(alerts(host)) == alerted, timeout=10, what=f"{alerted} alerts")
        host.finish()
        self.assertEqual(alerts(host), ["Work: You have 3 messages in your inbox."] * 2)
        texts = [r["text"] for r in host.calls("listUpdateText")]
        self.assertEqual(texts, ["Work (3)", "Work (3)", "Work (0)"])

    def test_status_of_another_mailbox_is_no_count(self):
        def behaviour(session):
            answer(["* OK [CAPABILITY IMAP4rev1] ready\r\n", "v1 OK [CAPABILITY IMAP4rev1] in\r\n",
                    "* STATUS INBOX (MESSAGES 2 UNSEEN 1)\r\n"
                    "* STATUS Archive (MESSAGES 50 UNSEEN 40)\r\n"
                    "* STATUS {5}\r\ninbox (MESSAGES 2 UNSEEN 1)\r\n"
                    "* STATUS \"INBOX.Spam\" (MESSAGES 9 UNSEEN 9)\r\nv2 OK done\r\n",
                    "* BYE\r\nv3 OK bye\r\n"])(session)
        server = ScriptedServer(behaviour)
        self.addCleanup(server.stop)
        host = self.start([Account("ann@work.test", username="ann", password=PASSWORD, port=server.port,
                                   display="Work", protocol="imap", attempt=600)])
        host.wait_for(r'"what":"listUpdateText".*"text":"Work \(1\)"', timeout=20)
        host.send('menu Work "Check for mail now!"')
        wait_until(lambda: len(server.sessions) >= 2 and server.sessions[1].closed, timeout=20, what="check 2")
        wait_until(lambda: sum("Checked at" in t for t in tooltips_of(host, "Work")) >= 1, what="checked")
        host.finish()
        self.assertEqual(alerts(host), ["Work: You have 1 unread message."])
        self.assertEqual({r["text"] for r in host.calls("listUpdateText")}, {"Work (1)"})

    def test_the_tooltip_follows_a_rename_and_an_edit_at_once(self):
        server = ScriptedServer(answer(["+OK\r\n", "+OK\r\n", "+OK\r\n", "+OK 2 200\r\n"]))
        self.addCleanup(server.stop)
        host = self.start([Account("ann@work.test", username="ann", password=PASSWORD, port=server.port,
                                   display="Home", attempt=600)])
        host.wait_for(r'"what":"listUpdateTooltip".*"tooltip":"Home \(2\)\\r\\nChecked at', timeout=20)
        # Renamed in the contact list.
        host.run('rename Home "Home box"')
        tip = host.wait_for(r'"what":"listUpdateTooltip"', timeout=10)
        self.assertRegex(tip["tooltip"], r"^Home box \(2\)\r\nChecked at \d\d:\d\d$")
        # A new alias in the account dialog.
        host.run("prefs-show POP-3")
        host.run(f"select-row {PAGE} 1000 ann@work.test")
        host.run(f"click {PAGE} 1002")
        host.wait_for(r'"what":"dialogAdd".*"caption":"POP3 Account Details"')
        probe("set-text", dialog_of(host, CAPTION), "1009", "Office")
        host.run(f"click {DIALOG} 1")
        tip = host.wait_for(r'"what":"listUpdateTooltip"', timeout=10)
        self.assertRegex(tip["tooltip"], r"^Office \(2\)\r\nChecked at \d\d:\d\d$")
        host.finish()
        self.assertEqual(len(server.sessions), 1, "no check was needed for either")


if __name__ == "__main__":
    unittest.main()
