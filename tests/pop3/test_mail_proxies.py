"""One mail check through each kind of proxy the host can be configured
with, real proxies on loopback between the plug-in and Dovecot."""

import tempfile
import unittest

from mail_fixture import Account, assert_password_kept, mail_host, write_pop3_ini
from peers import Dante, Dovecot, Microsocks, Tinyproxy

PASSWORD = "Px-6d!uW"


class MailThroughProxies(unittest.TestCase):

    def test_one_check_through_each_proxy_kind(self):
        pop = Dovecot().start()
        self.addCleanup(pop.cleanup)
        pop.add_user("ann", PASSWORD)
        for _ in range(3):
            pop.deliver("ann")
        # (name, proxy, URL scheme with credentials, server name, further
        # host arguments, the proxy steps the check goes through)
        cases = [
            ("HTTP CONNECT", lambda: Tinyproxy(), "http://", "127.0.0.1", [],
             ["httpSendConnect", "httpReadConnectReply"]),
            ("SOCKS5 with a password, name left to the proxy", lambda: Microsocks("mailer", "Sk-1p!x"),
             "socks5://mailer:Sk-1p!x@", "localhost", ["--proxy-remote-names"],
             ["socks5SendGreeting", "socks5ReadGreetingReply", "socks5SendAuth", "socks5ReadAuthReply",
              "socks5SendConnect", "socks5ReadConnectReply"]),
            ("SOCKS4", lambda: Dante(), "socks4://", "127.0.0.1", [],
             ["socks4SendRequest", "socks4ReadReply"]),
        ]
        for name, make_proxy, scheme, server, args, steps in cases:
            with self.subTest(name):
                proxy = make_proxy().start()
                self.addCleanup(proxy.cleanup)
                settings = tempfile.mkdtemp(prefix="velmora-pop3-")
                write_pop3_ini(settings, [Account("ann@work.test", username="ann", password=PASSWORD, server=server,
                                                  port=pop.port, display="Work")])
                host = mail_host(settings, proxy=f"{scheme}{proxy.host}:{proxy.port}", args=args).start()
                self.addCleanup(host.cleanup)
                host.wait_for(r'"what":"listUpdateText".*"text":"Work \(3\)"', timeout=20)
                host.finish()
                taken = [r for r in host.records() if r["what"] in steps]
                self.assertEqual([r["what"] for r in taken], steps)
                self.assertTrue(all(r["result"] != 0 for r in taken))
                if "--proxy-remote-names" in args:
                    connect = host.calls("socks5SendConnect")[0]
                    self.assertEqual((connect["name"], connect["server"]), ("localhost", f"0.0.0.0:{pop.port}"))
                assert_password_kept(self, host, PASSWORD)
                proxy.cleanup()


if __name__ == "__main__":
    unittest.main()
