"""The development host's own windows at 96 and 144 DPI (the prefix's
LogPixels): the main window, the preferences window's buttons and an
alert window grow with the DPI and their font, measured from outside by
the window probe."""

import time
import unittest

from dpi_views import dpi, host_with_an_alert, mailbox_of_three, start
from scripted import ScriptedServer
from test_prefs_window import probe


def window(host, target):
    host.run(f"window '{target}'")
    return host.wait_for(lambda r: r["what"] == "window" and r["target"] == target, anywhere=True)


def rect(caption, control):
    return [int(v) for v in probe("rect", caption, str(control))]


class HostAtAnyDpi(unittest.TestCase):
    def test_windows_buttons_and_alerts_grow_with_the_dpi(self):
        seen = {}
        with ScriptedServer(mailbox_of_three) as server:
            for value in (96, 144):
                with dpi(value), host_with_an_alert(server.port) as host:
                    start(host)
                    time.sleep(0.3)
                    main = window(host, "main")
                    alert = window(host, "window:Velmora alert")
                    title, close = rect("Velmora alert", 100), rect("Velmora alert", 102)
                    host.run("prefs-show POP-3")
                    buttons = [rect("Preferences", control) for control in (1, 2, 101)]  # OK, Cancel, Apply
                    host.run("prefs-cancel")
                    self.assertEqual(host.finish(), 0, host.describe())
                    seen[value] = dict(main=(main["width"], main["height"]), alert=(alert["width"], alert["height"]),
                                       title=title, close=close, buttons=buttons)
        low, high = seen[96], seen[144]
        self.assertEqual(low["main"], (300, 520))
        self.assertEqual(high["main"], (450, 780))
        for name in ("alert",):
            self.assertGreaterEqual(high[name][0], low[name][0] * 14 // 10, seen)
            self.assertGreaterEqual(high[name][1], low[name][1] * 14 // 10, seen)
        for at in (low, high):
            # OK, Cancel and Apply alike, side by side on one line.
            self.assertEqual(len({(b[2], b[3], b[1]) for b in at["buttons"]}), 1, at["buttons"])
            # The alert's title clear of its top edge, the close button beside it.
            self.assertGreaterEqual(at["title"][1], 4, at["title"])
            self.assertLessEqual(at["title"][0] + at["title"][2], at["close"][0], at)
        self.assertGreaterEqual(low["buttons"][0][2:], [75, 23])
        self.assertGreaterEqual(high["buttons"][0][2], low["buttons"][0][2] * 14 // 10, seen)
        self.assertGreaterEqual(high["buttons"][0][3], low["buttons"][0][3] * 14 // 10, seen)
        self.assertGreaterEqual(high["title"][3], low["title"][3] * 14 // 10, seen)


if __name__ == "__main__":
    unittest.main()
