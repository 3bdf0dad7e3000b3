"""The preferences window and the main window as a person sees and uses
them on the display: photographed from the display itself (not the host's
own drawing of its windows) and driven with real key presses."""

import os
import subprocess
import time
import unittest

from devhost import DevHost, find_artifact, wine_run
from display import display_pixels, session_display

def press(*keys):
    """Key presses on the display, as from its keyboard."""
    env = dict(os.environ, DISPLAY=session_display())
    for key in keys:
        subprocess.run(["xdotool", "key", key], env=env, check=True)
        time.sleep(0.15)


def probe(*args):
    result = wine_run([find_artifact("devhost_window_probe.exe"), *args])
    if result.returncode != 0:
        raise AssertionError(f"devhost_window_probe {' '.join(args)}: exit {result.returncode}")
    return result.stdout.decode("cp1252").rstrip("\r\n").split("\t")


def focused():
    kind, text = probe("focus", "Preferences")
    return f"{kind}:{text}"


def drawn_pixels(rows, x0, x1):
    """The pixels between columns x0 and x1 that differ from the strip's
    most common colour (the window's own background)."""
    counts = {}
    for row in rows:
        for pixel in row:
            counts[pixel] = counts.get(pixel, 0) + 1
    background = max(counts, key=counts.get)
    return sum(1 for row in rows for pixel in row[x0:x1] if pixel != background)


class PreferencesWindow(unittest.TestCase):
    def open_preferences(self, host):
        host.run("prefs-show POP-3")
        host.wait_for(r'"what":"plugin_main","event":"prefsShow","result"')
        host.run("window prefs")
        return host.wait_for(r'"what":"window"')

    def test_its_buttons_are_painted_on_the_display(self):
        with DevHost(["pop3.dll", "skyvane.dll"], script="-", no_window=False) as host:
            host.run("event start")
            prefs = self.open_preferences(host)
            time.sleep(0.5)
            # The strip of the client area where OK, Cancel and Apply stand,
            # at the window's bottom right: each of the three thirds holds a
            # button's outline and label, not the bare window colour.
            strip_width = 3 * 75 + 2 * 8
            rows = display_pixels(prefs["x"] + prefs["width"] - 12 - strip_width, prefs["y"] + prefs["height"] - 40,
                                  strip_width, 32)
            third = strip_width // 3
            for index, name in enumerate(("OK", "Cancel", "Apply")):
                self.assertGreater(drawn_pixels(rows, index * third, (index + 1) * third), 150,
                                   f"the {name} button is not painted on the display")
            host.run("prefs-cancel")

    def test_tab_enter_and_escape_work_as_in_any_dialog(self):
        with DevHost(["pop3.dll", "skyvane.dll"], script="-", no_window=False) as host:
            host.run("event start")
            self.open_preferences(host)
            self.assertEqual(focused(), "ListBox:")
            order = []
            for _ in range(12):
                press("Tab")
                order.append(focused())
                if order[-1] == "ListBox:":
                    break
            # The page list, the page's own controls, then the buttons, and
            # round to the page list again.
            self.assertEqual(order[-4:], ["Button:OK", "Button:Cancel", "Button:Apply", "ListBox:"])
            page_controls = order[:-4]
            self.assertIn("Button:A&lert me when new mail arrives", page_controls)
            self.assertIn("SysListView32:", page_controls)
            press("shift+Tab")
            self.assertEqual(focused(), "Button:Apply")
            press("Tab")

            # The arrow keys in the page list choose the page.
            press("Down")
            host.wait_for(r'"what":"plugin_main","event":"prefsShow","pageName":"Weather","action":1')

            # Enter is OK: the plug-ins save and the window closes.
            press("Return")
            host.wait_for(r'"what":"plugin_main","event":"prefsAction","action":2')
            host.run("window prefs")
            self.assertFalse(host.wait_for(r'"what":"window"')["exists"])

            # Escape is Cancel.
            self.open_preferences(host)
            press("Escape")
            host.wait_for(r'"what":"plugin_main","event":"prefsAction","action":0')
            host.run("window prefs")
            self.assertFalse(host.wait_for(r'"what":"window"')["exists"])


class EmptyContactList(unittest.TestCase):
    def test_an_empty_list_says_where_accounts_and_zipcodes_are_added(self):
        with DevHost(["pop3.dll", "skyvane.dll"], script="-", no_window=False) as host:
            host.run("event start")
            shown, text = probe("child", "Velmora", "101")
            self.assertEqual(shown, "1")
            self.assertIn("File > Preferences...", text)
            self.assertIn("POP-3", text)
            self.assertIn("Weather", text)
            # Once a zipcode has its entry the line goes away.
            host.run("prefs-show Weather")
            host.send("click page:Weather 1003")
            host.send('set-text "dialog:Add a zipcode..." 1004 62701')
            host.send('click "dialog:Add a zipcode..." 1')
            host.wait_for(r'"what":"listAddEntry".*"isSection":0', anywhere=True)
            host.run("prefs-ok")
            time.sleep(0.3)
            self.assertEqual(probe("child", "Velmora", "101")[0], "0")


if __name__ == "__main__":
    unittest.main()
