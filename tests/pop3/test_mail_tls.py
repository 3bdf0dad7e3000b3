"""Mail checks over TLS from end to end: pop3.dll in the development host
inside Wine, an account on port 995 of Dovecot with TLS (its own loopback
address, so that port 995 is free for it), directly and through each kind of
proxy, with the run's test CA trusted in the Wine prefix; and a bad
certificate refused before any password leaves."""

import itertools
import re
import tempfile
import time
import unittest

from mail_fixture import Account, mail_host, read_pop3_ini, wait_until, write_pop3_ini
from peers import Dante, Dovecot, OpenSslServer, Microsocks, Tinyproxy, free_loopback_address
from scripted import ScriptedServer
from tls_certificates import PrefixTrustedTestCase
from window_checks import dialog_of, page_of, probe

PASSWORD = "Tl-5s!qR"
POP3S = 995
DIALOG = '"dialog:POP3 Account Details"'
PAGE = "page:POP-3"
TLS_CHOICE = 1012
CHOICES = {"0": "None", "1": "TLS"}  # the security choice's items by use_tls
STEMS = itertools.count()


def tooltips(host):
    return [r["tooltip"] for r in host.records() if r.get("what") == "listUpdateTooltip"]


def alerts(host):
    return [a["text"] for a in host.calls("systraySetAlert")]


class MailOverTls(PrefixTrustedTestCase):

    def dovecot(self, certificate_for=None, self_signed=False, expired=False, address=None, usage="serverAuth"):
        address = address or free_loopback_address(POP3S)
        name = certificate_for or address
        if self_signed:
            certificate = self.ca.self_signed(name, stem=f"alone-{address}-{next(STEMS)}")
        else:
            certificate = self.ca.issue(name, expired=expired, usage=usage)
        pop = Dovecot({"ann": PASSWORD}, address=address, port=POP3S, tls=certificate).start()
        self.addCleanup(pop.cleanup)
        return pop

    def host_for(self, pop, extra_accounts=(), **kwargs):
        settings = tempfile.mkdtemp(prefix="velmora-pop3-")
        write_pop3_ini(settings, [Account("ann@work.test", username="ann", password=PASSWORD, server=pop.host,
                                          port=POP3S, display="Work"), *extra_accounts])
        host = mail_host(settings, **kwargs).start()
        self.addCleanup(host.cleanup)
        return host

    def test_count_over_tls_directly_and_through_each_proxy(self):
        pop = self.dovecot()
        for _ in range(3):
            pop.deliver("ann")
        cases = [
            ("direct", None, None),
            ("SOCKS5", lambda: Dante(), "socks5://"),
            ("SOCKS5 with a password", lambda: Microsocks("mailer", "Sk-1p!x"), "socks5://mailer:Sk-1p!x@"),
            ("SOCKS4", lambda: Dante(), "socks4://"),
            ("HTTP CONNECT", lambda: Tinyproxy(), "http://"),
        ]
        for name, make_proxy, scheme in cases:
            with self.subTest(name):
                logins = len(re.findall(r"Login: user=<ann>.*TLS", pop.logs()))
                options = {}
                if make_proxy is not None:
                    proxy = make_proxy().start()
                    self.addCleanup(proxy.cleanup)
                    options["proxy"] = f"{scheme}{proxy.host}:{proxy.port}"
                host = self.host_for(pop, **options)
                host.wait_for(r'"what":"listUpdateText".*"text":"Work \(3\)"', timeout=20)
                host.wait_for(r'"what":"systraySetAlert".*Work: You have 3 messages in your inbox\.')
                host.finish()
                wait_until(lambda: len(re.findall(r"Login: user=<ann>.*TLS", pop.logs())) > logins,
                           what="a login over TLS")

    def test_refused_certificates_send_no_password_and_are_told(self):
        # (name, the server's certificate, the reason told)
        cases = [
            ("self-signed", dict(self_signed=True), "the certificate is not trusted"),
            ("for another name", dict(certificate_for="mail.other.test"), "the certificate names another server"),
            ("expired", dict(expired=True), "the certificate has expired"),
            ("for clients only", dict(usage="clientAuth"), "the certificate is not meant for a server"),
        ]
        for name, options, reason in cases:
            with self.subTest(name):
                pop = self.dovecot(**options)
                pop.deliver("ann")
                host = self.host_for(pop)
                # The client broke off the handshake: Dovecot saw no login.
                # (Its first such line is the readiness probe of the peer.)
                wait_until(lambda: pop.logs().count("no auth attempts") >= 2, what="a refused handshake")
                alert = host.wait_for(r'"what":"systraySetAlert"', timeout=20)
                self.assertEqual(alert["text"], f"Work: Secure connection failed: {reason}.")
                self.assertEqual(alert["data"], "-1")
                tooltip = wait_until(lambda: tooltips(host), what="the entry's tooltip")[-1]
                self.assertRegex(tooltip, r"^Work \(0\)\r\nCheck failed at \d\d:\d\d: "
                                 + re.escape(f"the secure connection failed: {reason}") + "$")
                host.finish()
                self.assertNotIn("Login:", pop.logs())
                self.assertFalse(any("(1)" in (r.get("text") or "") for r in host.records()
                                     if r.get("what") == "listUpdateText"))

    def test_servers_whose_tls_cannot_be_spoken_are_told_at_once(self):
        no_version = "the server offers no TLS version this computer accepts"

        def absurd_hello(session):
            session.recv(5)
            # A well-framed record whose ServerHello claims 16 MiB.
            session.send(b"\x16\x03\x03\x00\x08" + b"\x02\xff\xff\xff" + b"\x03\x03\x00\x00")
            session.hold(40)
        # (name, the server, the reason told)
        cases = [
            ("TLS 1.0 only", ["-tls1"], no_version),
            ("TLS 1.1 only", ["-tls1_1"], no_version),
            ("TLS 1.3 only", ["-tls1_3"], no_version),
            ("an impossible handshake message", absurd_hello,
             "the server sent a TLS handshake message that cannot be right"),
        ]
        for name, server, reason in cases:
            with self.subTest(name):
                address = free_loopback_address(POP3S)
                if callable(server):
                    peer = ScriptedServer(server, address=address, port=POP3S)
                    self.addCleanup(peer.stop)
                else:
                    peer = OpenSslServer(self.ca.issue(address), server, address=address, port=POP3S).start()
                    self.addCleanup(peer.cleanup)
                host = self.host_for(peer)
                started = time.monotonic()
                alert = host.wait_for(r'"what":"systraySetAlert"', timeout=20)
                self.assertLess(time.monotonic() - started, 10, "told at once, not after the stall limit")
                self.assertEqual(alert["text"], f"Work: Secure connection failed: {reason}.")
                tooltip = wait_until(lambda: tooltips(host), what="the entry's tooltip")[-1]
                self.assertRegex(tooltip, r"Check failed at \d\d:\d\d: "
                                 + re.escape(f"the secure connection failed: {reason}") + "$")
                host.finish()

    def test_secure_failure_alert_once_then_again_after_a_success(self):
        address = free_loopback_address(POP3S)
        bad = self.dovecot(self_signed=True, address=address)
        host = self.host_for(bad)
        told = "Work: Secure connection failed: the certificate is not trusted."

        def refused_handshakes(pop, n):
            wait_until(lambda: pop.logs().count("no auth attempts") >= n + 1, what=f"refused handshake {n}")
            time.sleep(1)  # an alert of that check would be in the transcript by now

        refused_handshakes(bad, 1)
        self.assertEqual(alerts(host), [told])
        # A second failing check is told on the tooltip only.
        host.send('menu "Work (0)" "Check for mail now!"')
        refused_handshakes(bad, 2)
        self.assertEqual(alerts(host), [told])
        # The server is put right: the check succeeds.
        bad.cleanup()
        good = self.dovecot(address=address)
        good.deliver("ann")
        host.send('menu "Work (0)" "Check for mail now!"')
        host.wait_for(r'"what":"listUpdateText".*"text":"Work \(1\)"', timeout=20)
        wait_until(lambda: any(re.fullmatch(r"Work \(1\)\r\nChecked at \d\d:\d\d", t) for t in tooltips(host)),
                   what="the tooltip of the good check")
        # Failing again after that success is told again.
        good.cleanup()
        bad_again = self.dovecot(self_signed=True, address=address)
        host.send('menu "Work (1)" "Check for mail now!"')
        wait_until(lambda: len(alerts(host)) >= 3, what="the alert after the success")
        host.finish()
        self.assertEqual(alerts(host), [told, "Work: You have 1 message in your inbox.", told])
        self.assertNotIn("Login:", bad_again.logs())

    def test_plain_server_on_995_and_a_stalled_handshake_are_given_up(self):
        good = self.dovecot()
        good.deliver("ann")
        plain = Dovecot({"bob": PASSWORD}, address=free_loopback_address(POP3S), port=POP3S).start()
        self.addCleanup(plain.cleanup)

        def stall_in_hello(session):
            session.recv(5)
            session.send(b"\x16\x03\x03\x00\x7a\x02\x00\x00\x76\x03\x03" + bytes(range(20)))
            session.hold()
        stalled = ScriptedServer(stall_in_hello, address=free_loopback_address(POP3S), port=POP3S)
        self.addCleanup(stalled.stop)
        others = [Account("bob@home.test", username="bob", password=PASSWORD, server=plain.host, port=POP3S,
                          display="Home"),
                  Account("cy@slow.test", username="cy", password=PASSWORD, server=stalled.host, port=POP3S,
                          display="Slow")]
        host = self.host_for(good, extra_accounts=others)
        # The TLS account is counted while the other two hang or fail.
        host.wait_for(r'"what":"listUpdateText".*"text":"Work \(1\)"', timeout=20)
        # The plain server greeted in the clear and was left at once: no login.
        wait_until(lambda: plain.logs().count("no auth attempts") >= 2, what="the plain server left")
        self.assertNotIn("Login:", plain.logs())
        # The stalled handshake is ended by the time limit, never hearing USER.
        session = stalled.wait_for_connections(1)[0]
        self.assertTrue(session.wait_closed(60), "the stalled handshake is given up")
        self.assertNotIn(b"USER", bytes(session.received))
        host.finish()


    def test_the_security_choice_round_trip_through_pop3_ini(self):
        """The security choice of the account dialog (None or TLS here;
        STARTTLS has tests of its own) follows the port until it is
        chosen, is filled from the account, takes effect at the next check
        and is kept in pop3.ini only where it differs from the port's own."""
        secure = self.dovecot()  # port 995
        address = free_loopback_address(POP3S)
        elsewhere = Dovecot({"ann": PASSWORD}, address=address, tls=self.ca.issue(address)).start()
        self.addCleanup(elsewhere.cleanup)
        plain = Dovecot({"bob": PASSWORD, "dan": PASSWORD}).start()
        self.addCleanup(plain.cleanup)
        for pop, user, count in ((elsewhere, "ann", 2), (secure, "ann", 3), (plain, "bob", 1), (plain, "dan", 4)):
            for _ in range(count):
                pop.deliver(user)
        settings = tempfile.mkdtemp(prefix="velmora-pop3-")
        accounts = {
            # TLS by the file's word on a port of its own.
            "ann@else.test": Account("ann@else.test", username="ann", password=PASSWORD, server=elsewhere.host,
                                     port=elsewhere.port, display="Else", use_tls=1),
            # Port 995 without the key: TLS, as before the key existed.
            "cy@pop3s.test": Account("cy@pop3s.test", username="ann", password=PASSWORD, server=secure.host,
                                     port=POP3S, display="Pop3s"),
            # Plain accounts without the key, beside them.
            "bob@plain.test": Account("bob@plain.test", username="bob", password=PASSWORD, server=plain.host,
                                      port=plain.port, display="Bob"),
            "dan@plain.test": Account("dan@plain.test", username="dan", password=PASSWORD, server=plain.host,
                                      port=plain.port, display="Dan"),
        }
        write_pop3_ini(settings, list(accounts.values()))

        def start():
            host = mail_host(settings).start()
            self.addCleanup(host.cleanup)
            host.run("prefs-show POP-3")
            return host

        def box(host):
            shown = probe("text", dialog_of(host, "POP3 Account Details"), str(TLS_CHOICE)).strip()
            return {text: value for value, text in CHOICES.items()}[shown]

        def choose(host, value):
            probe("choose", dialog_of(host, "POP3 Account Details"), str(TLS_CHOICE), value)

        def edit(host, address):
            host.run(f"select-row {PAGE} 1000 {address}")
            host.run(f"click {PAGE} 1002")
            host.wait_for(r'"what":"dialogAdd".*"caption":"POP3 Account Details"')

        def saved():
            sections, _ = read_pop3_ini(settings)
            return {keys["address"]: keys.get("use_tls") for keys in (dict(k) for _, k in sections[1:])}

        host = start()
        for text in ("Else (2)", "Pop3s (3)", "Bob (1)", "Dan (4)"):
            host.wait_for(r'"what":"listUpdateText".*"text":"' + re.escape(text) + '"', timeout=30, anywhere=True)
        self.assertRegex(elsewhere.logs(), r"Login: user=<ann>.*TLS")
        self.assertNotRegex(plain.logs(), r"Login: user=<(bob|dan)>.*TLS")

        # Add: the choice follows what is typed into the port until it is
        # chosen; from then on it is the user's.
        host.run(f"click {PAGE} 1001")
        host.wait_for(r'"what":"dialogAdd".*"caption":"POP3 Account Details"')
        steps = [("port", "110", "0"), ("port", "995", "1"), ("port", "9950", "0"), ("port", "995", "1"),
                 ("click", "0", "0"), ("port", "110", "0"), ("port", "995", "0"), ("click", "1", "1"),
                 ("port", "110", "1")]
        self.assertEqual(box(host), "0")
        for what, value, ticked in steps:
            with self.subTest(f"{what} {value}"):
                if what == "port":
                    host.run(f"set-text {DIALOG} 1005 {value}")
                else:
                    choose(host, value)
                self.assertEqual(box(host), ticked)
        host.run(f"click {DIALOG} 2")

        # Edit fills the choice from the account; TLS for the plain Bob, none for
        # the 995 account.
        for address, ticked, change in (("ann@else.test", "1", None), ("dan@plain.test", "0", None),
                                        ("bob@plain.test", "0", "1"), ("cy@pop3s.test", "1", "0")):
            with self.subTest(f"edit {address}"):
                edit(host, address)
                self.assertEqual(box(host), ticked)
                if change is not None:
                    choose(host, change)
                host.run(f"click {DIALOG} 1")
                host.wait_for(r'"what":"dialogRemove".*"caption":"POP3 Account Details"')
        # Bob's next check comes at once and starts a handshake that the
        # plain server, greeting in the clear, cannot answer: no login.
        logins = plain.logs().count("Login: user=<bob>")
        wait_until(lambda: plain.logs().count("no auth attempts") >= 2, what="a TLS hello to the plain server")
        self.assertEqual(plain.logs().count("Login: user=<bob>"), logins)
        host.run("prefs-apply")
        self.assertEqual(saved(), {"ann@else.test": "1", "cy@pop3s.test": "0", "bob@plain.test": "1",
                                   "dan@plain.test": None})
        sections, _ = read_pop3_ini(settings)
        bob = dict(sections[1:][[dict(k)["address"] for _, k in sections[1:]].index("bob@plain.test")][1])
        self.assertEqual(list(bob)[-1], "use_tls", "the key follows the account's other lines")
        host.finish()

        # The file read back: the choices as saved; none for Else (not 995)
        # and TLS for 995 again give the ports' defaults, which leave the key out.
        host = start()
        for address, ticked, change in (("ann@else.test", "1", "0"), ("cy@pop3s.test", "0", "1"),
                                        ("bob@plain.test", "1", None), ("dan@plain.test", "0", None)):
            with self.subTest(f"read back {address}"):
                edit(host, address)
                self.assertEqual(box(host), ticked)
                if change is not None:
                    choose(host, change)
                host.run(f"click {DIALOG} 1")
                host.wait_for(r'"what":"dialogRemove".*"caption":"POP3 Account Details"')
        host.run("prefs-apply")
        self.assertEqual(saved(), {"ann@else.test": None, "cy@pop3s.test": None, "bob@plain.test": "1",
                                   "dan@plain.test": None})
        # Dan, plain and untouched, is counted as ever beside the TLS accounts.
        for text in ("Dan \(4\)", "Pop3s \(3\)"):
            host.wait_for(r'"what":"listUpdateText".*"text":"' + text + '"', timeout=75, anywhere=True)
        host.finish()


if __name__ == "__main__":
    unittest.main()
