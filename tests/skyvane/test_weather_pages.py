"""The entries' web pages: a double-click and the entry's menu start the
browser named in the Wine registry (the recorder stands in for it) with the
right address; nothing but http and https addresses is opened."""

import os
import shutil
import time
import unittest

from devhost import Recorder, to_windows, wine_reg_add
from weather_fixtures import WeatherService, entry_id_of, entry_texts, initialize_xml, location_entries, \
    weather_host, write_ini

HOME = "http://wx.test/home?zip=62701&lang=en"
FORECAST = "https://wx.test/forecast/62701"
CURCOND = "http://wx.test/cc/62701"
PREMIUM = "http://premium.example.test/premium"


class WebPages(unittest.TestCase):
    def setUp(self):
        self.recorder = Recorder()
        self.recorder.set_as_browser()
        self.addCleanup(self.recorder.cleanup)
        # Every other test of the shared prefix expects the recorder there.
        self.addCleanup(self.recorder.set_as_browser)

    def opened(self, action, count_before):
        """Sends one script action and returns the launch it caused."""
        self.host.send(action)
        return self.recorder.wait_for_launches(count_before + 1)[count_before]

    def test_double_click_menus_and_the_shell_fallback(self):
        with WeatherService() as service:
            service.initialize("62701", initialize_xml("Springfield", "IL", "SPR62701", "KSPI",
                                                       home=HOME, forecast=FORECAST, curcond=CURCOND))
            service.initialize("50505", initialize_xml("Trapton", "TX", "TRAP", "KTRP",
                                                       home="file:///C:/windows/win.ini",
                                                       forecast='http://wx.test/"x" --evil "',
                                                       curcond="C:\\windows\\notepad.exe"))
            # 40404 has no answer at all (nginx says 404): no pages ever arrive.
            self.host = weather_host(script="-", recorder=self.recorder)
            write_ini(self.host.settings_dir, ["62701", "50505", "40404"], service_host=service.host,
                      premium_host="premium.example.test")
            with self.host:
                deadline = time.monotonic() + 20
                while time.monotonic() < deadline:
                    entries = location_entries(self.host)
                    if len(entries) == 3 and "Springfield, IL" in entry_texts(self.host, entry_id_of(self.host, "62701")) \
                            and "Trapton, TX" in entry_texts(self.host, entry_id_of(self.host, "50505")):
                        break
                    time.sleep(0.1)
                spring = entry_id_of(self.host, "62701")
                trap = entry_id_of(self.host, "50505")
                unknown = entry_id_of(self.host, "40404")

                self.host.send(f"menu-open #{spring}")
                cases = [
                    (f"dblclick #{spring}", [FORECAST]),
                    (f'menu #{spring} "Skyvane Home"', [HOME]),
                    (f'menu #{spring} "Local Forecast"', [FORECAST]),
                    (f'menu #{spring} "Current Conditions"', [CURCOND]),
                    (f'menu #{spring} "Skyvane Premium Services"', [PREMIUM]),
                    (f'menu #{unknown} "Skyvane Premium Services"', [PREMIUM]),
                    # Before any page arrived the browser starts on its own page.
                    (f"dblclick #{unknown}", []),
                    (f'menu #{unknown} "Skyvane Home"', []),
                ]
                for n, (action, argv) in enumerate(cases):
                    with self.subTest(action=action):
                        self.assertEqual(self.opened(action, n)["argv"][1:], argv)

                # Nothing for a file address, a quote in the address or a local
                # path; the premium page after them shows they were all handled.
                for action in (f"dblclick #{trap}", f'menu #{trap} "Skyvane Home"',
                               f'menu #{trap} "Current Conditions"'):
                    self.host.send(action)
                launch = self.opened(f'menu #{trap} "Skyvane Premium Services"', len(cases))
                self.assertEqual(launch["argv"][1:], [PREMIUM])
                time.sleep(1.0)  # a stray launch would have been written by now
                self.assertEqual(len(self.recorder.launches()), len(cases) + 1)

                # A browser command that cannot be started as it is cut: its first
                # ".EXE" ends a folder's name. The shell's own "open" of the
                # address runs the whole command, the recorder in that folder.
                folder = os.path.join(self.recorder.folder, "browser.exe-files")
                os.makedirs(folder)
                shutil.copy(self.recorder.exe, folder)
                command = f'"{to_windows(os.path.join(folder, "recorder.exe"))}" "%1"'
                for scheme in ("http", "https"):
                    wine_reg_add(f"HKCR\\{scheme}\\shell\\open\\command", None, command)
                launch = self.opened(f"dblclick #{spring}", len(cases) + 1)
                self.assertEqual(launch["argv"][1:], [FORECAST])
                self.assertIn("browser.exe-files", launch["argv"][0])
                self.host.finish()

            menus = [r for r in self.host.records() if r.get("what") == "menu-open" and r.get("items")]
            self.assertTrue(menus, self.host.describe())
            items = menus[0]["items"]
            self.assertEqual([(i.get("label"), i.get("name"), i.get("type")) for i in items], [
                ("Skyvane Home", "weather-home", 0),
                ("Skyvane Premium Services", "weather-home", 0),
                (None, None, 1),
                ("Local Forecast", "weather-home", 0),
                ("Current Conditions", "weather-home", 0),
            ])


if __name__ == "__main__":
    unittest.main()
