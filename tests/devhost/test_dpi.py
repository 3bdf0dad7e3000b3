"""The development host's own windows at 96 and 144 DPI (the prefix's
LogPixels): the main window, its icons, the preferences window's buttons and
an alert window grow with the DPI and their font, measured from outside by
the window probe; the preferences window stands beside the main window; the
alert's link is underlined as far as its text goes, on the display's own
pixels."""

import time
import unittest

from display import display_pixels
from dpi_views import dpi, host_with_an_alert, mailbox_of_three, start
from scripted import ScriptedServer
from test_prefs_window import probe


def window(host, target):
    host.run(f"window '{target}'")
    return host.wait_for(lambda r: r["what"] == "window" and r["target"] == target, anywhere=True)


def rect(caption, control):
    return [int(v) for v in probe("rect", caption, str(control))]


LINK = (0, 0, 200)


def link_spans(rows):
    """Where the link's colour is in a picture of the alert: (the columns
    its text's ink takes, the columns of its underline), from the first
    and last pixel of that colour in the rows above the underline and in the
    underline, which is the row where the colour runs unbroken longest."""
    def longest_run(row):
        best, start = (0, 0, -1), None
        for x, pixel in enumerate(row + [None]):
            if pixel == LINK and start is None:
                start = x
            elif pixel != LINK and start is not None:
                best = max(best, (x - start, start, x - 1))
                start = None
        return best
    runs = [longest_run(row) for row in rows]
    underline = max(range(len(rows)), key=lambda y: runs[y][0])
    ink = [x for row in rows[max(0, underline - 20):underline - 1] for x, pixel in enumerate(row) if pixel == LINK]
    return (min(ink), max(ink)), runs[underline][1:]


def overlaps(a, b):
    """Whether two windows' records (x, y, width, height) overlap."""
    return (a["x"] < b["x"] + b["width"] and b["x"] < a["x"] + a["width"]
            and a["y"] < b["y"] + b["height"] and b["y"] < a["y"] + a["height"])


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
                    ink, underline = link_spans(display_pixels(alert["x"], alert["y"], alert["width"],
                                                               alert["height"]))
                    host.run("prefs-show POP-3")
                    buttons = [rect("Preferences", control) for control in (1, 2, 101)]  # OK, Cancel, Apply
                    prefs = window(host, "prefs")
                    host.run("prefs-cancel")
                    self.assertEqual(host.finish(), 0, host.describe())
                    seen[value] = dict(main=(main["width"], main["height"]), alert=(alert["width"], alert["height"]),
                                       title=title, close=close, buttons=buttons, icon=main["iconSide"])
                    with self.subTest(dpi=value):
                        # Under the text and no further: its first glyph's ink
                        # starts where the line starts, its last ends a pixel
                        # or two short of the advance the line measures.
                        self.assertLessEqual(abs(underline[0] - ink[0]), 1, (ink, underline))
                        self.assertLessEqual(abs(underline[1] - ink[1]), 2, (ink, underline))
                        self.assertFalse(overlaps(prefs, main), (prefs, main))
        low, high = seen[96], seen[144]
        self.assertEqual(low["main"], (300, 520))
        self.assertEqual(high["main"], (450, 780))
        self.assertEqual((low["icon"], high["icon"]), (16, 24))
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
