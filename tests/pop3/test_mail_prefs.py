"""The "POP-3" preferences page and the "POP3 Account Details" dialog as real
dialogs inside Wine, driven by window messages through the host's script;
what the script cannot read or drive (control texts, the list's rows, the
system's file-open dialog) is done from outside by pop3_window_probe.exe."""

import os
import re
import tempfile
import unittest

from devhost import find_artifact, to_windows
from mail_fixture import (Account, assert_password_kept, entry_updates, finished_checks, mail_host, read_pop3_ini,
                          wait_record, wait_until, write_pop3_ini)
from peers import Dovecot
from window_checks import dialog_of, page_of, probe

DIALOG = '"dialog:POP3 Account Details"'
PAGE = "page:POP-3"
PASSWORD = "Pf-3g!hL"
CTIME = r"(Mon|Tue|Wed|Thu|Fri|Sat|Sun) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) \d\d \d\d:\d\d:\d\d \d{4}"


def page_rows(host):
    return [tuple(line.split("\t")) for line in probe("rows", page_of(host, "pop3.dll"), "1000").splitlines()]


def field(host, control_id):
    return probe("text", dialog_of(host, "POP3 Account Details"), str(control_id)).rstrip("\n")


class MailPrefs(unittest.TestCase):

    # One mail server for the class: the tests read the mailbox and add
    # users of their own, none changes what another reads.
    @classmethod
    def setUpClass(cls):
        cls.pop = Dovecot().start()
        cls.addClassCleanup(cls.pop.cleanup)
        cls.pop.add_user("ann", PASSWORD)
        for _ in range(3):
            cls.pop.deliver("ann")

    def setUp(self):
        self.settings = tempfile.mkdtemp(prefix="velmora-pop3-")

    def start_host(self, accounts=()):
        write_pop3_ini(self.settings, list(accounts))
        host = mail_host(self.settings).start()
        self.addCleanup(host.cleanup)
        return host

    def step(self, host, line):
        host.run(line)

    def fill(self, host, values):
        for control_id, text in values.items():
            self.step(host, f'set-text {DIALOG} {control_id} "{text}"')

    def test_validation_messages_come_in_order_and_the_dialog_stays(self):
        host = self.start_host()
        self.step(host, "prefs-show POP-3")
        self.step(host, f"click {PAGE} 1001")
        self.assertEqual((field(host, 1005), field(host, 1007), field(host, 1002)), ("110", "5", ""))
        # Each step types one more field, presses OK and reads the message.
        steps = [
            ({}, "Please enter an e-mail account!"),
            ({1002: "ann.work.test"}, "Please enter a username!"),
            ({1010: "ann"}, "Please enter a password!"),
            ({1003: PASSWORD}, "Please enter a servername!"),
            ({1004: "127.0.0.1", 1005: ""}, "Please enter a port!"),
            ({1005: str(self.pop.port)}, "Please enter a valid e-mail address!"),
            ({1002: "ann@work.test", 1005: "0"}, "Please enter a port from 1 to 65535!"),
            ({1005: "65536"}, "Please enter a port from 1 to 65535!"),
            ({1005: "11O"}, "Please enter a port from 1 to 65535!"),
            ({1005: str(self.pop.port), 1007: ""}, "Please enter a checking interval!"),
            ({1007: "often"}, "Please enter a checking interval of at least 1 minute!"),
            ({1007: "0"}, "Please enter a checking interval of at least 1 minute!"),
        ]
        for values, message in steps:
            with self.subTest(message):
                self.fill(host, values)
                self.step(host, f"click {DIALOG} 1")
                box = host.wait_for(r'"what":"messageBox"')
                self.assertEqual((box["caption"], box["text"], box["owner"]), ("Error", message, "POP3 Account Details"))
                self.assertEqual(field(host, 1002), values.get(1002, field(host, 1002)))
        # One minute passes; an empty alias becomes the address.
        self.fill(host, {1007: "1"})
        self.step(host, f"click {DIALOG} 1")
        wait_record(host, r'"what":"dialogRemove".*"caption":"POP3 Account Details"')
        wait_record(host, r'"what":"listAddEntry".*"isSection":1')
        wait_record(host, r'"what":"listAddEntry".*"text":"ann@work.test \(0\)"')
        wait_record(host, r'"what":"listUpdateText".*"text":"ann@work.test \(3\)"')
        # The new row's "Last Checked" follows the first check while the page is open.
        wait_until(lambda: re.match("^" + CTIME + "$", page_rows(host)[0][1]), what="the row's check time")
        self.assertEqual([row[0] for row in page_rows(host)], ["ann@work.test"])
        self.step(host, "prefs-apply")
        sections, _ = read_pop3_ini(self.settings)
        values = dict(sections[1][1])
        self.assertEqual((values["attempt"], values["display"]), ("60", "ann%40work%2Etest"))
        host.finish()
        self.assertEqual(len(host.message_boxes()), len(steps))
        assert_password_kept(self, host, PASSWORD)

    def test_edit_remove_and_revive_an_account(self):
        host = self.start_host([Account("ann@work.test", username="ann", password=PASSWORD, port=self.pop.port,
                                        display="Work", attempt=90)])
        host.wait_for(r'"what":"listUpdateText".*"text":"Work \(3\)"', timeout=20)
        wait_until(lambda: finished_checks(self.pop, "ann") >= 1)
        self.step(host, "prefs-show POP-3")
        (address, last_checked), = page_rows(host)
        self.assertEqual(address, "ann@work.test")
        self.assertRegex(last_checked, "^" + CTIME + "$")

        # Edit: 90 seconds show as 1 minute; the address cannot change.
        self.step(host, f"select-row {PAGE} 1000 ann@work.test")
        self.step(host, f"click {PAGE} 1002")
        self.assertEqual((field(host, 1002), field(host, 1009), field(host, 1010), field(host, 1004), field(host, 1007)),
                         ("ann@work.test", "Work", "ann", "127.0.0.1", "1"))
        self.assertEqual(probe("enabled", dialog_of(host, "POP3 Account Details"), "1002").strip(), "0")
        checks = finished_checks(self.pop, "ann")
        self.fill(host, {1009: "Office", 1004: "localhost", 1007: "10"})
        self.step(host, f"click {DIALOG} 1")
        host.wait_for(r'"what":"listUpdateText".*"text":"Office \(3\)"')
        # The changed server is checked at the next pass, long before 10 minutes.
        wait_until(lambda: finished_checks(self.pop, "ann") > checks, what="a check of the new server")

        # Add with the same address in other spaces and case asks first; the
        # question's default answer, No, changes nothing and keeps the dialog.
        self.step(host, f"click {PAGE} 1001")
        self.fill(host, {1002: " ANN@Work.test ", 1009: "Desk", 1010: "ann", 1003: PASSWORD,
                         1004: "localhost", 1005: str(self.pop.port)})
        self.step(host, f"click {DIALOG} 1")
        box = host.wait_for(r'"what":"messageBox"')
        self.assertEqual((box["caption"], box["owner"]), ("POP3 Account Details", "POP3 Account Details"))
        self.assertEqual(field(host, 1009), "Desk")
        self.step(host, f"click {DIALOG} 2")
        self.assertEqual([row[0] for row in page_rows(host)], ["ann@work.test"])
        self.assertEqual(entry_updates(host, "Desk (3)"), [])
        self.assertEqual(len([r for r in host.calls("listAddEntry") if r.get("isSection") == 0]), 1)

        # Remove the last account: its entry and the section go.
        self.step(host, f"select-row {PAGE} 1000 ann@work.test")
        self.step(host, f"click {PAGE} 1003")
        # Remove asks first; its default answer is Yes.
        box = host.wait_for(r'"what":"messageBox"')
        self.assertEqual((box["caption"], box["text"].split("\n")[0]), ("Remove Account", "Remove the account ann@work.test?"))
        entry = host.calls("listAddEntry")[-1]
        removed = host.wait_for(r'"what":"listRemoveEntry"')
        self.assertEqual(removed["entryId"], entry["result"])
        host.wait_for(r'"what":"listGetSectionCount"')
        section = host.wait_for(r'"what":"listRemoveEntry"')
        self.assertEqual((section["sectionId"], section["entryId"]), (entry["sectionId"], -1))
        self.step(host, "contact-list")
        self.assertEqual(host.calls("contactList")[-1]["sections"], [])
        self.assertEqual(page_rows(host), [])

        # The same address again revives the account with the new values.
        self.step(host, f"click {PAGE} 1001")
        self.fill(host, {1002: "ann@work.test", 1009: "Home", 1010: "ann", 1003: PASSWORD,
                         1004: "127.0.0.1", 1005: str(self.pop.port), 1007: "1"})
        self.step(host, f"click {DIALOG} 1")
        host.wait_for(r'"what":"listAddEntry".*"text":"Home \(0\)"')
        host.wait_for(r'"what":"listUpdateText".*"text":"Home \(3\)"', timeout=20)
        self.assertEqual([row[0] for row in page_rows(host)], ["ann@work.test"])

        # Cancelling the preferences window keeps what the dialog did.
        self.step(host, "prefs-cancel")
        self.step(host, "event stop")
        sections, _ = read_pop3_ini(self.settings)
        self.assertEqual(len(sections), 2)
        values = dict(sections[1][1])
        self.assertEqual((values["display"], values["attempt"], values["servername"]), ("Home", "60", "127.0.0.1"))
        host.finish()
        assert_password_kept(self, host, PASSWORD)

    def test_options_take_effect_at_apply(self):
        self.pop.add_user("bob", "Bb-2x!q")
        host = self.start_host([
            Account("ann@work.test", username="ann", password=PASSWORD, port=self.pop.port, display="Work"),
            Account("bob@home.test", username="bob", password="Bb-2x!q", port=self.pop.port, display="Home"),
        ])
        wait_record(host, r'"what":"listUpdateText".*"text":"Work \(3\)"')
        self.step(host, "prefs-show POP-3")
        self.step(host, f"check {PAGE} 1133 0")
        self.step(host, f"check {PAGE} 1132 0")
        self.step(host, "contact-list")
        self.assertEqual(len(host.calls("contactList")[-1]["sections"]), 1, "nothing changes before apply")
        self.step(host, "prefs-apply")
        self.step(host, "contact-list")
        self.assertEqual(host.calls("contactList")[-1]["sections"], [])
        sections, _ = read_pop3_ini(self.settings)
        self.assertEqual(sections[0], ("pop3", [("use_alert", "0"), ("use_section", "0")]))
        # Back on: the entries come back with the counts of the last checks.
        self.step(host, f"check {PAGE} 1133 1")
        self.step(host, "prefs-ok")
        added = {r["text"]: r for r in host.calls("listAddEntry")[-2:]}
        self.assertEqual(set(added), {"Work (3)", "Home (0)"})
        self.assertEqual((added["Work (3)"]["icon"], added["Home (0)"]["icon"]), (109, 108))
        host.finish()

    def test_removed_accounts_are_not_saved(self):
        host = self.start_host([
            Account("ann@work.test", username="ann", password=PASSWORD, port=self.pop.port, display="Work"),
            Account("gone@work.test", username="ann", password=PASSWORD, port=self.pop.port, display="Gone"),
            Account("kept@work.test", username="ann", password=PASSWORD, port=self.pop.port, display="Kept"),
        ])
        self.step(host, "prefs-show POP-3")
        self.step(host, f"select-row {PAGE} 1000 gone@work.test")
        self.step(host, f"click {PAGE} 1003")
        self.assertEqual(sorted(row[0] for row in page_rows(host)), ["ann@work.test", "kept@work.test"])
        self.step(host, "prefs-apply")
        sections, _ = read_pop3_ini(self.settings)
        self.assertEqual([(name, dict(keys)["address"]) for name, keys in sections[1:]],
                         [("account 0", "kept@work.test"), ("account 1", "ann@work.test")])
        host.finish()

    def test_browse_puts_the_chosen_program_into_its_field(self):
        program = find_artifact("recorder.exe")
        host = self.start_host()
        self.step(host, "prefs-show POP-3")
        self.step(host, f"click {PAGE} 1001")
        host.send(f"click {DIALOG} 1008")
        probe("open-file", to_windows(program))
        wait_until(lambda: field(host, 1006) != "", what="the chosen path in its field")
        self.assertEqual(field(host, 1006).lower(), to_windows(program).lower())
        host.finish()


if __name__ == "__main__":
    unittest.main()
