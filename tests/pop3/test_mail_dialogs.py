"""The account dialog's checks and questions, and one entry, one connection
and one row per account, against a real Dovecot through the development
host; what the host's script cannot type (line breaks) or read (the focus,
the dialog's controls) pop3_window_probe.exe does from outside."""

import os
import re
import subprocess
import tempfile
import time
import unittest

from devhost import to_windows
from mail_fixture import (Account, entry_updates, finished_checks, mail_host, opened_menus, read_pop3_ini,
                          wait_record, wait_until, write_pop3_ini)
from peers import Dovecot
from settings_files import fill_up, small_file_system
from window_checks import check_keyboard, dialog_of, page_of, probe

CAPTION = "POP3 Account Details"
DIALOG = f'"dialog:{CAPTION}"'
PAGE = "page:POP-3"
PASSWORD = "Pf-3g!hL"


def type_into(host, values):
    """Sets fields of the account dialog; \\r and \\n in a text are CR and LF."""
    dialog = dialog_of(host, CAPTION)
    for control_id, text in values.items():
        probe("set-text", dialog, str(control_id), text)


def field(host, control_id):
    return probe("text", dialog_of(host, CAPTION), str(control_id)).rstrip("\n")


def focused(host):
    return int(probe("focus", dialog_of(host, CAPTION)).strip())


def page_rows(host):
    return [tuple(line.split("\t")) for line in probe("rows", page_of(host, "pop3.dll"), "1000").splitlines()]


def sessions(pop, user):
    """Every POP3 login of `user` that Dovecot logged, refused ones included."""
    return len(re.findall(rf"pop3-login: .*user=<{re.escape(user)}>", pop.logs()))


def mail_entries(host):
    """The names of the entries of "My Mail Accounts" as the host shows them now."""
    host.run("contact-list")
    sections = host.calls("contactList")[-1]["sections"]
    return sorted(e["name"] for s in sections if s["text"] == "My Mail Accounts" for e in s.get("entries", []))


class MailDialogs(unittest.TestCase):

    def setUp(self):
        self.pop = Dovecot().start()
        self.addCleanup(self.pop.cleanup)
        for user in ("ann", "cy", "dan", "np"):
            self.pop.add_user(user, PASSWORD)
            for _ in range(3):
                self.pop.deliver(user)
        self.settings = tempfile.mkdtemp(prefix="velmora-pop3-")

    def start_host(self, accounts=(), **kwargs):
        write_pop3_ini(self.settings, list(accounts))
        host = mail_host(self.settings, **kwargs).start()
        self.addCleanup(host.cleanup)
        return host

    def open_add(self, host):
        host.run("prefs-show POP-3")
        host.run(f"click {PAGE} 1001")

    def test_each_refusal_names_its_field_and_focuses_it(self):
        host = self.start_host()
        self.open_add(host)
        type_into(host, {1002: "ann@work.test", 1009: "Work", 1010: "ann", 1003: PASSWORD, 1004: "127.0.0.1",
                   1005: str(self.pop.port), 1007: "1"})
        port = str(self.pop.port)
        # The rules themselves are judged case by case natively
        # (tests/pop3/account_fields_test.cpp); here the real dialog shows
        # the box and puts the focus on the field, for a rule of each kind.
        # Each row changes the fields given, presses OK and reads the answer.
        cases = [
            ({1010: "ann\r\nDELE 1"}, "Please enter a username without line breaks!", 1010),
            ({1010: "ann", 1005: "70000"}, "Please enter a port from 1 to 65535!", 1005),
            ({1005: port, 1002: "ann.work.test"}, "Please enter a valid e-mail address!", 1002),
        ]
        for values, message, field in cases:
            with self.subTest(message, field=field):
                type_into(host, values)
                host.run(f"click {DIALOG} 1")
                box = host.wait_for(r'"what":"messageBox"')
                self.assertEqual((box["caption"], box["text"], box["owner"]), ("Error", message, CAPTION))
                wait_until(lambda: focused(host) == field, timeout=5, what=f"the focus on {field}")
        type_into(host, {1002: "ann@work.test"})
        host.run(f"click {DIALOG} 1")
        wait_record(host, r'"what":"listUpdateText".*"text":"Work \(3\)"')
        host.run("prefs-apply")
        values = dict(read_pop3_ini(self.settings)[0][1][1])
        self.assertEqual((values["username"], values["servername"], values["port"], values["attempt"]),
                         ("ann", "127.0.0.1", port, "60"))
        host.finish()
        # Nothing refused reached the server: one clean session, nothing deleted.
        self.assertEqual(finished_checks(self.pop, "ann"), 1)
        self.assertEqual(self.pop.count("ann"), 3)
        self.assertNotIn("del=1", self.pop.logs())

    def test_an_existing_address_asks_before_its_settings_are_replaced(self):
        # Every box waits for the script's answer here.
        host = self.start_host([Account("ann@work.test", username="ann", password=PASSWORD, port=self.pop.port,
                                        display="Work", attempt=300)], test_mode=False)
        host.wait_for(r'"what":"listUpdateText".*"text":"Work \(3\)"', timeout=20)
        self.open_add(host)
        type_into(host, {1002: " ANN@Work.test ", 1009: "Desk", 1010: "ann", 1003: PASSWORD, 1004: "localhost",
                   1005: str(self.pop.port), 1007: "10"})
        for answer, button in (("No", 7), ("Yes", 6)):
            with self.subTest(answer):
                host.run(f"click {DIALOG} 1")
                box = host.wait_for(r'"what":"messageBox"')
                self.assertEqual((box["caption"], box["owner"]), (CAPTION, CAPTION))
                self.assertIn("An account for ann@work.test already exists.", box["text"])
                host.run(f"click msgbox {button}")
                host.run("prefs-apply")
                values = dict(read_pop3_ini(self.settings)[0][1][1])
                if answer == "No":
                    # Back in the dialog with everything typed; nothing changed.
                    self.assertEqual(field(host, 1009), "Desk")
                    self.assertEqual((values["display"], values["servername"], values["attempt"]),
                                     ("Work", "127.0.0.1", "300"))
                    self.assertEqual(entry_updates(host, "Desk (3)"), [])
                else:
                    host.wait_for(r'"what":"dialogRemove".*"caption":"POP3 Account Details"')
                    wait_record(host, r'"what":"listUpdateText".*"text":"Desk \(3\)"')
                    self.assertEqual((values["display"], values["servername"], values["attempt"]),
                                     ("Desk", "localhost", "600"))
        self.assertEqual([row[0] for row in page_rows(host)], ["ann@work.test"])
        host.finish()

    def test_an_interval_under_a_minute_from_the_file_is_checked_once_a_minute(self):
        host = self.start_host([Account("ann@work.test", username="ann", password=PASSWORD, port=self.pop.port,
                                        display="Work", attempt=5)])
        wait_until(lambda: finished_checks(self.pop, "ann") >= 1, what="the first check")
        # Asked every 5 s it would have been checked twice more by now.
        time.sleep(12)
        self.assertEqual(finished_checks(self.pop, "ann"), 1)
        host.run("prefs-show POP-3")
        host.run(f"select-row {PAGE} 1000 ann@work.test")
        host.run(f"click {PAGE} 1002")
        self.assertEqual(field(host, 1007), "1")
        host.run(f"click {DIALOG} 2")
        host.run("event stop")
        values = dict(read_pop3_ini(self.settings)[0][1][1])
        self.assertEqual(values["attempt"], "5", "written back as read")
        host.finish()

    def test_a_text_with_a_line_break_from_the_file_is_never_sent(self):
        host = self.start_host([
            Account("ann@work.test", username="ann", password=PASSWORD, port=self.pop.port, display="Work"),
            Account("cy@work.test", username="cy", password=PASSWORD + "\r\nDELE 1", port=self.pop.port,
                    display="Broken"),
        ])
        wait_record(host, r'"what":"listUpdateText".*"text":"Work \(3\)"')
        tip = wait_record(host, r'"what":"listUpdateTooltip".*Broken: not checked')
        self.assertEqual(tip["tooltip"], "Broken: not checked: its password holds a line break or a NUL character.")
        self.assertEqual(tip["text"], "Broken (0)")
        # The page says it has never been checked.
        host.run("prefs-show POP-3")
        self.assertIn(("cy@work.test", "Never"), page_rows(host))
        # Asked to check now, it still sends nothing.
        host.run('menu "Broken (0)" "Check for mail now!"')
        wait_until(lambda: len([r for r in host.calls("listUpdateTooltip") if "Broken" in r["_line"]]) >= 2,
                   what="the second refusal")
        host.finish()
        self.assertEqual(sessions(self.pop, "cy"), 0)
        self.assertEqual(self.pop.count("cy"), 3)
        self.assertEqual(finished_checks(self.pop, "ann"), 1)

    def test_every_account_has_one_entry_one_connection_and_one_row(self):
        np_pass = Account("np@work.test", username="np", port=self.pop.port, display="NoPass")
        host = self.start_host([
            Account("ann@work.test", username="ann", password=PASSWORD, port=self.pop.port, display="Work"),
            Account("dan@x.test", username="dan", password=PASSWORD, port=self.pop.port, display="Dan"),
            np_pass,
        ])
        wait_record(host, r'"what":"listUpdateText".*"text":"Dan \(3\)"')
        # An account read without a password is checked all the same: the
        # server's refusal tells the user.
        alert = wait_record(host, r'"what":"systraySetAlert".*NoPass: Login failure')
        self.assertEqual(alert["text"], "NoPass: Login failure.  Invalid password.")
        host.run("prefs-show POP-3")

        def remove(address):
            host.run(f"select-row {PAGE} 1000 {address}")
            host.run(f"click {PAGE} 1003")
            # Once the question has had its answer (Yes, by default).
            wait_until(lambda: address not in [row[0] for row in page_rows(host)], what=f"the removal of {address}")

        def entry_of(alias):
            return next(r["result"] for r in reversed(host.calls("listAddEntry")) if r.get("name") == alias)

        def removed_ids():
            return [r["entryId"] for r in host.calls("listRemoveEntry")]

        # Each case: what the user does, then the entries, the rows and what
        # the next apply saves, each account once.
        def remove_no_password():
            entry = entry_of("NoPass")
            remove("np@work.test")
            self.assertIn(entry, removed_ids())

        def remove_add_again_in_other_letters_and_remove():
            remove("dan@x.test")
            host.run(f"click {PAGE} 1001")
            type_into(host, {1002: "Dan @X.test", 1009: "Dan2", 1010: "dan", 1003: PASSWORD, 1004: "127.0.0.1",
                       1005: str(self.pop.port), 1007: "1"})
            host.run(f"click {DIALOG} 1")
            wait_record(host, r'"what":"listUpdateText".*"text":"Dan2 \(3\)"')
            host.run('menu-open "Dan2 (3)"')
            self.assertEqual(opened_menus(host)[-1], ["Check for mail now!"])
            entry = entry_of("Dan2")
            remove("dan@x.test")
            self.assertIn(entry, removed_ids())

        def stop_and_start():
            host.run("event stop")
            host.run("event start")
            wait_until(lambda: len(host.calls("listAddEntry")) >= entries_before + 2, what="the section and entry again")

        cases = [
            ("an account without a password", remove_no_password,
             ["Dan", "Work"], ["ann@work.test", "dan@x.test"]),
            ("removed, added in other letters, removed", remove_add_again_in_other_letters_and_remove,
             ["Work"], ["ann@work.test"]),
            ("stop and start", stop_and_start, ["Work"], None),
        ]
        for name, act, entries, rows in cases:
            with self.subTest(name):
                entries_before = len(host.calls("listAddEntry"))
                act()
                self.assertEqual(mail_entries(host), entries)
                if rows is not None:
                    self.assertEqual(sorted(row[0] for row in page_rows(host)), rows)
                    host.run("prefs-apply")
                    saved = [dict(keys)["address"] for _, keys in read_pop3_ini(self.settings)[0][1:]]
                    self.assertEqual(sorted(saved), rows)
        # Nothing removed is checked again: one interval (the one-minute
        # floor) later the kept account has been, the removed ones have not.
        logins = {user: sessions(self.pop, user) for user in ("ann", "dan", "np")}
        wait_until(lambda: sessions(self.pop, "ann") > logins["ann"], timeout=75, what="the kept account's next check")
        time.sleep(2)
        self.assertEqual({u: sessions(self.pop, u) for u in ("dan", "np")}, {"dan": logins["dan"], "np": logins["np"]})
        host.finish()


    def test_the_page_and_the_dialog_read_in_order_with_keys_and_whole_labels(self):
        host = self.start_host([Account("ann@work.test", username="ann", password=PASSWORD, port=self.pop.port,
                                        display="Work")])
        host.run("prefs-show POP-3")
        check_keyboard(self, page_of(host, "pop3.dll"), [
            "POP-3 Options", "A&lert me when new mail arrives",
            "Add accounts to my &contact list under the mail section", "", "&Add...", "&Edit...", "&Remove"],
            without_keys=("POP-3 Options",))
        # The list's columns are as wide as their texts in the list's font.
        (address, checked), = page_rows(host)
        self.assertEqual(address, "ann@work.test")
        # A double-click on a row opens Edit, and so does Enter.
        for how in ("double-click", "click-row"):
            with self.subTest(how):
                page = page_of(host, "pop3.dll")
                probe(how, page, "1000")
                if how == "click-row":
                    probe("key", page, "1000", "13")
                dialog = host.wait_for(r'"what":"dialogAdd".*"caption":"POP3 Account Details"')
                self.assertEqual(field(host, 1009), "Work")
                self.assertEqual(probe("enabled", dialog_of(host, CAPTION), "1002").strip(), "0")
                if how == "double-click":
                    check_keyboard(self, dialog_of(host, CAPTION), [
                        "E-&Mail Address:", "ann@work.test", "Account A&lias:", "Work", 'Example: "My Work E-Mail"',
                        "POP3 &User Name:", "ann", "Sig&n-in:", "Password", "&Password:", PASSWORD, "Sign &in...",
                        "POP3 &Server Name:", "127.0.0.1", "T&ype:", "POP3", "P&ort:",
                        str(self.pop.port), "Se&curity:", "None", "POP3 E-mail P&rogram:", "", "&Browse...", "Ar&guments:", "",
                        "Check for mail e&very", "1", "minutes", "OK", "Cancel", ""],
                        without_keys=('Example: "My Work E-Mail"', "minutes", "OK", "Cancel"))
                host.run(f"click {DIALOG} 2")
                host.wait_for(r'"what":"dialogRemove".*"caption":"POP3 Account Details"')
        host.finish()

    def test_a_failed_save_is_told_and_the_change_kept_for_the_next(self):
        accounts = [Account("ann@work.test", username="ann", password=PASSWORD, port=self.pop.port, display="Work")]
        # Each case: how the folder refuses the save, and how it is mended.
        cases = [
            ("read-only", lambda d: subprocess.run(["mount", "-o", "remount,ro", d], check=True),
             lambda d: subprocess.run(["mount", "-o", "remount,rw", d], check=True)),
            ("full", fill_up, lambda d: os.remove(os.path.join(d, "filler"))),
        ]
        for name, spoil, mend in cases:
            with self.subTest(name):
                folder = small_file_system(self)
                write_pop3_ini(folder, accounts)
                with open(os.path.join(folder, "pop3.ini"), "rb") as f:
                    before = f.read()
                host = mail_host(folder).start()
                self.addCleanup(host.cleanup)
                wait_record(host, r'"what":"listUpdateText".*"text":"Work \(3\)"')
                host.run("prefs-show POP-3")
                host.run(f"check {PAGE} 1132 0")
                spoil(folder)
                boxes = len(host.message_boxes())
                host.run("prefs-apply")
                box = wait_until(lambda: host.message_boxes()[boxes:], what="the box of the failed save")[0]
                self.assertEqual(box["caption"], "Error")
                self.assertIn("The settings could not be saved to " + to_windows(os.path.join(folder, "pop3.ini")) + ": ",
                              box["text"])
                self.assertIsNotNone(box["owner"])
                with open(os.path.join(folder, "pop3.ini"), "rb") as f:
                    self.assertEqual(f.read(), before, "the old file stays whole")
                mend(folder)
                host.run("prefs-apply")
                sections, _ = read_pop3_ini(folder)
                self.assertEqual(sections[0], ("pop3", [("use_alert", "0"), ("use_section", "1")]))
                self.assertEqual(len(host.message_boxes()), boxes + 1)
                host.finish()

    def test_an_unreadable_file_is_kept_aside_before_it_is_replaced(self):
        junk = bytes(range(256)) * 4 + b"[pop3]\r\nuse_alert=0\r\n"
        with open(os.path.join(self.settings, "pop3.ini"), "wb") as f:
            f.write(junk)
        with open(os.path.join(self.settings, "pop3.ini.kept"), "wb") as f:
            f.write(b"an older one")
        host = mail_host(self.settings).start()
        self.addCleanup(host.cleanup)
        host.run("event stop")
        host.finish()
        with open(os.path.join(self.settings, "pop3.ini.kept-2"), "rb") as f:
            self.assertEqual(f.read(), junk)
        with open(os.path.join(self.settings, "pop3.ini.kept"), "rb") as f:
            self.assertEqual(f.read(), b"an older one")
        sections, _ = read_pop3_ini(self.settings)
        self.assertEqual(sections, [("pop3", [("use_alert", "1"), ("use_section", "1")])])


if __name__ == "__main__":
    unittest.main()
