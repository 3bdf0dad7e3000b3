"""The mail entry's tooltip tells how the last check ended and when, in
words, for each way a check ends: pop3.dll in the development host inside
Wine against Dovecot, a closed port, a silent server and proxies that refuse
their login. (A name that does not resolve is left out: this machine's
resolver would send the query to a name server off the machine.)"""

import tempfile
import time
import unittest

from mail_fixture import Account, mail_host, wait_until, write_pop3_ini
from peers import Dovecot, Microsocks, Tinyproxy, free_port
from scripted import ScriptedServer

PASSWORD = "Oc-7t!wZ"


def tooltips(host):
    return [r["tooltip"] for r in host.records() if r.get("what") == "listUpdateTooltip"]


def local_minutes(since, until):
    """Every local "HH:MM" from `since` to `until` (seconds since 1970)."""
    minutes = set()
    moment = since - 60
    while moment <= until + 60:
        minutes.add(time.strftime("%H:%M", time.localtime(moment)))
        moment += 30
    return minutes


class CheckOutcomeOnTheEntry(unittest.TestCase):

    def host_with(self, accounts, **kwargs):
        settings = tempfile.mkdtemp(prefix="velmora-pop3-")
        write_pop3_ini(settings, accounts)
        host = mail_host(settings, **kwargs).start()
        self.addCleanup(host.cleanup)
        return host

    def test_each_way_a_check_ends_is_told_with_its_time(self):
        pop = Dovecot().start()
        self.addCleanup(pop.cleanup)
        pop.add_user("ann", PASSWORD)
        pop.add_user("bob", PASSWORD)
        pop.deliver("ann")
        pop.deliver("ann")
        silent = ScriptedServer(lambda session: session.hold())
        self.addCleanup(silent.stop)
        socks = Microsocks("mailer", "Sk-1p!x").start()
        self.addCleanup(socks.cleanup)
        http = Tinyproxy("mailer", "Hp2qy7").start()
        self.addCleanup(http.cleanup)

        def account(display, username="ann", password=PASSWORD, server="127.0.0.1", port=pop.port):
            return Account(f"{display.lower()}@outcome.test", username=username, password=password, server=server,
                           port=port, display=display, attempt=600)
        # (alias, the entry's count, the outcome after the time)
        cases = [
            ("Good", 2, "Checked at {}"),
            ("NoPass", 0, "Check failed at {}: the server refused the password: Authentication failed."),
            ("Closed", 0, "Check failed at {}: the server refused the connection"),
            ("Silent", 0, "Check failed at {}: no answer for 30 s"),
            ("Socks", 0, "Check failed at {}: the proxy refused the login"),
            # An HTTP proxy's refusal does not say whether the login was at
            # fault; the plug-in does not read the proxy's reply.
            ("Http", 0, "Check failed at {}: the proxy refused the connection"),
        ]
        since = time.time()
        hosts = {
            "direct": self.host_with([account("Good"), account("NoPass", username="bob", password="wrong"),
                                      account("Closed", port=free_port()),
                                      account("Silent", server=silent.host, port=silent.port)]),
            "socks": self.host_with([account("Socks")], proxy=f"socks5://mailer:wrong@{socks.host}:{socks.port}"),
            "http": self.host_with([account("Http")], proxy=f"http://mailer:wrong@{http.host}:{http.port}"),
        }
        everything = lambda: [t for host in hosts.values() for t in tooltips(host)]
        for alias, count, outcome in cases:
            with self.subTest(alias):
                start = f"{alias} ({count})\r\n"
                tooltip = wait_until(lambda: next((t for t in everything() if t.startswith(start)), None),
                                     timeout=45, what=f"the tooltip of {alias}")
                at = tooltip[len(start):]
                minute = next((m for m in local_minutes(since, time.time()) if at == outcome.format(m)), None)
                self.assertIsNotNone(minute, f"{tooltip!r} tells {outcome!r} at a minute of this run")
        for host in hosts.values():
            host.finish()
        # The entry's own text keeps the alias and the count.
        texts = [r["text"] for r in hosts["direct"].records() if r.get("what") == "listUpdateText"]
        self.assertEqual(texts, ["Good (2)"])
        # One tooltip per account: each check ended once.
        self.assertEqual(len(everything()), len(cases))


if __name__ == "__main__":
    unittest.main()
