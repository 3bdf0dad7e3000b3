"""The e-mail program started from the alert's link, the entry's
double-click and its menu: recorder.exe configured as the account's program,
started through the real shell."""

import tempfile
import unittest

from devhost import Recorder
from mail_fixture import Account, mail_host, opened_menus, write_pop3_ini
from peers import Dovecot

PASSWORD = "Lc-2w!nB"


class MailLaunch(unittest.TestCase):

    # One mail server for the class: no test here changes its mailbox.
    @classmethod
    def setUpClass(cls):
        cls.pop = Dovecot().start()
        cls.addClassCleanup(cls.pop.cleanup)
        cls.pop.add_user("ann", PASSWORD)
        cls.pop.deliver("ann")

    def setUp(self):
        self.recorder = Recorder()
        self.addCleanup(self.recorder.cleanup)
        self.settings = tempfile.mkdtemp(prefix="velmora-pop3-")

    def start_host(self, accounts, **options):
        write_pop3_ini(self.settings, accounts, **options)
        host = mail_host(self.settings, recorder=self.recorder).start()
        self.addCleanup(host.cleanup)
        return host

    def test_alert_double_click_and_menu_start_the_program_with_its_arguments(self):
        host = self.start_host([Account("ann@work.test", username="ann", password=PASSWORD, port=self.pop.port,
                                        display="Work", program=self.recorder.exe_windows,
                                        args='--inbox "My Mail" -x')])
        host.wait_for(r'"what":"systraySetAlert".*You have 1 message')
        host.send("alert-click")
        launches = self.recorder.wait_for_launches(1)
        self.assertEqual(launches[0]["argv"][1:], ["--inbox", "My Mail", "-x"])
        host.send("dblclick Work")
        host.send('menu Work "Launch E-mail Client"')
        launches = self.recorder.wait_for_launches(3)
        self.assertEqual([l["argv"][1:] for l in launches], [["--inbox", "My Mail", "-x"]] * 3)
        host.finish()
        self.assertEqual(opened_menus(host)[-1], ["Check for mail now!", "Launch E-mail Client"])

    def test_password_alert_and_accounts_without_a_program_launch_nothing(self):
        host = self.start_host([
            Account("bad@work.test", username="ann", password="wrong", port=self.pop.port, display="Bad",
                    program=self.recorder.exe_windows, args="from-bad"),
            Account("ann@work.test", username="ann", password=PASSWORD, port=self.pop.port, display="Plain"),
            Account("ok@work.test", username="ann", password=PASSWORD, port=self.pop.port, display="Good",
                    program=self.recorder.exe_windows, args="from-good"),
        ], use_alert=0)  # the password alert is then the only one
        host.wait_for(r'"what":"systraySetAlert".*Bad: Login failure\.  Invalid password\.')
        host.send("alert-click")          # its data is "-1": no connection, no launch
        host.send("dblclick Plain")       # no program
        host.send("dblclick Good")
        launches = self.recorder.wait_for_launches(1)
        host.send("menu-open Plain")
        host.finish()
        self.assertEqual([l["argv"][1:] for l in self.recorder.launches()], [["from-good"]])
        self.assertEqual(launches[0]["argv"][1:], ["from-good"])
        # The menu of an account without a program has the check alone.
        self.assertEqual(opened_menus(host), [["Check for mail now!"]])


if __name__ == "__main__":
    unittest.main()
