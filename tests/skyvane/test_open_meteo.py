"""Weather from Open-Meteo from end to end: skyvane.dll in the development
host inside Wine asks a local HTTPS server that answers in Open-Meteo's own
shapes (open_meteo_server.py), its certificate from the run's test CA,
trusted only in the Wine prefix. Places come from the zipcode table in the
DLL; the requests' queries, the entries, the back-off and the choice of
source are checked."""

import time
import unittest

from devhost import Recorder
from open_meteo_server import Answer, OpenMeteoServer
from peers import Dante, Microsocks, Tinyproxy
from tls_certificates import PrefixTrustedTestCase
from weather_fixtures import DEGREE, PAGE, WeatherService, conditions_xml, initialize_xml, ours, page_probe, page_rows, \
    press_add, read_ini, wait_for, weather_host, write_ini
from window_checks import page_of

DIALOG = '"dialog:Add a zipcode..."'
CURRENT = "temperature_2m,apparent_temperature,weather_code,is_day,uv_index"
DAILY = "temperature_2m_max,temperature_2m_min,precipitation_probability_max"
ATTRIBUTION = "Weather data by Open-Meteo.com (CC BY 4.0)"

# zipcode: (the table's place, its coordinates as asked, entry text, icon, tooltip lines after the place)
PLACES = {
    "62701": ("Springfield, IL", ("39.8000", "-89.6495"), f"Springfield, IL [72{DEGREE}/75{DEGREE}]", 118,
              ["Current Conditions: Partly cloudy", "Temp: 72°F", "Feels Like: 75°F", "UV Index: 4.4",
               f"Today: high 78{DEGREE}F, low 61{DEGREE}F, rain 40%", "Reading of 10:45 (local time)"]),
    "02134": ("Allston, MA", ("42.3535", "-71.1329"), f"Allston, MA [30{DEGREE}/25{DEGREE}]", 114,
              ["Current Conditions: Clear sky", "Temp: 30°F", "Feels Like: 25°F", "UV Index: 0",
               f"Today: high 34{DEGREE}F, low 23{DEGREE}F, rain 0%", "Reading of 23:30 (local time)"]),
    "33101": ("Miami, FL", ("25.7791", "-80.1978"), f"Miami, FL [81{DEGREE}/86{DEGREE}]", 120,
              ["Current Conditions: Moderate rain", "Temp: 81°F", "Feels Like: 86°F", "UV Index: 2.1",
               "Reading of 14:15 (local time)"]),
    "99553": ("Akutan, AK", ("54.1430", "-165.7854"), f"Akutan, AK [-4{DEGREE}/-15{DEGREE}]", 124,
              ["Current Conditions: Moderate snow fall", "Temp: -4°F", "Feels Like: -15°F", "UV Index: 0",
               "Reading of 06:00 (local time)"]),
    "10001": ("New York, NY", ("40.7484", "-73.9967"), f"New York, NY [60{DEGREE}/60{DEGREE}]", 126,
              ["Current Conditions: Thunderstorm", "Temp: 60°F", "Feels Like: 60°F", "UV Index: 1",
               "Reading of 17:00 (local time)"]),
    # No temperature in the answer: the place stays as it was, told why.
    "00501": ("Holtsville, NY", ("40.8154", "-73.0451"), "Holtsville, NY", None,
              ["Open-Meteo's answer held no current temperature; next try at "]),
    "99950": ("Ketchikan, AK", ("55.3422", "-131.6478"), f"Ketchikan, AK [40{DEGREE}/36{DEGREE}]", 101,
              ["Current Conditions: Unknown weather code 42", "Temp: 40°F", "Feels Like: 36°F", "UV Index: 0.5",
               "Reading of 12:00 (local time)"]),
    # Territories: the Census Bureau's centroids, which name no place.
    "00601": ("00601, PR", ("18.1806", "-66.7500"), f"00601, PR [77{DEGREE}/80{DEGREE}]", 121,
              ["Current Conditions: Slight rain showers", "Temp: 77°F", "Feels Like: 80°F", "UV Index: 5.3",
               "Reading of 11:00 (local time)"]),
    "96910": ("96910, GU", ("13.4529", "144.7472"), f"96910, GU [80{DEGREE}/85{DEGREE}]", 114,
              ["Current Conditions: Mainly clear", "Temp: 80°F", "Feels Like: 85°F", "UV Index: 0",
               "Reading of 02:45 (local time)"]),
    # Two zipcodes at the same coordinates: asked once, shown on both.
    "96860": ("Jbphh, HI", ("21.3160", "-157.8677"), f"Jbphh, HI [79{DEGREE}/81{DEGREE}]", 115,
              ["Current Conditions: Overcast", "Temp: 79°F", "Feels Like: 81°F", "UV Index: 6",
               "Reading of 09:15 (local time)"]),
    "96863": ("Mcbh Kaneohe Bay, HI", ("21.3160", "-157.8677"), f"Mcbh Kaneohe Bay, HI [79{DEGREE}/81{DEGREE}]", 115,
              ["Current Conditions: Overcast", "Temp: 79°F", "Feels Like: 81°F", "UV Index: 6",
               "Reading of 09:15 (local time)"]),
}


def tooltip_of(zipcode):
    place, _, _, _, lines = PLACES[zipcode]
    return place + "\r\n\r\n" + "".join(line + "\r\n" for line in lines) + ATTRIBUTION


def expected_query(*zipcodes):
    return {"latitude": ",".join(PLACES[z][1][0] for z in zipcodes),
            "longitude": ",".join(PLACES[z][1][1] for z in zipcodes),
            "current": CURRENT, "daily": DAILY, "forecast_days": "1", "temperature_unit": "fahrenheit",
            "timezone": "auto"}


def entries(host):
    """{entry id: the add record} of the location entries."""
    return {r["result"]: r for r in ours(host.records())
            if r.get("what") == "listAddEntry" and r.get("isSection") == 0 and r.get("isGroup") == 0}


def entry_with_text(host, text):
    ids = [i for i, r in sorted(entries(host).items()) if r["text"] == text]
    return ids[-1] if ids else None


def updates(host, entry_id, what):
    return [r for r in ours(host.records()) if r.get("what") == what and r.get("entryId") == entry_id]


def last(host, entry_id, what, field):
    found = updates(host, entry_id, what)
    return found[-1][field] if found else None


def local_clock(seconds_from_now):
    return time.strftime("%H:%M", time.localtime(time.time() + seconds_from_now))


class OpenMeteo(PrefixTrustedTestCase):

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.certificate = cls.ca.issue("localhost")

    def server(self):
        server = OpenMeteoServer(self.certificate).start()
        self.addCleanup(server.stop)
        return server

    def host(self, server, zipcodes, proxy=None, **keys):
        host = weather_host(script="-", proxy=proxy)
        if server is not None:
            keys.setdefault("open_meteo_url", server.url)
        write_ini(host.settings_dir, zipcodes, expanded=1, **keys)
        return host

    def wait_text(self, host, entry_id, text, timeout=20.0):
        wait_for(host, lambda: last(host, entry_id, "listUpdateText", "text") == text, f"the text {text!r}", timeout)

    def test_a_new_user_types_a_zipcode_and_gets_the_weather(self):
        server = self.server()
        host = self.host(server, [])
        with host:
            host.run("prefs-show Weather")
            press_add(host)
            # Open-Meteo is asked by coordinates: a zipcode the table lacks is refused.
            host.send(f'set-text {DIALOG} 1004 "99999"')
            host.send(f"click {DIALOG} 1")
            box = wait_for(host, lambda: host.message_boxes() and host.message_boxes()[-1], "the refusal")
            self.assertEqual((box["caption"], box["text"]), ("Error", "There is no US zipcode 99999."))
            host.send(f'set-text {DIALOG} 1004 "62701"')
            host.send(f"click {DIALOG} 1")
            # The place at once, from the table, before any answer.
            spring = wait_for(host, lambda: entry_with_text(host, "Springfield, IL"), "the entry")
            add = entries(host)[spring]
            self.assertEqual((add["tooltip"], add["icon"]), ("Springfield, IL", 101))
            self.assertEqual(page_rows(host), [("62701", "Springfield, IL")])
            self.wait_text(host, spring, PLACES["62701"][2])
            self.assertEqual(last(host, spring, "listUpdateIcon", "icon"), 118)
            self.assertEqual(last(host, spring, "listUpdateTooltip", "tooltip"), tooltip_of("62701"))
            self.assertEqual(len(server.requests), 1)
            request = server.requests[0]
            self.assertEqual((request.path, request.query), ("/v1/forecast", expected_query("62701")))
            self.assertRegex(request.headers["user-agent"], r"^Skyvane/\d+\.\d+\.\d+ \(Velmora weather plug-in\)$")
            self.assertEqual(request.headers["accept-encoding"], "identity")
            self.assertEqual(request.headers["host"], f"localhost:{server.port}")
            self.assertEqual(request.server_name, "localhost")
            self.assertEqual([b for b in host.message_boxes() if b["caption"] != "Error"], [])
            host.run("prefs-ok")
            host.finish()
        # No source key: a file without service_host gets Open-Meteo by the rule.
        self.assertEqual(host.final_ini, f"[skyvane]\r\nexpanded=1\r\nopen_meteo_url={server.url}\r\n"
                                         "alerts=off\r\n[location 0]\r\nzipcode=62701\r\n")

    def test_every_territory_is_a_place_and_what_is_no_place_is_refused_in_words(self):
        server = self.server()
        host = self.host(server, ["62701"])
        with host:
            self.wait_text(host, wait_for(host, lambda: entry_with_text(host, "Springfield, IL"), "the entry"),
                           PLACES["62701"][2])
            host.run("prefs-show Weather")
            page = page_of(host, "skyvane.dll")
            press_add(host)

            def focus():
                return probe_page("focus", page)

            # Each refusal leaves the dialog open, the field focused with its
            # whole text chosen for typing over.
            refusals = [("1234", "There is no US zipcode 1234."),
                        ("6270 1", "There is no US zipcode 6270 1."),
                        (" 09001 ", "09001 is a military mail code, not a place: it has no weather."),
                        (" 62701", "Error: This zipcode is already listed!")]
            for n, (text, words) in enumerate(refusals):
                host.send(f'set-text {DIALOG} 1004 "{text}"')
                host.send(f"click {DIALOG} 1")
                box = wait_for(host, lambda: len(host.message_boxes()) > n and host.message_boxes()[-1],
                               f"the box for {text!r}")
                self.assertEqual((box["caption"], box["text"], box["owner"]), ("Error", words, "Add a zipcode..."))
                wait_for(host, lambda: focus() == f"focus 1004 0 {len(text)}", f"the field focused after {text!r}")
            # Blanks around a zipcode are dropped; each territory is a place.
            territories = [" 00601 ", "96910", "00802", "96799", "96950", "84048"]
            for n, text in enumerate(territories):
                if n > 0:
                    press_add(host)
                self.accept_in_dialog(host, text)
            self.wait_text(host, entry_with_text(host, "00601, PR"), PLACES["00601"][2])
            self.wait_text(host, entry_with_text(host, "96910, GU"), PLACES["96910"][2])
            self.assertEqual(last(host, entry_with_text(host, "00601, PR"), "listUpdateIcon", "icon"), PLACES["00601"][3])
            self.assertEqual(last(host, entry_with_text(host, "96910, GU"), "listUpdateIcon", "icon"), PLACES["96910"][3])
            for label in ("00802, VI", "96799, AS", "96950, MP", "Lehi, UT"):
                self.assertIsNotNone(entry_with_text(host, label), label)
            asked = {place for request in server.requests for place in request.places()}
            self.assertTrue({PLACES["00601"][1], PLACES["96910"][1]} <= asked, asked)
            self.assertEqual(page_rows(host)[:2], [("84048", "Lehi, UT"), ("96950", "96950, MP")])
            self.assertEqual(page_rows(host)[-2:], [("00601", "00601, PR"), ("62701", "Springfield, IL")])
            self.assertEqual([box["text"] for box in host.message_boxes()], [words for _, words in refusals])
            host.run("prefs-ok")
            host.finish()
        saved = [line[len("zipcode="):] for line in host.final_ini.split("\r\n") if line.startswith("zipcode=")]
        self.assertEqual(saved, ["62701", "00601", "96910", "00802", "96799", "96950", "84048"])

    def accept_in_dialog(self, host, text):
        """Types `text` into the open dialog and presses OK; waits for the
        dialog to close, as it does when it takes a zipcode."""
        def closed():
            return len([r for r in host.records() if r.get("what") == "dialogRemove"])
        before = closed()
        host.send(f'set-text {DIALOG} 1004 "{text}"')
        host.send(f"click {DIALOG} 1")
        wait_for(host, lambda: closed() > before, f"the dialog to take {text!r}")

    def test_a_zipcode_added_at_a_place_already_asked_shows_its_reading_at_once(self):
        server = self.server()
        host = self.host(server, ["96860"])
        with host:
            first = wait_for(host, lambda: entry_with_text(host, "Jbphh, HI"), "the entry")
            self.wait_text(host, first, PLACES["96860"][2])
            host.run("prefs-show Weather")
            press_add(host)
            host.send(f'set-text {DIALOG} 1004 "96863"')
            host.send(f"click {DIALOG} 1")
            second = wait_for(host, lambda: entry_with_text(host, PLACES["96863"][2]), "the second entry")
            self.assertEqual((entries(host)[second]["tooltip"], entries(host)[second]["icon"]),
                             (tooltip_of("96863"), 115))
            time.sleep(2)
            self.assertEqual(len(server.requests), 1)  # the place is not asked again before its period
            host.finish()

    def test_several_places_in_one_request_in_order_with_every_icon_class(self):
        server = self.server()
        zipcodes = list(PLACES) + ["99999"]
        host = self.host(server, zipcodes)
        with host:
            ids = {}
            for zipcode in PLACES:
                ids[zipcode] = wait_for(host, lambda: entry_with_text(host, PLACES[zipcode][0]), zipcode)
            for zipcode, (_, _, text, icon, _) in PLACES.items():
                with self.subTest(zipcode):
                    entry_id = ids[zipcode]
                    if icon is None:
                        # No temperature is never 0°: the place stays as it was, the tooltip says why.
                        told = f"{PLACES[zipcode][0]}\r\n\r\n{PLACES[zipcode][4][0]}"
                        wait_for(host, lambda: (last(host, entry_id, "listUpdateTooltip", "tooltip") or "")
                                 .startswith(told), "the nulls' tooltip")
                        self.assertRegex(last(host, entry_id, "listUpdateTooltip", "tooltip"), r"\d\d:\d\d$")
                        self.assertEqual(updates(host, entry_id, "listUpdateIcon"), [])
                        self.assertEqual(updates(host, entry_id, "listUpdateText"), [])
                        continue
                    self.wait_text(host, entry_id, text)
                    self.assertEqual(last(host, entry_id, "listUpdateIcon", "icon"), icon)
                    self.assertEqual(last(host, entry_id, "listUpdateTooltip", "tooltip"), tooltip_of(zipcode))
            # A zipcode the table lacks: told on its entry, never asked for.
            unknown = entry_with_text(host, "99999")
            self.assertEqual(entries(host)[unknown]["tooltip"],
                             "No place is known for the zipcode 99999, so no weather is asked for it.")
            # One request, the shared coordinates once, in the file's order; an
            # unknown weather code shows no message box.
            self.assertEqual(len(server.requests), 1)
            self.assertEqual(server.requests[0].query, expected_query(*list(PLACES)[:-1]))
            self.assertEqual(host.message_boxes(), [])
            # Nothing more within the period (15 minutes): the next seconds ask nothing.
            time.sleep(4)
            self.assertEqual(len(server.requests), 1)
            host.finish()

    def test_celsius_converted_and_an_answer_without_current_told(self):
        server = self.server()
        server.next_answers(Answer(200, "springfield_celsius.json"))
        host = self.host(server, ["62701"])
        with host:
            spring = wait_for(host, lambda: entry_with_text(host, "Springfield, IL"), "the entry")
            self.wait_text(host, spring, PLACES["62701"][2])  # 22 °C shown as 72°
            self.assertIn(f"Today: high 78{DEGREE}F, low 60{DEGREE}F, rain 40%",
                          last(host, spring, "listUpdateTooltip", "tooltip"))
            host.finish()
        server = self.server()
        server.next_answers(Answer(200, "allston_no_current.json"))
        host = self.host(server, ["02134"])
        with host:
            allston = wait_for(host, lambda: entry_with_text(host, "Allston, MA"), "the entry")
            told = wait_for(host, lambda: last(host, allston, "listUpdateTooltip", "tooltip"), "the answer told")
            self.assertEqual(told, "Allston, MA\r\n\r\nOpen-Meteo's answer held no current temperature; next try at "
                                   + told[-5:])
            self.assertIn(told[-5:], (local_clock(899), local_clock(900), local_clock(901)))
            self.assertEqual(updates(host, allston, "listUpdateText"), [])
            host.finish()

    def test_back_off_after_429_and_503_and_an_error_object_told(self):
        server = self.server()
        server.next_answers(Answer(429, "error_minutely_limit.json", {"Retry-After": "60"}),
                            Answer(503, b"<html>Service Unavailable</html>", {"Content-Type": "text/html"}))
        host = self.host(server, ["62701"])
        with host:
            spring = wait_for(host, lambda: entry_with_text(host, "Springfield, IL"), "the entry")
            wait_for(host, lambda: "asked us to wait" in (last(host, spring, "listUpdateTooltip", "tooltip") or ""),
                     "the wait told")
            first = server.requests[0].time
            tooltip = last(host, spring, "listUpdateTooltip", "tooltip")
            self.assertRegex(tooltip, r"^Springfield, IL\r\n\r\nOpen-Meteo asked us to wait; next try at \d\d:\d\d$")
            self.assertIn(tooltip[-5:], (local_clock(59), local_clock(60), local_clock(61)))
            # Retry-After: 60 is honoured: nothing before the minute, asked again after it.
            wait_for(host, lambda: len(server.requests) >= 2, "the second request", timeout=90)
            waited = server.requests[1].time - first
            self.assertGreaterEqual(waited, 59.0)
            self.assertLess(waited, 75.0)
            # A 503 next doubles the wait to two minutes.
            wait_for(host, lambda: "Open-Meteo answered 503 Service Unavailable; next try at " in
                     (last(host, spring, "listUpdateTooltip", "tooltip") or ""), "the 503 told")
            self.assertIn(last(host, spring, "listUpdateTooltip", "tooltip")[-5:],
                          (local_clock(119), local_clock(120), local_clock(121)))
            self.assertEqual(last(host, spring, "listUpdateText", "text"), None)  # the place stays as it was
            self.assertEqual(host.message_boxes(), [])
            host.finish()
        self.assertEqual(len(server.requests), 2)

        # An error object (400) is told with its reason and asked again at the next period.
        server = self.server()
        server.next_answers(Answer(400, "error_latitude.json"))
        host = self.host(server, ["02134"])
        with host:
            allston = wait_for(host, lambda: entry_with_text(host, "Allston, MA"), "the entry")
            told = wait_for(host, lambda: last(host, allston, "listUpdateTooltip", "tooltip"), "the reason told")
            self.assertEqual(told, "Allston, MA\r\n\r\nOpen-Meteo answered 400 Bad Request: Latitude must be in "
                                   f"range of -90 to 90{DEGREE}. Given: 91.0.; next try at {told[-5:]}")
            self.assertIn(told[-5:], (local_clock(899), local_clock(900), local_clock(901)))
            time.sleep(3)
            self.assertEqual(len(server.requests), 1)
            host.finish()

    def test_a_slow_answer_is_waited_for_and_one_too_slow_is_given_up(self):
        server = self.server()
        server.next_answers(Answer(200, delay=5.0))
        host = self.host(server, ["33101"])
        with host:
            miami = wait_for(host, lambda: entry_with_text(host, "Miami, FL"), "the entry")
            self.wait_text(host, miami, PLACES["33101"][2], timeout=30)
            host.finish()
        server = self.server()
        server.next_answers(Answer(200, delay=14.0))
        host = self.host(server, ["33101"])
        with host:
            miami = wait_for(host, lambda: entry_with_text(host, "Miami, FL"), "the entry")
            wait_for(host, lambda: "next try" in (last(host, miami, "listUpdateTooltip", "tooltip") or ""),
                     "the stall told", timeout=30)
            self.assertRegex(last(host, miami, "listUpdateTooltip", "tooltip"),
                             r"^Miami, FL\r\n\r\nNo answer for 10 s; next try at \d\d:\d\d$")
            host.finish()

    def test_a_base_address_that_is_not_http_or_https_asks_nothing_and_says_so(self):
        for url in ("ftp://meteo.example/v1/forecast", "https://meteo.example/v1/forecast?apikey=x"):
            with self.subTest(url):
                host = self.host(None, ["62701"], open_meteo_url=url)
                with host:
                    spring = wait_for(host, lambda: entry_with_text(host, "Springfield, IL"), "the entry")
                    wait_for(host, lambda: last(host, spring, "listUpdateTooltip", "tooltip") ==
                             f"Springfield, IL\r\n\r\nThe Open-Meteo address {url} is not an http or https "
                             "address: nothing is asked", "the address told")
                    host.finish()
                # The address stays in the file as the user wrote it.
                self.assertIn(f"\r\nopen_meteo_url={url}\r\n", host.final_ini)

    def test_a_certificate_that_fails_the_check_asks_nothing(self):
        cases = [
            ("self-signed", self.ca.self_signed("localhost", stem="open-meteo-alone"), "the certificate is not trusted"),
            ("for another name", self.ca.issue("meteo.other.test"), "the certificate names another server"),
        ]
        for name, certificate, reason in cases:
            with self.subTest(name):
                server = OpenMeteoServer(certificate).start()
                self.addCleanup(server.stop)
                host = self.host(server, ["62701"])
                with host:
                    spring = wait_for(host, lambda: entry_with_text(host, "Springfield, IL"), "the entry")
                    told = wait_for(host, lambda: last(host, spring, "listUpdateTooltip", "tooltip"), "the refusal")
                    self.assertEqual(told, f"Springfield, IL\r\n\r\nThe secure connection failed: {reason}; "
                                           f"next try at {told[-5:]}")
                    host.finish()
                # No request went out over the connection that failed its check.
                self.assertEqual(server.requests, [])

    def test_through_each_proxy_kind(self):
        server = self.server()
        cases = [
            ("SOCKS5", lambda: Dante(), "socks5://{host}:{port}"),
            ("SOCKS5 with a password", lambda: Microsocks("weather", "Wx-7q!z"), "socks5://weather:Wx-7q!z@{host}:{port}"),
            ("SOCKS4", lambda: Dante(), "socks4://{host}:{port}"),
            ("HTTP CONNECT", lambda: Tinyproxy(), "http://{host}:{port}"),
        ]
        for name, make_proxy, url in cases:
            with self.subTest(name):
                proxy = make_proxy().start()
                self.addCleanup(proxy.cleanup)
                before = len(server.requests)
                host = self.host(server, ["62701"], proxy=url.format(host=proxy.host, port=proxy.port))
                with host:
                    spring = wait_for(host, lambda: entry_with_text(host, "Springfield, IL"), "the entry")
                    self.wait_text(host, spring, PLACES["62701"][2])
                    host.finish()
                self.assertEqual(len(server.requests), before + 1)
                self.assertEqual(server.requests[-1].server_name, "localhost")

    def test_the_source_rule_and_the_choice_on_the_page(self):
        server = self.server()
        with WeatherService() as service:
            service.initialize("62701", initialize_xml("Springfield", "IL", "SPR62701", "KSPI"))
            service.conditions("SPR62701", conditions_xml(Temperature="50", FeelsLike="48", WeatherText="Cloudy",
                                                          WeatherSym="7", UVIndex="1"))
            service_text = f"Springfield, IL [50{DEGREE}/48{DEGREE}]"
            disclaimer = "Velmora software and Ondravex are in no way affiliated with or endorsed by Skyvane, Inc."
            attribution = "Weather data by Open-Meteo.com (CC BY 4.0). Places from GeoNames (CC BY 4.0)."

            # A file that names a service keeps it: Open-Meteo is never asked.
            host = self.host(server, ["62701"], service_host=service.host)
            with host:
                entry_id = wait_for(host, lambda: entry_with_text(host, "62701"), "the entry")
                self.wait_text(host, entry_id, service_text)
                host.run("prefs-show Weather")
                self.assertEqual(probe_page("source", page_of(host, "skyvane.dll")), f"1\t{disclaimer}")
                host.run("prefs-ok")
                host.finish()
            self.assertEqual(server.requests, [])
            self.assertEqual(host.final_ini, f"[skyvane]\r\nexpanded=1\r\nservice_host={service.host}\r\n"
                                             f"open_meteo_url={server.url}\r\n[location 0]\r\nzipcode=62701\r\n")

            # source=open-meteo beside a service_host: Open-Meteo, the key kept.
            host = self.host(server, ["62701"], service_host=service.host, source="open-meteo")
            with host:
                spring = wait_for(host, lambda: entry_with_text(host, "Springfield, IL"), "the entry")
                self.wait_text(host, spring, PLACES["62701"][2])
                host.finish()
            self.assertEqual(len(server.requests), 1)
            self.assertIn("\r\nsource=open-meteo\r\n", host.final_ini)

            # Chosen on the page, a source takes effect at once: the entry is
            # made again for the service, and back for Open-Meteo; the file
            # keeps a choice only where it differs from the rule.
            served = len(service.requests())
            host = self.host(server, ["62701"], service_host=service.host, source="open-meteo")
            with host:
                spring = wait_for(host, lambda: entry_with_text(host, "Springfield, IL"), "the entry")
                self.wait_text(host, spring, PLACES["62701"][2])
                host.run("prefs-show Weather")
                self.assertEqual(probe_page("source", page_of(host, "skyvane.dll")), f"0\t{attribution}")
                self.assertEqual(probe_page("source", page_of(host, "skyvane.dll"), "1"), f"1\t{disclaimer}")
                again = wait_for(host, lambda: entry_with_text(host, "62701"), "the service's entry")
                self.wait_text(host, again, service_text)
                # The names follow the source: the service's, once it has answered.
                wait_for(host, lambda: page_rows(host) == [("62701", "Springfield, IL")], "the service's name")
                self.assertTrue(any(r.get("what") == "listRemoveEntry" and r.get("entryId") == spring
                                    for r in host.records()))
                host.run("prefs-apply")
                self.assertNotIn("source=", read_ini(host.settings_dir))
                self.assertEqual(probe_page("source", page_of(host, "skyvane.dll"), "0"), f"0\t{attribution}")
                # Made again, the entry shows the last reading at once.
                wait_for(host, lambda: entry_with_text(host, PLACES["62701"][2]), "Open-Meteo's entry again")
                self.assertEqual(page_rows(host), [("62701", "Springfield, IL")])
                host.run("prefs-ok")
                host.finish()
            self.assertGreater(len(service.requests()), served)
            self.assertIn("\r\nsource=open-meteo\r\n", host.final_ini)
            # Asked once in the period, however often the source changed.
            self.assertEqual(len(server.requests), 2)

    def test_menus_and_double_click_open_the_sources_pages(self):
        server = self.server()
        recorder = Recorder()
        recorder.set_as_browser()
        self.addCleanup(recorder.cleanup)
        host = weather_host(script="-", recorder=recorder)
        write_ini(host.settings_dir, ["62701", "99999"], expanded=1, open_meteo_url=server.url)
        with host:
            spring = wait_for(host, lambda: entry_with_text(host, "Springfield, IL"), "the entry")
            unknown = wait_for(host, lambda: entry_with_text(host, "99999"), "the unknown zipcode's entry")
            forecast = "https://forecast.weather.gov/MapClick.php?lat=39.8000&lon=-89.6495"
            cases = [
                (f"dblclick #{spring}", [forecast]),
                (f'menu #{spring} "Local Forecast"', [forecast]),
                (f'menu #{spring} "Open-Meteo Home"', ["https://open-meteo.com/"]),
                (f'menu #{unknown} "Open-Meteo Home"', ["https://open-meteo.com/"]),
            ]
            host.send(f"menu-open #{spring}")
            for n, (action, argv) in enumerate(cases):
                with self.subTest(action=action):
                    host.send(action)
                    self.assertEqual(recorder.wait_for_launches(n + 1)[n]["argv"][1:], argv)
            # No place, no forecast page: a double-click opens nothing.
            host.send(f"dblclick #{unknown}")
            host.send(f"menu-open #{unknown}")
            time.sleep(1.0)
            self.assertEqual(len(recorder.launches()), len(cases))
            host.finish()
        menus = [[(i.get("label"), i.get("type")) for i in r["items"]]
                 for r in host.records() if r.get("what") == "menu-open" and r.get("items")]
        self.assertEqual(menus[0], [("Open-Meteo Home", 0), (None, 1), ("Local Forecast", 0)])
        self.assertEqual(menus[-1], [("Open-Meteo Home", 0)])


def probe_page(*args):
    return page_probe(*args).strip()


if __name__ == "__main__":
    unittest.main()
