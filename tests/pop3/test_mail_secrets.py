"""No copy of a password outlives its use: after checks against Dovecot, the
running host's memory, read from outside the process, holds the account's
own copy of the test's password and no other, in any form the plug-in could
have left it (the text, a command line, UTF-16)."""

import os
import tempfile
import unittest

from mail_fixture import Account, finished_checks, mail_host, wait_until, write_pop3_ini
from peers import Dovecot, free_loopback_address
from tls_certificates import TestCa, WinePrefixTrust
from process_memory import find_in_memory, session_processes

PASSWORD = "Mq-7z!Kept-Once-4182"
NEW_PASSWORD = "Nw-3k!Typed-Anew-9057"
CAPTION = "POP3 Account Details"
DIALOG = f'"dialog:{CAPTION}"'
PAGE = "page:POP-3"


class MailSecrets(unittest.TestCase):

    def copies(self, host, password=PASSWORD):
        pids = session_processes(host.process.pid, "velmora-devhost")
        self.assertEqual(len(pids), 1, f"one host process: {pids}")
        clear = password.encode("ascii")
        forms = {"text": clear, "PASS command": b"PASS " + clear, "UTF-16": password.encode("utf-16-le")}
        hits = find_in_memory(pids[0], list(forms.values()))
        return {name: [h for h in hits if h[0] == needle] for name, needle in forms.items()}

    def test_after_checks_only_the_accounts_copy_is_in_memory(self):
        if os.geteuid() != 0 and not os.access("/proc/self/mem", os.R_OK):
            self.skipTest("another process's memory cannot be read here")
        pop = Dovecot({"ann": PASSWORD}).start()
        self.addCleanup(pop.cleanup)
        for _ in range(2):
            pop.deliver("ann")
        settings = tempfile.mkdtemp(prefix="velmora-pop3-")
        write_pop3_ini(settings, [Account("ann@work.test", username="ann", password=PASSWORD, port=pop.port,
                                          display="Work")])
        host = mail_host(settings).start()
        self.addCleanup(host.cleanup)
        host.wait_for(r'"what":"listUpdateText".*"text":"Work \(2\)"', timeout=30)
        wait_until(lambda: finished_checks(pop, "ann") >= 1, what="the first check")
        host.send('menu Work "Check for mail now!"')
        wait_until(lambda: finished_checks(pop, "ann") >= 2, what="the second check")
        copies = self.copies(host)
        self.assertEqual(copies["PASS command"], [], "no command line with the password")
        self.assertEqual(copies["UTF-16"], [])
        # The account's own copy is there (the search does see the heap), and no other.
        self.assertEqual(len(copies["text"]), 1, f"the account's copy alone: {copies['text']}")

        # A new password through the account dialog: the old one is gone
        # from memory once the next check has run with the new one.
        pop.add_user("ann", NEW_PASSWORD)
        host.run("prefs-show POP-3")
        host.run(f"select-row {PAGE} 1000 ann@work.test")
        host.run(f"click {PAGE} 1002")
        host.wait_for(r'"what":"dialogAdd".*"caption":"POP3 Account Details"')
        host.run(f"set-text {DIALOG} 1003 {NEW_PASSWORD}")
        checks = finished_checks(pop, "ann")
        host.run(f"click {DIALOG} 1")
        wait_until(lambda: finished_checks(pop, "ann") > checks, what="the check with the new password")
        old = self.copies(host)
        self.assertEqual(old, {"text": [], "PASS command": [], "UTF-16": []}, "nothing of the old password")
        new = self.copies(host, NEW_PASSWORD)
        self.assertEqual(new["PASS command"], [])
        host.finish()

    def test_after_checks_over_tls_only_the_accounts_copy_is_in_memory(self):
        ca = TestCa()
        self.addCleanup(ca.cleanup)
        trust = WinePrefixTrust(ca)
        trust.add()
        self.addCleanup(trust.remove)
        address = free_loopback_address(995)
        pop = Dovecot({"ann": PASSWORD}, address=address, port=995, tls=ca.issue(address)).start()
        self.addCleanup(pop.cleanup)
        pop.deliver("ann")
        settings = tempfile.mkdtemp(prefix="velmora-pop3-")
        write_pop3_ini(settings, [Account("ann@work.test", username="ann", password=PASSWORD, server=address,
                                          port=995, display="Work")])
        host = mail_host(settings).start()
        self.addCleanup(host.cleanup)
        host.wait_for(r'"what":"listUpdateText".*"text":"Work \(1\)"', timeout=30)
        wait_until(lambda: finished_checks(pop, "ann") >= 1, what="the check over TLS")
        copies = self.copies(host)
        self.assertEqual(copies["PASS command"], [], "no command line with the password")
        self.assertEqual(copies["UTF-16"], [])
        self.assertEqual(len(copies["text"]), 1, f"the account's copy alone: {copies['text']}")
        host.finish()


if __name__ == "__main__":
    unittest.main()
