"""What a person at the screen sees of the plug-ins in the development host,
looked at from outside the host: an entry's tooltip appearing under the
real pointer (the window seen by the window probe and in the display's
own pixels), the selected entry's tooltip in the status line, one alert
window per plug-in however many alerts it raises, and the rows of the
preferences pages' lists."""

import os
import subprocess
import time
import unittest

from devhost import DevHost, find_artifact, wine_run
from scripted import ScriptedServer, pop3_mailbox
from settings_files import Account, write_pop3_ini, write_skyvane_ini
from test_prefs_window import probe, session_display

ZIPCODES = ["02134", "62701"]
ALIAS = "Work"
CHECK_NOW = "Check for mail now!"


# A POP3 server with two messages for anyone, and one that refuses every password.
mailbox_of_two = pop3_mailbox(stat="+OK 2 320")
refuse_the_password = pop3_mailbox(password="-ERR wrong password")


def both_plugins(port):
    host = DevHost(["pop3.dll", "skyvane.dll"], script="-", no_window=False)
    write_pop3_ini(host.settings_dir, [Account("ann@work.test", username="ann", password="pw", port=port,
                                               display=ALIAS, attempt=600)])
    write_skyvane_ini(host.settings_dir, ZIPCODES, expanded=1, service_host="127.0.0.1")
    return host


def display_env():
    return dict(os.environ, DISPLAY=session_display())


def pointer(*args):
    """The display's own pointer, moved (or read) as a mouse would."""
    return subprocess.run(["xdotool", *args], env=display_env(), check=True, capture_output=True,
                          text=True).stdout


def pointer_at():
    where = dict(item.split("=") for item in pointer("getmouselocation", "--shell").split())
    return int(where["X"]), int(where["Y"])


def glide(x, y, steps=6):
    """The pointer moved to (x, y) the way a hand moves a mouse: a few steps
    on the way, not one jump."""
    x0, y0 = pointer_at()
    for step in range(1, steps + 1):
        pointer("mousemove", str(x0 + (x - x0) * step // steps), str(y0 + (y - y0) * step // steps))
        time.sleep(0.03)


def hover(host, entry_id):
    """The display's own pointer brought onto the entry's row, where the host
    says the row is, and left there."""
    host.run(f"list-hover #{entry_id}")
    row = host.wait_for(lambda r: r["what"] == "listHover" and r["entryId"] == entry_id, anywhere=True)
    glide(row["x"], row["y"])
    return row


def screen():
    """The whole display as (width, bytes of RGB rows)."""
    ppm = subprocess.run(["import", "-window", "root", "-depth", "8", "ppm:-"], env=display_env(),
                         capture_output=True, check=True).stdout
    magic, width, height, _, data = ppm.split(maxsplit=4)
    return int(width), data


def changed_pixels(before, after, x, y, width, height):
    """How many pixels of the rectangle differ between two pictures."""
    stride = before[0] * 3
    count = 0
    for row in range(y, y + height):
        for column in range(x, x + width):
            at = row * stride + column * 3
            count += before[1][at:at + 3] != after[1][at:at + 3]
    return count


def shown_tooltip():
    """The tooltip window on screen, as the probe sees it: x, y, width,
    height and its text."""
    x, y, width, height, text = probe("tooltip", "Velmora")
    return int(x), int(y), int(width), int(height), text.replace("\\n", "\n")


def latest_tooltip(host, entry_id):
    """The tooltip the plug-in gave the entry last."""
    for record in reversed(host.records()):
        added = record["what"] == "listAddEntry" and record.get("result") == entry_id
        if added or (record["what"] in ("listUpdateTooltip", "listUpdateText") and record.get("entryId") == entry_id):
            return record["tooltip"]
    return None


class Tooltips(unittest.TestCase):
    def test_resting_the_pointer_on_an_entry_shows_its_tooltip_on_screen(self):
        with ScriptedServer(mailbox_of_two) as server:
            with both_plugins(server.port) as host:
                host.run("event start")
                account = host.wait_for(lambda r: r["what"] == "listUpdateTooltip" and "Checked at" in r["tooltip"],
                                        timeout=20, anywhere=True)
                place = host.wait_for(lambda r: r["what"] == "listAddEntry" and r.get("data") == ZIPCODES[1],
                                      anywhere=True)
                host.wait_for(lambda r: r["what"] == "listUpdateTooltip" and r["entryId"] == place["result"],
                              timeout=20, anywhere=True)
                group = host.wait_for(lambda r: r["what"] == "listAddEntry" and r.get("isGroup") == 1, anywhere=True)
                glide(5, 5)
                time.sleep(0.5)
                before = screen()

                shown = {}
                for entry_id in (account["entryId"], group["result"], place["result"]):
                    hover(host, entry_id)
                    line = host.wait_for(lambda r: r["what"] == "tooltipShown" and r["entryId"] == entry_id,
                                         timeout=3)
                    self.assertEqual(line["text"], latest_tooltip(host, entry_id))
                    x, y, width, height, text = shown_tooltip()
                    # Lines as the plug-in wrote them.
                    self.assertEqual(text, line["text"].replace("\r\n", "\n"))
                    shown[entry_id] = (x, y, width, height, text)
                self.assertIn("\nChecked at", shown[account["entryId"]][4])
                self.assertEqual(shown[account["entryId"]][4].splitlines()[0], f"{ALIAS} (2)")
                # Two lines take more room than the group's one.
                self.assertEqual(shown[group["result"]][4], "Weather")
                self.assertGreater(shown[account["entryId"]][3], shown[group["result"]][3] * 3 // 2, shown)

                # On the display itself: the place's tooltip, where the probe
                # says it is, over what was there before.
                x, y, width, height, _ = shown[place["result"]]
                during = screen()
                self.assertGreater(changed_pixels(before, during, x, y, width, height), width * height // 20)

                # The mouse moved off the list by hand: the tooltip goes.
                hovered = pointer_at()
                glide(5, 5)
                time.sleep(0.8)
                self.assertLess(changed_pixels(before, screen(), x, y, width, height), width * height // 50)

                # And back onto the row with the display's own mouse: it comes again.
                glide(*hovered)
                again = host.wait_for(lambda r: r["what"] == "tooltipShown" and r["entryId"] == place["result"],
                                      timeout=3)
                # Its label as the row shows it then (the place's name may have come meanwhile).
                labels = [place["text"]] + [r["text"] for r in host.calls("listUpdateText")
                                            if r["entryId"] == place["result"] and r["text"]]
                self.assertIn(again["entry"], labels)
                self.assertEqual(shown_tooltip()[4], again["text"].replace("\r\n", "\n"))
                glide(5, 5)
                self.assertEqual(host.finish(), 0, host.describe())

    def test_the_selected_entrys_tooltip_stands_in_the_status_line(self):
        with ScriptedServer(mailbox_of_two) as server:
            with both_plugins(server.port) as host:
                host.run("event start")
                account = host.wait_for(lambda r: r["what"] == "listUpdateTooltip" and "Checked at" in r["tooltip"],
                                        timeout=20, anywhere=True)
                self.assertEqual(probe("child", "Velmora", "102"), ["1", ""])
                host.run(f"list-click #{account['entryId']} left")
                lines = [line for line in account["tooltip"].split("\r\n") if line]
                self.assertEqual(probe("child", "Velmora", "102"), ["1", " | ".join(lines)])
                self.assertEqual(host.finish(), 0, host.describe())


class Alerts(unittest.TestCase):
    def test_a_newer_alert_takes_the_place_of_the_one_before_it(self):
        with ScriptedServer(refuse_the_password) as server:
            with both_plugins(server.port) as host:
                host.run("event start")
                first = host.wait_for(r'"what":"alertWindow"', timeout=20)
                account = host.wait_for(lambda r: r["what"] == "listAddEntry" and r.get("name") == ALIAS,
                                        anywhere=True)
                for _ in range(2):
                    host.run(f'menu #{account["result"]} "{CHECK_NOW}"')
                    host.wait_for(r'"what":"alertWindow"', timeout=20)
                raised = [r["alertId"] for r in host.calls("systraySetAlert")]
                self.assertEqual(len(raised), 3, host.describe())
                self.assertEqual(raised[0], first["alertId"])
                # Each one replaced goes back to the plug-in, naming its successor.
                destroyed = host.wait_for(lambda r: r["what"] == "alert_destroy" and r["alertId"] == raised[1],
                                          anywhere=True)
                self.assertEqual(destroyed["replacedBy"], raised[2])
                self.assertEqual([(r["alertId"], r["replacedBy"]) for r in host.calls("alert_destroy")],
                                 [(raised[0], raised[1]), (raised[1], raised[2])])
                time.sleep(0.3)
                self.assertEqual(probe("count", "Velmora alert"), ["1"])
                host.run("contact-list")
                self.assertEqual([a["alertId"] for a in host.calls("contactList")[-1]["alerts"]], [raised[2]])
                self.assertEqual(host.finish(), 0, host.describe())
        # The one left open is given back at unload, once.
        self.assertEqual([r["alertId"] for r in host.calls("alert_destroy")], raised)


class ListRows(unittest.TestCase):
    def test_the_pages_lists_row_by_row(self):
        with ScriptedServer(mailbox_of_two) as server:
            with both_plugins(server.port) as host:
                host.run("event start")
                host.wait_for(lambda r: r["what"] == "listUpdateTooltip" and "Checked at" in r["tooltip"],
                              timeout=20, anywhere=True)
                host.run("prefs-show POP-3")
                host.run("list-rows page:POP-3 1000")
                mail = host.wait_for(r'"what":"listRows"')
                self.assertEqual(mail["target"], "page:POP-3")
                self.assertEqual(mail["columns"][1], "Last Checked")
                (row,) = mail["rows"]
                self.assertEqual(len(row), 2)
                self.assertNotEqual(row[1], "Never")
                host.run("prefs-show Weather")
                host.run("list-rows page:Weather 1002")
                weather = host.wait_for(r'"what":"listRows"')
                self.assertEqual(sorted(r[0] for r in weather["rows"]), ZIPCODES)
                host.send("list-rows page:Weather 1003")
                self.assertEqual(host.finish(), 3, host.describe())
                self.assertIn("not a list view", host.calls("scriptError")[0]["error"])


if __name__ == "__main__":
    unittest.main()
