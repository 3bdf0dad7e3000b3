"""pop3.ini as the plug-in writes and reads it: a run of the development host
loads the file at "start" and saves it at "stop"."""

import re
import tempfile
import unittest

from mail_fixture import Account, mail_host, opened_menus, read_pop3_ini, scrambled, url_encoded, write_pop3_ini
from peers import Dovecot


def run_once(settings, script=()):
    """Start, the script, stop and unload; returns the finished host."""
    host = mail_host(settings, script=list(script) + ["wait 200"])
    with host:
        host.finish()
    return host


class MailSettings(unittest.TestCase):

    def setUp(self):
        self.settings = tempfile.mkdtemp(prefix="velmora-pop3-")

    def test_round_trip_reverses_the_sections_and_keeps_every_value(self):
        write_pop3_ini(self.settings, [
            Account("ann@work.test", username="ann", password="abc", port=110, attempt=90, display="Work & <Co>",
                    program="C:\\Program Files\\mail.exe", args='-p "x y"'),
            Account("bob@home.test", username="bob", password="", server="pop.home.test", port=995, attempt=300),
        ], use_alert=0, use_section=1)
        run_once(self.settings)
        sections, raw = read_pop3_ini(self.settings)
        self.assertTrue(raw.endswith(b"\r\n"))
        self.assertEqual(sections, [
            ("pop3", [("use_alert", "0"), ("use_section", "1")]),
            ("account 0", [("address", "bob@home.test"), ("username", "bob"), ("password", ""),
                           ("servername", "pop.home.test"), ("port", "995"), ("attempt", "300")]),
            ("account 1", [("address", "ann@work.test"), ("username", "ann"), ("password", scrambled("abc")),
                           ("servername", "127.0.0.1"), ("port", "110"),
                           ("program", "C%3A%5CProgram%20Files%5Cmail%2Eexe"), ("args", url_encoded('-p "x y"')),
                           ("attempt", "90"), ("display", "Work%20%26%20%3CCo%3E")]),
        ])
        self.assertRegex(dict(sections[2][1])["password"], r"^[0-9A-F]{6}$")
        # A second run turns the order back and changes nothing else.
        run_once(self.settings)
        again, _ = read_pop3_ini(self.settings)
        self.assertEqual([name for name, _ in again], ["pop3", "account 0", "account 1"])
        self.assertEqual(again[1][1], sections[2][1])
        self.assertEqual(again[2][1], sections[1][1])

    def test_lower_case_hex_reads_as_zero(self):
        upper = scrambled("Pass-word")
        lower = upper.lower()
        self.assertNotEqual(upper, lower, "the scrambled form holds a letter")
        with open(f"{self.settings}/pop3.ini", "w", newline="\r\n") as f:
            f.write(f"[pop3]\n[account 0]\naddress=a@b.test\npassword={lower}\n")
        run_once(self.settings)
        sections, _ = read_pop3_ini(self.settings)
        stored = dict(sections[1][1])["password"]
        # Read back with every letter as digit 0 (no pair here decodes to a
        # zero byte), and written again in upper case.
        self.assertEqual(stored, re.sub("[A-F]", "0", upper))

    def test_missing_keys_keep_their_defaults(self):
        with open(f"{self.settings}/pop3.ini", "w", newline="\r\n") as f:
            f.write("[pop3]\n[account 0]\naddress=a@b.test\n[account 1]\naddress=c@d.test\nattempt=x1\n"
                    "[account 3]\naddress=never@read.test\n")
        run_once(self.settings)
        sections, _ = read_pop3_ini(self.settings)
        self.assertEqual(sections, [
            ("pop3", [("use_alert", "1"), ("use_section", "1")]),
            ("account 0", [("address", "c@d.test"), ("username", ""), ("servername", ""), ("port", ""),
                           ("attempt", "0")]),
            ("account 1", [("address", "a@b.test"), ("username", ""), ("servername", ""), ("port", ""),
                           ("attempt", "300")]),
        ])

    def test_sections_naming_one_account_load_as_one(self):
        write_pop3_ini(self.settings, [
            Account("Ann@Work.test", username="first", password="p1", port=110),
            Account(" ann@work.test ", username="second", password="p2", port=111),
        ])
        run_once(self.settings)
        sections, _ = read_pop3_ini(self.settings)
        self.assertEqual(len(sections), 2)
        values = dict(sections[1][1])
        self.assertEqual((values["address"], values["username"], values["port"]), ("Ann@Work.test", "second", "111"))
        self.assertEqual(values["password"], scrambled("p2"))


class AccountsLackingKeys(unittest.TestCase):
    """A file without a user name, server or port still gives a shown and
    polled account whose check simply fails; without a password an account is
    shown but gets no connection."""

    def test_checks_of_incomplete_accounts_fail_like_wrong_values(self):
        pop = Dovecot().start()
        self.addCleanup(pop.cleanup)
        pop.add_user("ann", "An-4r!q")
        pop.deliver("ann")
        settings = tempfile.mkdtemp(prefix="velmora-pop3-")
        write_pop3_ini(settings, [
            Account("nouser@x.test", password="An-4r!q", port=pop.port, display="NoUser"),
            Account("noserver@x.test", username="ann", password="An-4r!q", server=None, port=pop.port,
                    display="NoServer"),
            Account("nopassword@x.test", username="ann", port=pop.port, display="NoPassword"),
            Account("ann@x.test", username="ann", password="An-4r!q", port=pop.port, display="Work"),
        ])
        host = mail_host(settings).start()
        self.addCleanup(host.cleanup)
        # The empty user name is refused when its password is tried.
        alert = host.wait_for(r'"what":"systraySetAlert".*NoUser')
        self.assertEqual(alert["text"], "NoUser: Login failure.  Invalid password.")
        host.wait_for(r'"what":"listUpdateText".*"text":"Work \(1\)"', anywhere=True)
        # Without a password the login is refused, which tells the user.
        alert = host.wait_for(r'"what":"systraySetAlert".*NoPassword', anywhere=True)
        self.assertEqual(alert["text"], "NoPassword: Login failure.  Invalid password.")
        host.send("menu-open NoPassword")
        host.send("menu-open NoServer")
        host.finish()
        added = sorted(r["text"] for r in host.calls("listAddEntry") if r.get("isSection") == 0)
        self.assertEqual(added, ["NoPassword (0)", "NoServer (0)", "NoUser (0)", "Work (0)"])
        # Every account has its connection, and so its menu.
        self.assertEqual(opened_menus(host), [["Check for mail now!"], ["Check for mail now!"]])
        self.assertEqual([a["text"] for a in host.calls("systraySetAlert") if "NoServer" in a["text"]], [])


if __name__ == "__main__":
    unittest.main()
