"""Mail checks from end to end: pop3.dll in the development host inside Wine,
checking real Dovecot mailboxes on loopback while mail arrives and goes."""

import poplib
import tempfile
import time
import unittest

from mail_fixture import (Account, assert_password_kept, entry_updates, finished_checks, mail_host, opened_menus,
                          read_pop3_ini, wait_record, wait_until, write_pop3_ini)
from peers import Dovecot

PASSWORD = "Wk-7q!pZ"
HOME_PASSWORD = "Hm-3v#tY"


class MailChecks(unittest.TestCase):

    def setUp(self):
        self.pop = Dovecot().start()
        self.addCleanup(self.pop.cleanup)
        self.pop.add_user("ann", PASSWORD)
        self.pop.add_user("bob", HOME_PASSWORD)
        self.settings = tempfile.mkdtemp(prefix="velmora-pop3-")

    def account(self, address, user, password, **kwargs):
        return Account(address, username=user, password=password, port=self.pop.port, **kwargs)

    def start_host(self, accounts, **options):
        write_pop3_ini(self.settings, accounts, **options)
        host = mail_host(self.settings).start()
        self.addCleanup(host.cleanup)
        return host

    def check_now(self, host, user, entry):
        before = finished_checks(self.pop, user)
        host.send(f'menu "{entry}" "Check for mail now!"')
        wait_until(lambda: finished_checks(self.pop, user) > before, what=f"a check of {user}")

    def test_counts_follow_the_mailbox(self):
        for _ in range(3):
            self.pop.deliver("ann")
        self.pop.deliver("bob")
        host = self.start_host([self.account("ann@work.test", "ann", PASSWORD, display="Work"),
                                self.account("bob@home.test", "bob", HOME_PASSWORD, display="Home")])

        # First check with mail: new-mail icon, alert and event.
        icon = host.wait_for(r'"what":"listUpdateIcon".*"text":"Work \(3\)"')
        self.assertEqual(icon["icon"], 109)
        self.assertEqual(icon["iconNamed"], 1)
        self.assertEqual((icon["iconForeground"], icon["iconBackground"]), ("update-fore", "update-back"))
        wait_record(host, r'"what":"systraySetAlert".*Work: You have 3 messages in your inbox\.')
        wait_record(host, r'"what":"fireEvent".*Mail: New Mail')
        home = wait_record(host, r'"what":"systraySetAlert".*Home: You have 1 message in your inbox\.')
        self.assertEqual(home["text"], "Home: You have 1 message in your inbox.")

        # One more message, and a check at once from the entry's menu.
        self.pop.deliver("ann")
        host.send('menu "Work (3)" "Check for mail now!"')
        icon = host.wait_for(r'"what":"listUpdateIcon".*"text":"Work \(4\)"', timeout=20)
        self.assertEqual(icon["icon"], 109)
        host.wait_for(r'"what":"systraySetAlert".*Work: You have 4 messages in your inbox\.')

        # The same count again changes nothing but, in a new minute, the
        # time on the tooltip.
        alerts = len(host.calls("systraySetAlert"))
        count_updates = lambda: [r for r in host.records() if r.get("what") in ("listUpdateIcon", "listUpdateText")]
        updates = len(count_updates())
        tooltips = len(host.calls("listUpdateTooltip"))
        self.check_now(host, "ann", "Work (4)")
        self.assertEqual(len(host.calls("systraySetAlert")), alerts)
        self.assertEqual(len(count_updates()), updates)
        for tip in host.calls("listUpdateTooltip")[tooltips:]:
            self.assertRegex(tip["tooltip"], r"^Work \(4\)\r\nChecked at \d\d:\d\d$")

        # Mail read elsewhere: down to 0, the no-mail icon, no alert, no event.
        self.pop.remove_messages("ann")
        events = len(host.calls("fireEvent"))
        self.check_now(host, "ann", "Work (4)")
        empty = host.wait_for(r'"what":"listUpdateIcon".*"text":"Work \(0\)"')
        self.assertEqual(empty["icon"], 108)
        self.assertEqual(empty["iconNamed"], 0)
        self.assertEqual([u["what"] for u in entry_updates(host, "Work (0)")],
                         ["listUpdateIcon", "listUpdateText", "listUpdateTooltip"])
        self.assertEqual(len(host.calls("systraySetAlert")), alerts)
        self.assertEqual(len(host.calls("fireEvent")), events)

        host.finish()
        assert_password_kept(self, host, PASSWORD, HOME_PASSWORD)

    def test_a_server_on_ipv6_loopback_alone_is_checked(self):
        pop6 = Dovecot(address="::1").start()
        self.addCleanup(pop6.cleanup)
        pop6.add_user("ann", PASSWORD)
        pop6.deliver("ann")
        pop6.deliver("ann")
        host = self.start_host([Account("ann@six.test", username="ann", password=PASSWORD, server="::1",
                                        port=pop6.port, display="Six")])
        host.wait_for(r'"what":"listUpdateText".*"text":"Six \(2\)"')
        wait_until(lambda: finished_checks(pop6, "ann") >= 1, what="the check on ::1")
        host.finish()

    def test_renamed_entry_keeps_its_address_and_count(self):
        self.pop.deliver("ann")
        host = self.start_host([self.account("ann@work.test", "ann", PASSWORD, display="Work")])
        host.wait_for(r'"what":"listUpdateText".*"text":"Work \(1\)"')
        host.send('rename Work "My Work Mail"')
        update = host.wait_for(r'"what":"listUpdateText".*"text":"My Work Mail \(1\)"')
        self.assertEqual((update["name"], update["editable"]), ("My Work Mail", 1))
        host.send('menu "My Work Mail (1)" "Check for mail now!"')
        host.finish()
        sections, _ = read_pop3_ini(self.settings)
        values = dict(sections[1][1])
        self.assertEqual((values["address"], values["display"]), ("ann@work.test", "My%20Work%20Mail"))
        self.assertEqual(opened_menus(host)[-1], ["Check for mail now!"])

    def test_each_account_keeps_its_own_interval(self):
        # A minute is the shortest interval a server is asked at.
        host = self.start_host([self.account("ann@work.test", "ann", PASSWORD, display="Work", attempt=60),
                                self.account("bob@home.test", "bob", HOME_PASSWORD, display="Home", attempt=600)])
        wait_until(lambda: finished_checks(self.pop, "ann") >= 1, what="the first check of Work")
        started = time.monotonic()
        wait_until(lambda: finished_checks(self.pop, "ann") >= 2, timeout=75, what="the second check of Work")
        self.assertGreater(time.monotonic() - started, 50, "not before its minute")
        self.assertEqual(finished_checks(self.pop, "bob"), 1)
        host.finish()

    def test_wrong_password_is_reported_whatever_the_alert_option(self):
        self.pop.deliver("ann")
        self.pop.deliver("bob")
        host = self.start_host([self.account("ann@work.test", "ann", "not-the-password", display="Work"),
                                self.account("bob@home.test", "bob", HOME_PASSWORD, display="Home")],
                               use_alert=0, use_section=0)
        alert = wait_record(host, r'"what":"systraySetAlert".*Login failure')
        self.assertEqual(alert["text"], "Work: Login failure.  Invalid password.")
        self.assertEqual(alert["data"], "-1")
        # Home's new mail: only the event, no entry and no alert.
        wait_record(host, r'"what":"fireEvent".*Mail: New Mail')
        wait_until(lambda: finished_checks(self.pop, "bob") >= 1)
        host.finish()
        self.assertEqual(host.calls("listAddEntry"), [])
        self.assertFalse([r for r in host.records() if r.get("what", "").startswith("listUpdate")])
        self.assertEqual([a["text"] for a in host.calls("systraySetAlert")],
                         ["Work: Login failure.  Invalid password."])
        assert_password_kept(self, host, "not-the-password", HOME_PASSWORD)

    def test_a_mailbox_in_use_is_refused_for_now_and_checked_again(self):
        busy = Dovecot({"ann": PASSWORD}, settings="mail_max_userip_connections = 1").start()
        self.addCleanup(busy.cleanup)
        busy.deliver("ann")
        # Another client holds the one connection Dovecot allows ann from here.
        other = poplib.POP3(busy.host, busy.port, timeout=10)
        self.addCleanup(lambda: other.close())
        other.user("ann")
        other.pass_(PASSWORD)
        write_pop3_ini(self.settings, [Account("ann@work.test", username="ann", password=PASSWORD, port=busy.port,
                                               display="Work")])
        host = mail_host(self.settings).start()
        self.addCleanup(host.cleanup)
        tip = wait_record(host, r'"what":"listUpdateTooltip".*refused the login for now')
        self.assertRegex(tip["tooltip"], r"^Work \(0\)\r\nCheck failed at \d\d:\d\d: "
                                         r"the server refused the login for now: .+$")
        self.assertEqual(host.calls("systraySetAlert"), [], "no login-failure alert: the password is right")
        # The other client goes; the next check counts.
        other.quit()
        host.send('menu Work "Check for mail now!"')
        wait_record(host, r'"what":"listUpdateText".*"text":"Work \(1\)"')
        host.finish()
        self.assertEqual([a["text"] for a in host.calls("systraySetAlert")],
                         ["Work: You have 1 message in your inbox."])

    def test_stop_start_and_unload_while_checks_run(self):
        for _ in range(3):
            self.pop.deliver("ann")
        host = self.start_host([self.account("ann@work.test", "ann", PASSWORD, display="Work", attempt=60)])
        host.wait_for(r'"what":"listUpdateText".*"text":"Work \(3\)"')
        host.send("event stop")
        host.wait_for(r'"what":"listRemoveEntry"')
        host.send("event start")
        # New connections: the first check with mail is new mail again.
        host.wait_for(r'"what":"listAddEntry".*"text":"Work \(0\)"')
        host.wait_for(r'"what":"listUpdateText".*"text":"Work \(3\)"')
        checks = finished_checks(self.pop, "ann")
        for n in (1, 2):
            host.send('menu "Work (3)" "Check for mail now!"')
            wait_until(lambda: finished_checks(self.pop, "ann") >= checks + n, what="checks after the restart")
        host.send("event unload")
        self.assertEqual(host.finish(), 0)


if __name__ == "__main__":
    unittest.main()
