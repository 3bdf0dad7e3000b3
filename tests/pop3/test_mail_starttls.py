"""STARTTLS accounts from end to end: pop3.dll in the development host inside
Wine. Against Dovecot on its plain POP3 and IMAP ports with `ssl = required`
(on an address of its own, so that it takes no password from the plug-in
before TLS), the count is shown and the login was made under TLS; a bad
certificate is refused as for TLS from the first byte. Against scripted
servers that leave STARTTLS out of their capabilities, refuse it, log in at
once or answer again before the handshake, nothing of the login leaves and
the entry says why. And the third choice in the account dialog and in
pop3.ini (`use_tls=2`, kept for such accounts alone)."""

import re
import tempfile
import time
import unittest

from mail_fixture import Account, mail_host, read_pop3_ini, wait_until, write_pop3_ini
from peers import Dovecot, DovecotImap, free_loopback_address
from scripted import ClientGone, ScriptedServer
from tls_certificates import PrefixTrustedTestCase
from window_checks import dialog_of, probe

PASSWORD = "St-4r!tLs"
STARTTLS = 2
CAPTION = "POP3 Account Details"
DIALOG = f'"dialog:{CAPTION}"'
PAGE = "page:POP-3"
PORT, TLS_CHOICE, SERVER_TYPE = 1005, 1012, 1013
# Login words no scripted server may ever receive.
LOGIN_WORDS = (b"USER", b"PASS", b"LOGIN", b"AUTHENTICATE", PASSWORD.encode())


def tooltips(host):
    return [r["tooltip"] for r in host.records() if r.get("what") == "listUpdateTooltip"]


def alerts(host):
    return [a["text"] for a in host.calls("systraySetAlert")]


def saved_tls(settings):
    sections, _ = read_pop3_ini(settings)
    return {keys["address"]: keys.get("use_tls") for keys in (dict(k) for _, k in sections[1:])}


class StartTlsAgainstDovecot(PrefixTrustedTestCase):

    def servers(self, self_signed=False):
        address = free_loopback_address(110)
        if self_signed:
            certificate = self.ca.self_signed(address, stem=f"alone-{address}")
        else:
            certificate = self.ca.issue(address)
        pop = Dovecot({"ann": PASSWORD}, address=address, tls=certificate, starttls=True).start()
        self.addCleanup(pop.cleanup)
        imap = DovecotImap({"ann": PASSWORD}, address=address, tls=certificate, starttls=True).start()
        self.addCleanup(imap.cleanup)
        return pop, imap

    def host_for(self, pop, imap):
        settings = tempfile.mkdtemp(prefix="velmora-pop3-")
        write_pop3_ini(settings, [
            Account("ann@pop.test", username="ann", password=PASSWORD, server=pop.host, port=pop.port,
                    display="Pop", use_tls=STARTTLS),
            Account("ann@imap.test", username="ann", password=PASSWORD, server=imap.host, port=imap.port,
                    display="Imap", use_tls=STARTTLS, protocol="imap"),
        ])
        host = mail_host(settings).start()
        self.addCleanup(host.cleanup)
        return host

    def test_counts_over_starttls_on_the_plain_ports(self):
        pop, imap = self.servers()
        for _ in range(2):
            pop.deliver("ann")
        for _ in range(3):
            imap.deliver("ann")
        flags = imap.flags("ann")
        host = self.host_for(pop, imap)
        for text in (r"Pop \(2\)", r"Imap \(3\)"):
            host.wait_for(r'"what":"listUpdateText".*"text":"' + text + '"', timeout=30, anywhere=True)
        host.finish()
        # Dovecot takes no password here without TLS: the logins were made under it.
        self.assertRegex(pop.logs(), r"pop3-login: Info: Login: user=<ann>.*TLS")
        self.assertRegex(imap.logs(), r"imap-login: Info: Login: user=<ann>.*TLS")
        self.assertEqual(imap.flags("ann"), flags, "the mailbox is only examined")
        self.assertFalse(any("Secure connection failed" in a for a in alerts(host)))

    def test_the_certificate_is_checked_as_for_tls_from_the_first_byte(self):
        pop, imap = self.servers(self_signed=True)
        pop.deliver("ann")
        host = self.host_for(pop, imap)
        reason = "the certificate is not trusted"
        for name in ("Pop", "Imap"):
            wait_until(lambda: any(re.fullmatch(rf"{name} \(0\)\r\nCheck failed at \d\d:\d\d: "
                                                + re.escape(f"the secure connection failed: {reason}"), t)
                                   for t in tooltips(host)), timeout=30, what=f"{name}'s refusal told")
        wait_until(lambda: len(alerts(host)) >= 2, what="both alerts")
        self.assertEqual(sorted(alerts(host)), [f"Imap: Secure connection failed: {reason}.",
                                                f"Pop: Secure connection failed: {reason}."])
        host.finish()
        self.assertNotIn("Login:", pop.logs())
        self.assertNotIn("Login:", imap.logs())


# ---- Servers that do not really upgrade ----

def pop3_server(capabilities, stls_answer=None, injected=None):
    """A POP3 server whose CAPA lists `capabilities` (None: CAPA refused) and
    that answers STLS with `stls_answer`, followed in the same send by
    `injected` when given; QUIT ends it."""
    def behaviour(session):
        session.send_line("+OK ready")
        while True:
            line = session.recv_line(timeout=40)
            if line == b"CAPA":
                if capabilities is None:
                    session.send_line("-ERR unknown command")
                else:
                    session.send("+OK\r\n" + "".join(c + "\r\n" for c in capabilities) + ".\r\n")
            elif line == b"STLS":
                session.send(stls_answer + "\r\n" + (injected or ""))
            elif line == b"QUIT":
                session.send_line("+OK bye")
                return
            else:
                session.send_line("-ERR not here")
    return behaviour


def imap_server(greeting, starttls_answer=None):
    """An IMAP server that greets with `greeting` and answers STARTTLS with
    `starttls_answer` (all of it in one send); LOGOUT ends it."""
    def behaviour(session):
        session.send_line(greeting)
        while True:
            line = session.recv_line(timeout=40)
            tag, _, command = line.decode("latin-1").partition(" ")
            if command == "STARTTLS":
                session.send(starttls_answer.replace("TAG", tag))
            elif command == "CAPABILITY":
                session.send(f"* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\n{tag} OK\r\n")
            elif command == "LOGOUT":
                session.send(f"* BYE\r\n{tag} OK bye\r\n")
                return
            else:
                session.send(f"{tag} BAD not here\r\n")
    return behaviour


class StartTlsRefusals(unittest.TestCase):

    def test_servers_that_do_not_upgrade_get_nothing_of_the_login(self):
        not_offered = "the server does not offer STARTTLS"
        injected = "the server sent data before the TLS handshake began"
        # (alias, protocol, behaviour, the words told, what the server may receive)
        cases = [
            ("P1", None, pop3_server(["USER", "SASL PLAIN", "X-STLS"]), not_offered, [b"CAPA", b"QUIT"]),
            ("P2", None, pop3_server(None), not_offered, [b"CAPA", b"QUIT"]),
            ("P3", None, pop3_server(["STLS"], "-ERR [SYS/TEMP] TLS is down"),
             "the server refused STARTTLS: TLS is down", [b"CAPA", b"STLS", b"QUIT"]),
            ("P4", None, pop3_server(["STLS"], "+OK begin", "+OK injected\r\n"), injected, [b"CAPA", b"STLS"]),
            # Refused at the greeting: the plug-in leaves without a word.
            ("I1", "imap", imap_server("* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN LOGINDISABLED] hi"), not_offered, []),
            ("I2", "imap", imap_server("* OK [CAPABILITY IMAP4rev1 STARTTLS] hi", "TAG NO [UNAVAILABLE] later\r\n"),
             "the server refused STARTTLS: later", [b"v1 STARTTLS", b"v2 LOGOUT"]),
            ("I3", "imap", imap_server("* OK [CAPABILITY IMAP4rev1 STARTTLS] hi",
                                       "TAG OK begin\r\n* OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] injected\r\n"),
             injected, [b"v1 STARTTLS"]),
            ("I4", "imap", imap_server("* PREAUTH [CAPABILITY IMAP4rev1 STARTTLS] welcome"),
             "the server logged in without STARTTLS (PREAUTH)", []),
        ]
        servers = {}
        accounts = []
        for alias, protocol, behaviour, _, _ in cases:
            server = ScriptedServer(behaviour)
            self.addCleanup(server.stop)
            servers[alias] = server
            accounts.append(Account(f"ann@{alias.lower()}.test", username="ann", password=PASSWORD,
                                    server=server.host, port=server.port, display=alias, use_tls=STARTTLS,
                                    protocol=protocol, attempt=3600))
        settings = tempfile.mkdtemp(prefix="velmora-pop3-")
        write_pop3_ini(settings, accounts)
        host = mail_host(settings).start()
        self.addCleanup(host.cleanup)
        for alias, _, _, words, received in cases:
            with self.subTest(alias):
                tooltip = rf"{alias} \(0\)\r\nCheck failed at \d\d:\d\d: " + \
                    re.escape(f"the secure connection failed: {words}")
                wait_until(lambda: any(re.fullmatch(tooltip, t) for t in tooltips(host)), timeout=30,
                           what=f"{alias}'s words")
                wait_until(lambda: f"{alias}: Secure connection failed: {words}." in alerts(host),
                           what=f"{alias}'s alert")
                session = servers[alias].wait_for_connections(1)[0]
                self.assertTrue(session.wait_closed(10), "the plug-in leaves")
                self.assertEqual(session.lines(), received)
                for word in LOGIN_WORDS:
                    self.assertNotIn(word, bytes(session.received))
                self.assertEqual(servers[alias].errors, [])
        host.finish()


# ---- The choice in the dialog and in pop3.ini ----

class StartTlsChoice(PrefixTrustedTestCase):

    def test_the_third_choice_round_trip_through_the_dialog_and_pop3_ini(self):
        address = free_loopback_address(110)
        certificate = self.ca.issue(address)
        imap = DovecotImap({"ann": PASSWORD}, address=address, tls=certificate, starttls=True).start()
        self.addCleanup(imap.cleanup)
        imap.deliver("ann")
        plain = Dovecot({"bob": PASSWORD}).start()
        self.addCleanup(plain.cleanup)
        plain.deliver("bob")
        settings = tempfile.mkdtemp(prefix="velmora-pop3-")
        # Files from before STARTTLS: the port decides, or use_tls says 0 or 1.
        write_pop3_ini(settings, [
            Account("bob@plain.test", username="bob", password=PASSWORD, server=plain.host, port=plain.port,
                    display="Bob"),
            Account("cy@pop3s.test", username="cy", password=PASSWORD, server="127.0.0.1", port=995,
                    display="Cy", attempt=3600),
            Account("dan@else.test", username="dan", password=PASSWORD, server="127.0.0.1", port=9995,
                    display="Dan", use_tls=1, attempt=3600),
        ])
        before = {dict(keys)["address"]: list(keys) for _, keys in read_pop3_ini(settings)[0][1:]}
        host = mail_host(settings).start()
        self.addCleanup(host.cleanup)
        host.run("prefs-show POP-3")
        host.wait_for(r'"what":"listUpdateText".*"text":"Bob \(1\)"', timeout=30, anywhere=True)

        # Add: the port follows the type and the choice, as it follows the box.
        host.run(f"click {PAGE} 1001")
        dialog = dialog_of(host, CAPTION)
        field = lambda control: probe("text", dialog, str(control)).rstrip("\n")
        choose = lambda control, index: probe("choose", dialog, str(control), str(index))
        self.assertEqual((field(SERVER_TYPE), field(TLS_CHOICE), field(PORT)), ("POP3", "None", "110"))
        steps = [(TLS_CHOICE, 2, ("POP3", "STARTTLS", "110")),
                 (SERVER_TYPE, 1, ("IMAP", "STARTTLS", "143")),
                 (TLS_CHOICE, 1, ("IMAP", "TLS", "993")),
                 (TLS_CHOICE, 2, ("IMAP", "STARTTLS", "143")),
                 (SERVER_TYPE, 0, ("POP3", "STARTTLS", "110")),
                 (SERVER_TYPE, 1, ("IMAP", "STARTTLS", "143"))]
        for control, index, shown in steps:
            with self.subTest(f"choose {control} {index}"):
                choose(control, index)
                self.assertEqual((field(SERVER_TYPE), field(TLS_CHOICE), field(PORT)), shown)
        # A port typed now keeps the user's STARTTLS, as a clicked box kept its tick.
        probe("set-text", dialog, str(PORT), str(imap.port))
        self.assertEqual(field(TLS_CHOICE), "STARTTLS")
        for control, text in [(1002, "ann@imap.test"), (1010, "ann"), (1003, PASSWORD), (1004, imap.host),
                              (1009, "Ann"), (1007, "5")]:
            probe("set-text", dialog, str(control), text)
        host.run(f"click {DIALOG} 1")
        host.wait_for(r'"what":"listUpdateText".*"text":"Ann \(1\)"', timeout=30)
        self.assertRegex(imap.logs(), r"imap-login: Info: Login: user=<ann>.*TLS")

        # Edit shows each account's choice.
        for address_, shown in (("ann@imap.test", "STARTTLS"), ("bob@plain.test", "None"),
                                ("cy@pop3s.test", "TLS"), ("dan@else.test", "TLS")):
            with self.subTest(f"edit {address_}"):
                host.run(f"select-row {PAGE} 1000 {address_}")
                host.run(f"click {PAGE} 1002")
                host.wait_for(r'"what":"dialogAdd".*"caption":"POP3 Account Details"')
                self.assertEqual(probe("text", dialog_of(host, CAPTION), str(TLS_CHOICE)).rstrip("\n"), shown)
                host.run(f"click {DIALOG} 2")
                host.wait_for(r'"what":"dialogRemove".*"caption":"POP3 Account Details"')
        host.run("prefs-apply")
        self.assertEqual(saved_tls(settings), {"ann@imap.test": "2", "bob@plain.test": None,
                                               "cy@pop3s.test": None, "dan@else.test": "1"})
        sections = {dict(keys)["address"]: list(keys) for _, keys in read_pop3_ini(settings)[0][1:]}
        for address_, keys in before.items():
            self.assertEqual(sections[address_], keys, "an account from before is written as it was")
        host.finish()

        # Read back: STARTTLS again, and the account counted with it.
        host = mail_host(settings).start()
        self.addCleanup(host.cleanup)
        host.wait_for(r'"what":"listUpdateText".*"text":"Ann \(1\)"', timeout=30, anywhere=True)
        host.run("prefs-show POP-3")
        host.run(f"select-row {PAGE} 1000 ann@imap.test")
        host.run(f"click {PAGE} 1002")
        host.wait_for(r'"what":"dialogAdd".*"caption":"POP3 Account Details"')
        self.assertEqual(probe("text", dialog_of(host, CAPTION), str(TLS_CHOICE)).rstrip("\n"), "STARTTLS")
        host.run(f"click {DIALOG} 2")
        host.run("prefs-apply")
        self.assertEqual(saved_tls(settings)["ann@imap.test"], "2")
        host.finish()
        self.assertGreaterEqual(len(re.findall(r"imap-login: Info: Login: user=<ann>.*TLS", imap.logs())), 2)


if __name__ == "__main__":
    unittest.main()
