"""Severe-weather warnings from end to end: skyvane.dll in the development
host inside Wine asks a local HTTPS stand-in that answers in the National
Weather Service's GeoJSON shapes (nws_server.py) beside Open-Meteo's
(open_meteo_server.py). The alert raised once per warning and its click, the
tooltips above the conditions, test messages, nulls and a 503, the requests
bounded per place and shared per point, and the choice on the page."""

import re
import time

from devhost import Recorder
from test_open_meteo import PLACES, tooltip_of
from warnings_fixtures import HONOLULU, SPRINGFIELD, USER_AGENT, WarningsCase, alerts, entry_with_text, \
    last_tooltip, with_warnings
from weather_fixtures import page_probe, wait_for
from window_checks import page_of

ZIPCODES = ["62701", "96860", "96863", "33101", "02134", "99553", "10001"]


class Warnings(WarningsCase):

    def test_each_new_warning_alerts_once_and_the_tooltips_list_them(self):
        meteo, nws = self.servers()
        recorder = Recorder()
        recorder.set_as_browser()
        self.addCleanup(recorder.cleanup)
        host = self.host(meteo, nws, ZIPCODES, recorder=recorder)
        with host:
            ids = {z: wait_for(host, lambda: entry_with_text(host, PLACES[z][0]), z) for z in ZIPCODES if z in PLACES}
            ids["33101"] = wait_for(host, lambda: entry_with_text(host, "Miami, FL"), "Miami")
            # Six points: the two zipcodes of one point asked once, one request at a time.
            wait_for(host, lambda: nws.request_count() >= 6, "the six requests", timeout=60)
            points = [r.point() for r in nws.requests]
            self.assertEqual(sorted(points), sorted([SPRINGFIELD, HONOLULU, ("25.7791", "-80.1978"),
                                                     ("42.3535", "-71.1329"), ("54.1430", "-165.7854"),
                                                     ("40.7484", "-73.9967")]))
            for request in nws.requests:
                self.assertEqual(request.path, "/alerts/active")
                self.assertEqual(list(request.query), ["point"])
                self.assertRegex(request.headers["user-agent"], USER_AGENT)
                self.assertEqual(request.headers["accept"], "application/geo+json")
                self.assertEqual(request.server_name, "localhost")

            tornado = "Tornado Warning until " + nws.until_text("2027-01-03T16:45:00-06:00")
            thunder = "Severe Thunderstorm Warning until " + nws.until_text("2027-01-03T17:15:00-06:00")
            flood = "Flash Flood Warning until " + nws.until_text("2027-01-03T14:30:00-10:00")
            # Above the conditions, most urgent first; the Moderate advisory is not chosen.
            self.wait_tooltip(host, ids["62701"], with_warnings(tooltip_of("62701"), tornado, thunder))
            self.wait_tooltip(host, ids["96860"], with_warnings(tooltip_of("96860"), flood))
            self.wait_tooltip(host, ids["96863"], with_warnings(tooltip_of("96863"), flood))
            # A notice without an event and without an end is still told.
            self.wait_tooltip(host, ids["99553"], with_warnings(tooltip_of("99553"), "Weather warning"))
            # A test message and no warnings leave the conditions alone.
            self.wait_tooltip(host, ids["33101"], tooltip_of("33101"))
            self.wait_tooltip(host, ids["02134"], tooltip_of("02134"))
            # A 503 is told beside the conditions, which go on.
            told = wait_for(host, lambda: "Weather warnings not" in (last_tooltip(host, ids["10001"]) or "") and
                            last_tooltip(host, ids["10001"]), "the 503 told")
            self.assertRegex(told, "^New York, NY\r\n\r\nWeather warnings not checked: the Weather Service answered "
                                   r"503 Service Unavailable; next try at \d\d:\d\d\r\n\r\nCurrent Conditions: ")
            self.assertEqual(with_warnings(tooltip_of("10001"), told.split("\r\n")[2]), told)

            # One alert per new warning: the most urgent of a place, one for a shared point.
            self.assertEqual([(a["text"], a["kind"]) for a in alerts(host)],
                             [("Springfield, IL: " + tornado, "weather"), ("Jbphh, HI: " + flood, "weather"),
                              ("Akutan, AK: Weather warning", "weather")])
            # Its click opens the forecast page of its point.
            host.send("alert-click")
            self.assertEqual(recorder.wait_for_launches(1)[0]["argv"][1:],
                             ["https://forecast.weather.gov/MapClick.php?lat=54.1430&lon=-165.7854"])

            # Nothing more within the 5 minutes, however often the worker wakes.
            time.sleep(5)
            self.assertEqual(nws.request_count(), 6)
            self.assertEqual(len(alerts(host)), 3)
            self.assertEqual(host.message_boxes(), [])
            host.finish()

    def test_the_choice_on_the_page(self):
        meteo, nws = self.servers()
        # The service is named (on loopback) so that choosing it on the page asks nothing outside.
        host = self.host(meteo, nws, ["62701"], alerts="moderate", source="open-meteo", service_host="127.0.0.1")
        with host:
            spring = wait_for(host, lambda: entry_with_text(host, "Springfield, IL"), "the entry")
            lines = ["Tornado Warning until " + nws.until_text("2027-01-03T16:45:00-06:00"),
                     "Severe Thunderstorm Warning until " + nws.until_text("2027-01-03T17:15:00-06:00"),
                     "Flood Advisory until " + nws.until_text("2027-01-04T02:00:00-06:00")]
            self.wait_tooltip(host, spring, with_warnings(tooltip_of("62701"), *lines))
            host.run("prefs-show Weather")
            page = page_of(host, "skyvane.dll")
            self.assertEqual(page_probe("warnings", page).strip(), "1\t1")
            # None: at once the warnings leave the tooltip and nothing more is asked.
            self.assertEqual(page_probe("warnings", page, "2").strip(), "2\t1")
            self.wait_tooltip(host, spring, tooltip_of("62701"), timeout=10)
            asked = nws.request_count()
            # The service's source has no warnings: the choice is greyed.
            self.assertEqual(page_probe("source", page, "1").strip()[:1], "1")
            self.assertEqual(page_probe("warnings", page).strip(), "2\t0")
            host.run("prefs-ok")
            host.finish()
        self.assertEqual(nws.request_count(), asked)
        self.assertIn("\r\nalerts=off\r\n", host.final_ini)
        self.assertEqual(re.findall(r"alerts_url=.*", host.final_ini), [f"alerts_url={nws.url}\r"])

        # off in the file: the Weather Service is never asked.
        meteo, nws = self.servers()
        host = self.host(meteo, nws, ["62701"], alerts="off")
        with host:
            spring = wait_for(host, lambda: entry_with_text(host, "Springfield, IL"), "the entry")
            self.wait_tooltip(host, spring, tooltip_of("62701"))
            time.sleep(3)
            host.finish()
        self.assertEqual(nws.requests, [])


if __name__ == "__main__":
    import unittest
    unittest.main()
