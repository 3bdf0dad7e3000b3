"""pop3.ini as the plug-in writes and reads it: a run of the development host
loads the file at "start" and saves it at "stop"."""

import os
import re
import shutil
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

    def test_values_not_kept_exactly_keep_the_file_aside(self):
        """Each file is loaded and saved once: one that holds a value the
        plug-in cannot hold or decode exactly is copied aside as it was
        before the save; the reader's own rules change nothing."""
        password = scrambled("Pa55-word")
        self.assertNotEqual(password, password.lower(), "the scrambled form holds a letter")
        head = "[pop3]\nuse_alert=1\nuse_section=1\n"
        account = "address=a@b.test\nusername=ann\nservername=s.test\nport=110\n"
        cases = [
            ("exact", f"{head}[account 0]\n{account}password={password}\nattempt=300\ndisplay=Work%20Mail\n", False,
             [("a@b.test", "ann")]),
            ("too long", f"{head}[account 0]\n{account}display={'x' * 1100}\n", True, [("a@b.test", "ann")]),
            ("invalid percent-encoding", f"{head}[account 0]\n{account}program=C%3A%5Cmail%2\n", True,
             [("a@b.test", "ann")]),
            ("a zero byte in percent-encoding", f"{head}[account 0]\n{account}args=-x%00\n", True,
             [("a@b.test", "ann")]),
            ("lower-case hex password", f"{head}[account 0]\n{account}password={password.lower()}\n", True,
             [("a@b.test", "ann")]),
            ("non-hex password", f"{head}[account 0]\n{account}password={password}G\n", True,
             [("a@b.test", "ann")]),
            ("a number that is no number", f"{head}[account 0]\n{account}attempt=5min\n", True,
             [("a@b.test", "ann")]),
            ("a protocol the plug-in does not know", f"{head}[account 0]\n{account}protocol=smtp\n", True,
             [("a@b.test", "ann")]),
            ("the IMAP protocol in capitals", f"{head}[account 0]\n{account}protocol=IMAP\n", False,
             [("a@b.test", "ann")]),
            ("gap in numbering", f"{head}[account 2]\n{account}[account 5]\naddress=c@d.test\nusername=cy\n",
             False, [("c@d.test", "cy"), ("a@b.test", "ann")]),
            ("duplicate keys: the first wins", f"{head}[account 0]\n{account}username=other\n", True,
             [("a@b.test", "ann")]),
            ("names in other letter case", f"[POP3]\nUSE_ALERT=1\n[Account 0]\nADDRESS=a@b.test\nUserName=ann\n",
             False, [("a@b.test", "ann")]),
        ]
        for what, text, kept, accounts in cases:
            with self.subTest(what):
                settings = tempfile.mkdtemp(prefix="velmora-pop3-")
                self.addCleanup(shutil.rmtree, settings, True)
                original = text.replace("\n", "\r\n").encode("cp1252")
                with open(f"{settings}/pop3.ini", "wb") as f:
                    f.write(original)
                run_once(settings)
                aside = f"{settings}/pop3.ini.kept"
                self.assertEqual(os.path.exists(aside), kept)
                if kept:
                    with open(aside, "rb") as f:
                        self.assertEqual(f.read(), original)
                sections, _ = read_pop3_ini(settings)
                self.assertEqual([(dict(values)["address"], dict(values)["username"]) for _, values in sections[1:]],
                                 accounts)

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
                    "[account 3]\naddress=after@gap.test\n")
        run_once(self.settings)
        sections, _ = read_pop3_ini(self.settings)
        self.assertEqual(sections, [
            ("pop3", [("use_alert", "1"), ("use_section", "1")]),
            ("account 0", [("address", "after@gap.test"), ("username", ""), ("servername", ""), ("port", ""),
                           ("attempt", "300")]),
            ("account 1", [("address", "c@d.test"), ("username", ""), ("servername", ""), ("port", ""),
                           ("attempt", "0")]),
            ("account 2", [("address", "a@b.test"), ("username", ""), ("servername", ""), ("port", ""),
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
        # The first Wine program after a quiet spell may take some 10 s to
        # come up (the prefix's desktop process starts again): the checks'
        # bounds count from "start", not from the program's launch.
        host.wait_for(r'"event":"start","result"', timeout=60, anywhere=True)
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
