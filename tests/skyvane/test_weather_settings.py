"""skyvane.ini: read at "start", written at "stop" and on apply, with the
group's expand state taken from the host."""

import os
import re
import shutil
import tempfile
import time
import unittest

from weather_fixtures import location_entries, ours, read_ini, weather_host, write_ini

# Nothing listens here: the entries are added all the same, and nothing is
# fetched (the connection attempts fail at once and quietly).
NOWHERE = "127.0.0.1"


def group_adds(host):
    return [r for r in ours(host.records()) if r.get("what") == "listAddEntry" and r.get("isGroup") == 1]


def wait_for(host, predicate, what, timeout=20.0):
    deadline = time.monotonic() + timeout
    while not predicate():
        if time.monotonic() > deadline or not host.running():
            raise AssertionError(f"{what} did not come\n{host.describe()}")
        time.sleep(0.05)


class WeatherSettingsFile(unittest.TestCase):
    def test_expand_state_kept_across_stop_and_start(self):
        host = weather_host(script="-")
        write_ini(host.settings_dir, ["02134", "62701"], expanded=1, service_host=NOWHERE)
        with host:
            wait_for(host, lambda: len(location_entries(host)) == 2, "the two entries")
            self.assertEqual(group_adds(host)[0]["expandState"], 1)
            host.send("expand Weather 0")
            host.send("event stop")
            host.send("event start")
            wait_for(host, lambda: len(group_adds(host)) == 2, "the group of the second start")
            wait_for(host, lambda: len(location_entries(host)) == 4, "the entries of the second start")
            saved_between = read_ini(host.settings_dir)
            host.finish()
        self.assertEqual(group_adds(host)[1]["expandState"], 0)
        expected = ("[skyvane]\r\nexpanded=0\r\nservice_host=127.0.0.1\r\n"
                    "[location 0]\r\nzipcode=02134\r\n[location 1]\r\nzipcode=62701\r\n")
        self.assertEqual(saved_between, expected)
        self.assertEqual(host.final_ini, expected)
        # The entries come in the file's order.
        self.assertEqual([z for _, z in sorted(location_entries(host).items())], ["02134", "62701"] * 2)

    def test_file_without_our_keys_is_written_back_with_its_own_lines(self):
        host = weather_host(script=[])
        write_ini(host.settings_dir, ["02134", "00501", "02134"])
        with host:
            host.finish()
        # A zipcode in two sections is one location, written once; leading
        # zeros stay.
        self.assertEqual(host.final_ini,
                         "[skyvane]\r\nexpanded=1\r\nalerts=off\r\n[location 0]\r\nzipcode=02134\r\n"
                         "[location 1]\r\nzipcode=00501\r\n")

    def test_optional_keys_are_written_back(self):
        keys = dict(service_host="wx.example.test", service_fallback_address="127.0.0.1",
                    premium_host="premium.example.test", feedback_address="desk@example.test",
                    site_name="Example Weather")
        host = weather_host(script=["prefs-show Weather", "prefs-apply"])
        write_ini(host.settings_dir, ["62701"], expanded=0, **keys)
        with host:
            host.finish()
        self.assertEqual(host.final_ini,
                         "[skyvane]\r\nexpanded=0\r\n" + "".join(f"{k}={v}\r\n" for k, v in keys.items()) +
                         "[location 0]\r\nzipcode=62701\r\n")
        shown = [r for r in ours(host.records()) if r.get("what") == "plugin_main" and r.get("description")]
        self.assertIn("Weather forecasts, powered by Example Weather(TM)", [r["description"] for r in shown])

    def test_values_not_kept_exactly_keep_the_file_aside(self):
        """Each file loaded and saved once: one holding a value the plug-in
        cannot hold exactly is copied aside as it was; the reader's rules
        (gaps, duplicate keys, letter case) change nothing."""
        head = f"[skyvane]\nexpanded=1\nservice_host={NOWHERE}\n"
        cases = [
            ("exact", f"{head}[location 0]\nzipcode=02134\n", False, ["02134"]),
            ("too long", f"{head}[location 0]\nzipcode=02134\n[location 1]\nzipcode={'9' * 1100}\n", True,
             ["02134", "9" * 1023]),
            ("a number that is no number", f"[skyvane]\nexpanded=yes\nservice_host={NOWHERE}\n"
             "[location 0]\nzipcode=02134\n", True, ["02134"]),
            ("gap in numbering", f"{head}[location 4]\nzipcode=62701\n[location 1]\nzipcode=02134\n", False,
             ["02134", "62701"]),
            ("duplicate keys: the first wins", f"{head}[location 0]\nzipcode=02134\nzipcode=62701\n", True,
             ["02134"]),
            ("names in other letter case", f"[SkyVane]\nEXPANDED=1\nService_Host={NOWHERE}\n"
             "[LOCATION 0]\nZipCode=02134\n", False, ["02134"]),
        ]
        for what, text, kept, zipcodes in cases:
            with self.subTest(what):
                settings = tempfile.mkdtemp(prefix="velmora-skyvane-")
                self.addCleanup(shutil.rmtree, settings, True)
                host = weather_host(settings_dir=settings, script=[])
                original = text.replace("\n", "\r\n").encode("cp1252")
                with open(os.path.join(settings, "skyvane.ini"), "wb") as f:
                    f.write(original)
                with host:
                    host.finish()
                aside = os.path.join(settings, "skyvane.ini.kept")
                self.assertEqual(os.path.exists(aside), kept)
                if kept:
                    with open(aside, "rb") as f:
                        self.assertEqual(f.read(), original)
                self.assertEqual(re.findall(r"zipcode=([^\r]*)", host.final_ini), zipcodes)

    def test_no_file_means_no_section_and_a_plain_file(self):
        host = weather_host(script=[])
        with host:
            host.finish()
        self.assertFalse([r for r in ours(host.records()) if r.get("what") == "listAddEntry"])
        self.assertEqual(host.final_ini, "[skyvane]\r\nexpanded=1\r\n")


if __name__ == "__main__":
    unittest.main()
