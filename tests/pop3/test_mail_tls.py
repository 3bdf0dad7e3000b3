"""Mail checks over TLS from end to end: pop3.dll in the development host
inside Wine, an account on port 995 of Dovecot with TLS (its own loopback
address, so that port 995 is free for it), directly and through each kind of
proxy, with the run's test CA trusted in the Wine prefix; and a bad
certificate refused before any password leaves."""

import re
import tempfile
import unittest

from mail_fixture import Account, mail_host, wait_until, write_pop3_ini
from peers import Dante, Dovecot, Microsocks, Tinyproxy, free_loopback_address
from scripted import ScriptedServer
from tls_certificates import TestCa, WinePrefixTrust

PASSWORD = "Tl-5s!qR"
POP3S = 995


class MailOverTls(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.ca = TestCa()
        cls.trust = WinePrefixTrust(cls.ca)
        cls.trust.add()

    @classmethod
    def tearDownClass(cls):
        cls.trust.remove()
        cls.ca.cleanup()

    def dovecot(self, certificate_for=None, self_signed=False):
        address = free_loopback_address(POP3S)
        name = certificate_for or address
        certificate = self.ca.self_signed(name, stem=f"alone-{address}") if self_signed else self.ca.issue(name)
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

    def test_refused_certificates_send_no_password(self):
        cases = [
            ("self-signed", dict(self_signed=True)),
            ("for another name", dict(certificate_for="mail.other.test")),
        ]
        for name, options in cases:
            with self.subTest(name):
                pop = self.dovecot(**options)
                pop.deliver("ann")
                host = self.host_for(pop)
                # The client broke off the handshake: Dovecot saw no login.
                # (Its first such line is the readiness probe of the peer.)
                wait_until(lambda: pop.logs().count("no auth attempts") >= 2, what="a refused handshake")
                host.finish()
                self.assertNotIn("Login:", pop.logs())
                self.assertFalse(any("(1)" in (r.get("text") or "") for r in host.records()
                                     if r.get("what") == "listUpdateText"))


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


if __name__ == "__main__":
    unittest.main()
