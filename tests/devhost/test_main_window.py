"""The development host's windows used as a person uses them, through the
controls' own mouse and keyboard handling: the contact list (double-click,
right-click menu, the menu from the keyboard, in-place rename, collapsing a
group) and an alert's notification window (its rendered text, its link, its
close button)."""

import unittest

from devhost import DevHost, Recorder
from scripted import ScriptedServer
from settings_files import write_skyvane_ini
from test_prefs_window import press

ALIAS = "A&B <x>"
ZIPCODE = "02134"


def refuse_the_user(session):
    """A POP3 server that turns every user name away."""
    session.send_line("+OK ready")
    while True:
        line = session.recv_line()
        if line.startswith(b"QUIT"):
            session.send_line("+OK bye")
            return
        session.send_line("-ERR no such user" if line.startswith(b"USER") else "+OK")


def write_weather_settings(host):
    write_skyvane_ini(host.settings_dir, [ZIPCODE], expanded=1, service_host="127.0.0.1")


def add_account(host, port):
    """The mail account, typed into the account dialog as a person would."""
    dialog = 'dialog:"POP3 Account Details"'
    host.run("prefs-show POP-3")
    host.run("click page:POP-3 1001")
    fields = {1002: "ann@work.test", 1009: ALIAS, 1010: "ann", 1003: "secret", 1004: "127.0.0.1", 1005: port,
              1007: 10}
    for control, text in fields.items():
        host.run(f'set-text {dialog} {control} "{text}"')
    host.run(f"click {dialog} 1")
    host.run("prefs-ok")


class MainWindow(unittest.TestCase):
    def test_a_person_uses_the_contact_list_and_the_alert(self):
        with ScriptedServer(refuse_the_user) as server, Recorder() as recorder:
            recorder.set_as_browser()
            host = DevHost(["pop3.dll", "skyvane.dll"], script="-", no_window=False, recorder=recorder)
            write_weather_settings(host)
            with host:
                host.run("event start")
                add_account(host, server.port)
                shown = host.wait_for(r'"what":"alertWindow"', timeout=15)
                self.assertEqual(shown["text"], f"{ALIAS}: Login failure.  Invalid username.")
                host.wait_for(lambda r: r["what"] == "listAddEntry" and r.get("data") == ZIPCODE, anywhere=True)
                account = host.wait_for(lambda r: r["what"] == "listAddEntry" and r.get("name") == ALIAS, anywhere=True)

                host.run("alert-window link")
                clicked, = host.calls("alert_linkClick")
                self.assertEqual(clicked["alertId"], shown["alertId"])

                host.run(f"list-click {ZIPCODE} double")
                double, = host.calls("list_leftDoubleClick")
                self.assertEqual(double["data"], ZIPCODE)
                recorder.wait_for_launches(1)

                host.run(f"list-click {ZIPCODE} right")
                opened = host.calls("menu-open")[-1]
                label = [item["label"] for item in opened["items"] if item["type"] == 0][-1]
                host.run(f'popup-choose "{label}"')
                host.wait_for(r'"what":"menu-open-finish"', anywhere=True)
                selected, = host.calls("menu-select")
                self.assertEqual((selected["label"], selected["key"]), (label, ZIPCODE))
                recorder.wait_for_launches(2)

                host.run(f'list-rename "{account["text"]}" Office')
                renamed, = host.calls("list_changeName")
                self.assertEqual((renamed["newName"], renamed["data"]), ("Office", "ann@work.test"))

                host.run("list-expand Weather 0")
                collapsed, = host.calls("expand")
                self.assertEqual((collapsed["expandState"], collapsed["by"]), (0, "user"))

                host.run("alert-window close")
                closed, = host.calls("alert_destroy")
                self.assertEqual(closed["alertId"], shown["alertId"])
                host.run("contact-list")
                listed = host.calls("contactList")[-1]
                self.assertEqual(listed["alerts"], [])
                groups = [e for s in listed["sections"] for e in s["entries"] if e["isGroup"]]
                self.assertEqual([(g["text"], g["expandState"]) for g in groups], [("Weather", 0)])
                self.assertEqual(host.finish(), 0, host.describe())
        self.assertEqual(len(host.calls("list_changeName")), 1)

    def test_the_keyboard_opens_the_selected_entrys_menu(self):
        host = DevHost(["skyvane.dll"], script="-", no_window=False)
        zipcodes = ["62701", ZIPCODE]
        write_skyvane_ini(host.settings_dir, zipcodes, expanded=1, service_host="127.0.0.1")
        with host:
            host.run("event start")
            entries = [host.wait_for(lambda r, z=z: r["what"] == "listAddEntry" and r.get("data") == z, anywhere=True)
                       for z in zipcodes]
            # The second entry chosen with the mouse; the pointer then rests
            # away from it, on no entry at all.
            host.run(f"list-click #{entries[1]['result']} left")
            host.run("pointer-away")
            for number, key in enumerate(("shift+F10", "Menu"), start=1):
                with self.subTest(key):
                    press(key)
                    opened = host.wait_for(lambda r: r["what"] == "menu-open" and len(host.calls("menu-open")) >= number,
                                           anywhere=True, timeout=10)
                    self.assertEqual(host.calls("menu-open")[-1]["entryId"], entries[1]["result"], opened)
                    press("Escape")
                    host.wait_for(lambda r: len(host.calls("menu-open-finish")) >= number, anywhere=True)
            self.assertEqual(host.calls("menu-select"), [])
            self.assertEqual(host.finish(), 0, host.describe())

    def test_without_a_window_the_list_actions_are_refused(self):
        with DevHost(["skyvane.dll"], script=["event start", "list-click Weather double"]) as host:
            self.assertEqual(host.finish(), 3, host.describe())
            self.assertIn("not shown", host.calls("scriptError")[0]["error"])


if __name__ == "__main__":
    unittest.main()
