"""The "Weather" preferences page and the "Add a zipcode..." dialog as real
dialogs in the development host, driven through its script; what the script
cannot read (the list's rows, the dialogs' places) skyvane_page_probe.exe
reads from outside."""

import time
import unittest

from display import display_pixels
from window_checks import check_keyboard, dialog_of, page_of
from weather_fixtures import DEGREE, PAGE, SUNNY, WeatherService, conditions_xml, entry_id_of, entry_texts, \
    initialize_xml, location_entries, ours, page_probe as probe, page_rows, press_add, read_ini, wait_for, \
    weather_host, write_ini

DIALOG = '"dialog:Add a zipcode..."'


def boxes(host):
    return [(b["caption"], b["text"]) for b in host.message_boxes()]


class WeatherPreferences(unittest.TestCase):
    def serve(self, service):
        service.initialize("62701", initialize_xml("Springfield", "IL", "SPR62701", "KSPI"))
        service.conditions("SPR62701", conditions_xml(**SUNNY))
        service.initialize("02134", initialize_xml("Boston", "MA", "BOS02134", "KBOS"))
        service.conditions("BOS02134", conditions_xml(**SUNNY))

    def add_zipcode(self, host, text):
        press_add(host)
        host.send(f'set-text {DIALOG} 1004 "{text}"')
        host.send(f"click {DIALOG} 1")

    def test_adding_validates_and_stores_the_text_whole(self):
        with WeatherService() as service:
            self.serve(service)
            host = weather_host(script="-")
            write_ini(host.settings_dir, ["62701"], service_host=service.host)
            with host:
                wait_for(host, lambda: "62701" in location_entries(host).values()
                         and "Springfield, IL" in entry_texts(host, entry_id_of(host, "62701")), "Springfield")
                host.send("prefs-show Weather")
                press_add(host)
                refusals = [("", "Error: You must enter a zipcode!")] + [
                    (text, "Error: You must enter a valid zipcode!") for text in ("abc", "0", "00000", " -0x")]
                for n, (text, message) in enumerate(refusals):
                    host.send(f'set-text {DIALOG} 1004 "{text}"')
                    host.send(f"click {DIALOG} 1")
                    wait_for(host, lambda: len(host.message_boxes()) > n, f"the box for {text!r}")
                self.assertEqual(boxes(host), [("Error", m) for _, m in refusals])
                self.assertTrue(all(b["owner"] == "Add a zipcode..." and b["thread"] == "host"
                                    for b in host.message_boxes()))
                # The dialog stayed open through all of them: it takes the next text.
                host.send(f'set-text {DIALOG} 1004 "02134"')
                host.send(f"click {DIALOG} 1")
                for text in ("12abc", "123456789012345678901234567890"):
                    self.add_zipcode(host, text)
                cut = "12345678901234567890123"
                # A zipcode already listed is refused, and the dialog stays.
                self.add_zipcode(host, "62701")
                box = wait_for(host, lambda: len(host.message_boxes()) > len(refusals) and host.message_boxes()[-1],
                               "the box for a zipcode already listed")
                self.assertEqual((box["caption"], box["text"], box["owner"]),
                                 ("Error", "Error: This zipcode is already listed!", "Add a zipcode..."))
                host.send(f"click {DIALOG} 2")
                wait_for(host, lambda: set(location_entries(host).values()) >= {"02134", "12abc", cut},
                         "the new entries")
                self.assertEqual(list(location_entries(host).values()).count("62701"), 1)
                # A zipcode added from the dialog gets its entry and its conditions.
                boston = entry_id_of(host, "02134")
                wait_for(host, lambda: f"Boston, MA [72{DEGREE}/75{DEGREE}]" in entry_texts(host, boston), "Boston's conditions")
                # Rows go in at the top; a new row shows its place as soon as
                # the service has named it, the page still open.
                wait_for(host, lambda: page_rows(host) == [(cut, ""), ("12abc", ""), ("02134", "Boston, MA"),
                                                           ("62701", "Springfield, IL")], "Boston's place on the page")
                host.run("prefs-ok")
                # Reopened, the page shows "City, ST" where an answer came.
                host.run("prefs-show Weather")
                wait_for(host, lambda: page_rows(host)[0][0] == cut, "the reopened page")
                self.assertEqual(page_rows(host), [(cut, ""), ("12abc", ""), ("02134", "Boston, MA"),
                                               ("62701", "Springfield, IL")])
                host.finish()
            self.assertEqual(host.final_ini,
                             f"[skyvane]\r\nexpanded=1\r\nservice_host={service.host}\r\n"
                             "[location 0]\r\nzipcode=62701\r\n[location 1]\r\nzipcode=02134\r\n"
                             f"[location 2]\r\nzipcode=12abc\r\n[location 3]\r\nzipcode={cut}\r\n")

    def test_removing_zipcodes_and_adding_one_again(self):
        with WeatherService() as service:
            self.serve(service)
            host = weather_host(script="-")
            write_ini(host.settings_dir, ["62701", "02134"], service_host=service.host)
            with host:
                conditions = f"Springfield, IL [72{DEGREE}/75{DEGREE}]"
                wait_for(host, lambda: len(location_entries(host)) == 2
                         and conditions in entry_texts(host, entry_id_of(host, "62701")), "Springfield's conditions")
                spring, boston = entry_id_of(host, "62701"), entry_id_of(host, "02134")
                host.send("prefs-show Weather")
                wait_for(host, lambda: page_rows(host) == [("02134", "Boston, MA"), ("62701", "Springfield, IL")],
                         "the page's rows")
                # Remove with no row at the selection mark does nothing.
                host.send(f"click {PAGE} 1004")
                host.send(f"select-row {PAGE} 1002 62701")
                host.send(f"click {PAGE} 1004")
                wait_for(host, lambda: page_rows(host) == [("02134", "Boston, MA")], "the first row's removal")
                host.send("prefs-apply")
                # The removed location is left out, the others numbered from 0.
                saved_one = wait_for(host, lambda: "62701" not in read_ini(host.settings_dir)
                                     and read_ini(host.settings_dir), "the file without 62701")
                host.send(f"select-row {PAGE} 1002 02134")
                host.send(f"click {PAGE} 1004")
                wait_for(host, lambda: page_rows(host) == [], "the last row's removal")
                host.send("prefs-apply")
                saved_none = wait_for(host, lambda: "location" not in read_ini(host.settings_dir)
                                      and read_ini(host.settings_dir), "the file without locations")
                self.add_zipcode(host, "62701")
                # Added again, the row shows the place its earlier answers named.
                wait_for(host, lambda: page_rows(host) == [("62701", "Springfield, IL")], "the row added again")
                wait_for(host, lambda: len(location_entries(host)) == 3, "the new entry")
                again = entry_id_of(host, "62701", 1)
                wait_for(host, lambda: entry_texts(host, again), "the new entry's first text")
                host.finish()

            head = f"[skyvane]\r\nexpanded=1\r\nservice_host={service.host}\r\n"
            self.assertEqual(saved_one, head + "[location 0]\r\nzipcode=02134\r\n")
            self.assertEqual(saved_none, head)
            records = ours(host.records())
            adds = [r for r in records if r["what"] == "listAddEntry"]
            section, group = adds[1]["sectionId"], adds[1]["result"]
            removal = [r for r in records if r["what"] in ("listRemoveEntry", "listGetGroupCount", "listGetSectionCount")]
            self.assertEqual([(r["what"], r["entryId"], r["groupId"], r["sectionId"]) for r in removal[:8]], [
                # The first removal leaves the group and the section, which still hold an entry.
                ("listRemoveEntry", spring, -1, -1),
                ("listGetGroupCount", group, -1, -1),
                ("listGetSectionCount", group, -1, section),
                # The last one takes the group, then the section.
                ("listRemoveEntry", boston, -1, -1),
                ("listGetGroupCount", group, -1, -1),
                ("listRemoveEntry", group, group, -1),
                ("listGetSectionCount", group, group, section),
                ("listRemoveEntry", -1, -1, section),
            ])
            # Added again: the section, the group and the entry come back, and
            # the keys already known make its first request the conditions one.
            self.assertEqual([(r["isSection"], r["isGroup"], r["text"]) for r in adds[4:7]],
                             [(1, 0, "My Web"), (0, 1, "Weather"), (0, 0, "62701")])
            self.assertEqual(entry_texts(host, again)[0], conditions)

    def test_the_columns_read_from_the_left_on_the_display(self):
        with WeatherService() as service:
            self.serve(service)
            host = weather_host(script="-")
            write_ini(host.settings_dir, ["62701", "02134"], service_host=service.host)
            with host:
                host.send("prefs-show Weather")
                wait_for(host, lambda: page_rows(host) == [("02134", "Boston, MA"), ("62701", "Springfield, IL")],
                         "the named rows")
                host.run("wait 500")  # until the list has painted its rows
                lines = [line.split() for line in probe("cells", page_of(host, "skyvane.dll")).splitlines()]
                cells = [[int(v) for v in l[1:]] for l in lines if l[0] == "cell"]
                self.assertEqual(len(cells), 4)

                def first_inked_columns():
                    """For each cell, where its text's ink starts (None: no ink)."""
                    starts = []
                    for row, column, left, top, right, bottom in cells:
                        pixels = display_pixels(left, top, right - left, bottom - top)
                        counts = {}
                        for line in pixels:
                            for pixel in line:
                                counts[pixel] = counts.get(pixel, 0) + 1
                        background = max(counts, key=counts.get)
                        starts.append(next((x for x in range(right - left)
                                            if any(line[x] != background for line in pixels)), None))
                    return starts

                # Left-aligned text starts within the cell's padding; centred
                # "Boston, MA" would start a third of the way in. Another
                # test's window may cross the page for a moment: looked at
                # again until the page is in sight.
                def left_aligned(starts):
                    return all(start is not None and start < 12 for start in starts)

                starts = first_inked_columns()
                for _ in range(5):
                    if left_aligned(starts):
                        break
                    time.sleep(0.5)
                    starts = first_inked_columns()
                self.assertTrue(left_aligned(starts), starts)
                # The headers too, as the mail page's address column.
                self.assertEqual([l[2] for l in lines if l[0] == "column"], ["left", "left"])
                host.finish()

    def test_one_dialog_centred_on_the_page(self):
        host = weather_host(script="-")
        write_ini(host.settings_dir, [], source="service")
        with host:
            host.send("prefs-show Weather")
            press_add(host)
            # A second Add brings the open dialog forward instead of opening another.
            host.run(f"click {PAGE} 1003")
            lines = [line.split() for line in probe("places", page_of(host, "skyvane.dll")).splitlines()]
            self.assertEqual(len([r for r in host.records()
                                  if r.get("what") == "dialogAdd" and r.get("caption") == "Add a zipcode..."]), 1)
            host.send(f'set-text {DIALOG} 1004 "11111"')
            host.send(f"click {DIALOG} 1")
            wait_for(host, lambda: len(location_entries(host)) == 1, "the dialog's entry")
            # Once it is closed, Add opens a new one.
            press_add(host)
            host.send(f'set-text {DIALOG} 1004 "22222"')
            host.send(f"click {DIALOG} 1")
            wait_for(host, lambda: len(location_entries(host)) == 2, "the second dialog's entry")
            host.finish()
        page = [int(v) for v in lines[0][1:]]
        dialogs = [[int(v) for v in l[1:]] for l in lines if l[0] == "dialog"]
        width, height = [int(v) for v in lines[-1][1:3]]
        self.assertEqual(len(dialogs), 1)
        for left, top, right, bottom in dialogs:
            w, h = right - left, bottom - top
            x = page[0] + (page[2] - page[0]) // 2 - w // 2
            y = page[1] + (page[3] - page[1]) // 2 - h // 2
            x, y = min(max(x, 0), width - w), min(max(y, 0), height - h)
            self.assertEqual((left, top), (x, y))
        self.assertEqual(sorted(location_entries(host).values()), ["11111", "22222"])

    def test_every_zipcode_has_one_entry_one_connection_and_one_row(self):
        with WeatherService() as service:
            self.serve(service)
            host = weather_host(script="-")
            write_ini(host.settings_dir, ["62701", "62701", "02134", "12abc", "12ABC"], service_host=service.host)
            with host:
                def live_entries():
                    host.run("contact-list")
                    sections = host.calls("contactList")[-1]["sections"]
                    return sorted(e["data"] for s in sections for e in s.get("entries", []) if not e["isGroup"])

                def fetches(zipcode):
                    return len([r for r in service.requests() if zipcode in r])

                def remove(zipcode):
                    host.run(f"select-row {PAGE} 1002 {zipcode}")
                    host.run(f"click {PAGE} 1004")
                    # Once the question has had its answer (Yes, by default).
                    wait_for(host, lambda: zipcode not in [row[0] for row in page_rows(host)], f"{zipcode}'s removal")

                def add_listed():
                    boxes_before = len(host.message_boxes())
                    self.add_zipcode(host, "02134")
                    wait_for(host, lambda: len(host.message_boxes()) > boxes_before, "the refusal")
                    self.assertEqual(host.message_boxes()[-1]["text"], "Error: This zipcode is already listed!")
                    host.run(f"click {DIALOG} 2")

                wait_for(host, lambda: live_entries() == ["02134", "12ABC", "12abc", "62701"]
                         and fetches("12ABC") > 0, "one entry for each zipcode")
                host.run("prefs-show Weather")
                # Each case: what the user does, then the entries, the rows and
                # the zipcodes the next apply saves, each once.
                cases = [
                    ("a zipcode twice in the file, removed once", lambda: remove("62701"),
                     ["02134", "12ABC", "12abc"]),
                    ("two zipcodes in other letters, one removed", lambda: remove("12ABC"), ["02134", "12abc"]),
                    ("a zipcode added while it is listed", add_listed, ["02134", "12abc"]),
                ]
                for name, act, kept in cases:
                    with self.subTest(name):
                        act()
                        self.assertEqual(live_entries(), kept)
                        self.assertEqual(sorted(row[0] for row in page_rows(host)), kept)
                        host.run("prefs-apply")
                        saved = [line[len("zipcode="):] for line in read_ini(host.settings_dir).split("\r\n")
                                 if line.startswith("zipcode=")]
                        self.assertEqual(sorted(saved), kept)
                # Nothing removed is fetched again; what is kept goes on.
                before = {z: fetches(z) for z in ("zipcode=62701", "SPR62701", "12ABC", "12abc")}
                wait_for(host, lambda: fetches("12abc") >= before["12abc"] + 2, "12abc's next fetches")
                self.assertEqual({z: fetches(z) for z in ("zipcode=62701", "SPR62701", "12ABC")},
                                 {z: before[z] for z in ("zipcode=62701", "SPR62701", "12ABC")})
                host.finish()

    def test_the_page_and_the_dialog_read_in_order_with_keys_and_whole_labels(self):
        # The line below the list follows the source the page shows.
        for source, label, line in (
                ("service", "Skyvane weather service",
                 "Velmora software and Ondravex are in no way affiliated with or endorsed by Skyvane, Inc."),
                ("open-meteo", "Open-Meteo.com (free, no key)",
                 "Weather data by Open-Meteo.com (CC BY 4.0). Places from GeoNames (CC BY 4.0).")):
            with self.subTest(source):
                host = weather_host(script="-")
                # No zipcode: the warnings' choice is shown as it is by default, and nothing is asked.
                write_ini(host.settings_dir, [], source=source, alerts="severe")
                with host:
                    host.run("prefs-show Weather")
                    check_keyboard(self, page_of(host, "skyvane.dll"), [
                        "General", "Weather &from:", label, "&Warnings:", "Extreme and Severe",
                        "Enter &zipcodes to monitor below:", "", "&Add...",
                        "&Remove", line], without_keys=("General", line))
                    press_add(host)
                    check_keyboard(self, dialog_of(host, "Add a zipcode..."), ["&Zipcode:", "", "OK", "Cancel"],
                                   without_keys=("OK", "Cancel"))
                    host.finish()


if __name__ == "__main__":
    unittest.main()
