"""skyvane.dll in the development host against nginx as the weather service:
entries go from the zipcode to the city to the conditions, with the right
icons and tooltips, refreshed every 5 seconds."""

import gzip
import re
import socket
import time
import unittest

from weather_fixtures import (DEGREE, FEEDBACK, SUNNY, WeatherService, conditions_xml, entry_id_of,
                              entry_texts, entry_updates, initialize_xml, location_entries, ours, weather_host,
                              write_ini)


def wait_until(host, predicate, timeout=30.0, what="the condition"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if not host.running() or time.monotonic() >= deadline:
            raise AssertionError(f"{what} did not come\n{host.describe()}")
        time.sleep(0.1)


def icon_updates(host, entry_id):
    return entry_updates(host, entry_id, "listUpdateIcon")


class EntriesFromTheService(unittest.TestCase):
    def test_two_locations_reach_their_conditions_and_refresh(self):
        with WeatherService() as service:
            service.initialize("62701", initialize_xml(
                "Springfield", "IL", "SPR62701", "KSPI",
                home="http://wx.test/home/62701", forecast="http://wx.test/forecast/62701",
                curcond="http://wx.test/cc/62701"))
            service.conditions("SPR62701", conditions_xml(**SUNNY))
            service.initialize("02134", initialize_xml("Boston", "MA", "BOS02134", "KBOS"))
            service.conditions("BOS02134", conditions_xml(
                Temperature="48", FeelsLike="44", WeatherText="Rain", WeatherSym="18", UVIndex="1"))
            host = weather_host(script="-")
            write_ini(host.settings_dir, ["62701", "02134"], service_host=service.host)
            with host:
                ids = wait_until(host, lambda: len(location_entries(host)) == 2 and location_entries(host),
                                 what="two location entries")
                spring, boston = entry_id_of(host, "62701"), entry_id_of(host, "02134")
                wait_until(host, lambda: len(icon_updates(host, spring)) >= 3 and len(icon_updates(host, boston)) >= 3,
                           timeout=40, what="three conditions updates of each entry")
                host.finish()
                records = ours(host.records())

            adds = {r["result"]: r for r in records if r.get("what") == "listAddEntry"}
            section = next(r for r in adds.values() if r["isSection"] == 1)
            group = next(r for r in adds.values() if r["isGroup"] == 1)
            self.assertEqual((section["text"], section["sectionKey"]), ("My Web", "web"))
            self.assertEqual(section["tooltip"], "This group holds all of your web information.")
            self.assertEqual((group["text"], group["tooltip"]), ("Weather", "Weather"))
            for entry_id, zipcode in ids.items():
                add = adds[entry_id]
                self.assertEqual((add["text"], add["tooltip"], add["icon"]), (zipcode, zipcode, 101))
                self.assertEqual((add["groupId"], add["placement"], add["editable"]), (group["result"], -1, 0))

            for entry_id, place, icon, tooltip in (
                    (spring, "Springfield, IL", 101,
                     "Springfield, IL\r\n\r\nCurrent Conditions: Sunny\r\nTemp: 72F\r\nFeels Like: 75F\r\nUV Index: 5"),
                    (boston, "Boston, MA", 120,
                     "Boston, MA\r\n\r\nCurrent Conditions: Rain\r\nTemp: 48F\r\nFeels Like: 44F\r\nUV Index: 1")):
                updates = [r for r in records if r.get("entryId") == entry_id and r["what"].startswith("listUpdate")]
                # The initialize answer gives the city alone, then every answer the conditions.
                self.assertEqual([(r["what"], r.get("text")) for r in updates[:2]],
                                 [("listUpdateText", place), ("listUpdateTooltip", place)])
                conditions = [r for r in updates[2:] if r["what"] == "listUpdateText"]
                temperature = "72" if icon == 101 else "48"
                feels = "75" if icon == 101 else "44"
                self.assertTrue(all(r["text"] == f"{place} [{temperature}{DEGREE}/{feels}{DEGREE}]" for r in conditions))
                self.assertTrue(all(r["tooltip"] == tooltip for r in updates[2:] if r["what"] == "listUpdateTooltip"))
                self.assertTrue(all(r["icon"] == icon for r in updates if r["what"] == "listUpdateIcon"))
                self.assertTrue(all(r["thread"] == "worker" for r in updates))
                # One attempt per period: consecutive refreshes lie at least
                # four whole seconds apart (the period is counted in seconds).
                times = [r["t"] for r in updates if r["what"] == "listUpdateIcon"]
                self.assertTrue(all(b - a >= 4000 for a, b in zip(times, times[1:])), times)

            requests = service.requests()
            spring_requests = [r for r in requests if "62701" in r or "SPR62701" in r]
            self.assertEqual(spring_requests[0], "GET /wxsvc/initialize.asp?zipcode=62701&partner=skyvane HTTP/1.1")
            self.assertEqual(set(spring_requests[1:]), {"GET /wxsvc/curcon.asp?lockey=SPR62701&obs=KSPI HTTP/1.1"})
            log = service.access_log()
            self.assertIn(f'"http://{service.host}/wxsvc/initialize.asp?zipcode=62701&partner=skyvane"', log[0] + log[1])

            # At "stop" the group goes and, empty, the section too.
            removes = [r for r in records if r.get("what") == "listRemoveEntry"]
            self.assertIn(group["result"], [r["entryId"] for r in removes])
            self.assertIn(section["sectionId"], [r["sectionId"] for r in removes])

    def test_icons_symbols_and_missing_fields(self):
        symbols = {"1": 101, "2": 101, "3": 118, "6": 116, "7": 115, "8": 115, "11": 115, "12": 121,
                   "15": 126, "18": 120, "33": 114, "34": 114, "35": 119, "38": 117}
        cases = {}  # zipcode -> (conditions fields, entry text, tooltip, icon)
        for n, (symbol, icon) in enumerate(symbols.items()):
            fields = dict(SUNNY, WeatherSym=symbol)
            cases[f"1{n:04d}"] = (fields, f"Town, ST [72{DEGREE}/75{DEGREE}]", None, icon)
        cases["20001"] = (dict(Temperature="60"), f"Town, ST [60{DEGREE}/?{DEGREE}]",
                          "Town, ST\r\n\r\nTemp: 60F\r\n", 101)
        cases["20002"] = (dict(Temperature="61", FeelsLike="58", WeatherText="Fog"), f"Town, ST [61{DEGREE}/58{DEGREE}]",
                          "Town, ST\r\n\r\nCurrent Conditions: Fog\r\nTemp: 61F\r\nFeels Like: 58F\r\n", 101)
        cases["20003"] = (dict(Temperature="62", WeatherText="Overcast", WeatherSym=" 12abc", UVIndex="2"),
                          f"Town, ST [62{DEGREE}/?{DEGREE}]",
                          "Town, ST\r\n\r\nCurrent Conditions: Overcast\r\nTemp: 62F\r\nUV Index: 2", 121)
        cases["20004"] = (dict(Temperature="63", FeelsLike="63", WeatherText="Hazy Sunshine", WeatherSym="4"),
                          f"Town, ST [63{DEGREE}/63{DEGREE}]", None, 101)
        with WeatherService() as service:
            for zipcode, (fields, _, _, _) in cases.items():
                service.initialize(zipcode, initialize_xml("Town", "ST", f"K{zipcode}", "OBS"))
                service.conditions(f"K{zipcode}", conditions_xml(**fields))
            # An answer that carries only a weather text shows the city alone.
            service.initialize("20005", initialize_xml("Town", "ST", "K20005", "OBS"))
            service.conditions("K20005", conditions_xml(WeatherText="Sunny", WeatherSym="1"))
            # A temperature before any city is shown at the zipcode.
            service.initialize("20006", conditions_xml(LocKey="K20006", OBS="OBS"))
            service.conditions("K20006", conditions_xml(Temperature="50", FeelsLike="49"))
            host = weather_host(script="-")
            write_ini(host.settings_dir, list(cases) + ["20005", "20006"], service_host=service.host,
                      feedback_address=FEEDBACK)
            with host:
                wait_until(host, lambda: len(location_entries(host)) == len(cases) + 2, what="all entries")
                ids = {zipcode: entry_id_of(host, zipcode) for zipcode in list(cases) + ["20005", "20006"]}
                wait_until(host, lambda: all(icon_updates(host, ids[z]) for z in cases)
                           and entry_updates(host, ids["20006"], "listUpdateIcon")
                           and len(entry_updates(host, ids["20005"], "listUpdateText")) >= 2,
                           timeout=40, what="conditions for every entry")
                warning = f"Please e-mail Ondravex ({FEEDBACK}) and tell them that Hazy Sunshine is 4"
                wait_until(host, lambda: any(b["text"] == warning for b in host.message_boxes()),
                           what="the unrecognized-symbol warning")
                host.finish()

            for zipcode, (fields, text, tooltip, icon) in cases.items():
                with self.subTest(zipcode=zipcode, fields=fields):
                    entry_id = ids[zipcode]
                    self.assertEqual(icon_updates(host, entry_id)[0]["icon"], icon)
                    self.assertEqual(entry_updates(host, entry_id, "listUpdateText")[-1]["text"], text)
                    if tooltip is not None:
                        self.assertEqual(entry_updates(host, entry_id, "listUpdateTooltip")[-1]["tooltip"], tooltip)
            self.assertEqual([r["text"] for r in entry_updates(host, ids["20005"], "listUpdateText")][:2],
                             ["Town, ST", "Town, ST"])
            self.assertFalse(entry_updates(host, ids["20005"], "listUpdateIcon"))
            self.assertEqual(entry_updates(host, ids["20006"], "listUpdateText")[0]["text"],
                             f"20006 [50{DEGREE}/49{DEGREE}]")

            boxes = host.message_boxes()
            self.assertTrue(boxes)
            for box in boxes:
                self.assertEqual((box["caption"], box["text"], box["owner"], box["thread"]),
                                 ("Unrecognized Weather Pattern", warning, None, "worker"))


class UnknownSymbol(unittest.TestCase):
    def test_the_box_comes_once_and_holds_nothing(self):
        """Without test mode nobody answers the box: while it stays open both
        entries go on being updated, the one with the unknown symbol too, and
        no second box comes for the same symbol. "stop" closes it."""
        with WeatherService() as service:
            service.initialize("62701", initialize_xml("Springfield", "IL", "SPR62701", "KSPI"))
            service.conditions("SPR62701", conditions_xml(**SUNNY))
            service.initialize("40404", initialize_xml("Hazel", "KY", "HAZ40404", "KHAZ"))
            service.conditions("HAZ40404", conditions_xml(
                Temperature="63", FeelsLike="63", WeatherText="Hazy Sunshine", WeatherSym="4", UVIndex="3"))
            host = weather_host(script="-", test_mode=False)
            write_ini(host.settings_dir, ["40404", "62701"], service_host=service.host, feedback_address=FEEDBACK)
            with host:
                wait_until(host, lambda: len(location_entries(host)) == 2, what="both entries")
                hazel, spring = entry_id_of(host, "40404"), entry_id_of(host, "62701")
                box = wait_until(host, lambda: host.message_boxes(), what="the box")[0]
                wait_until(host, lambda: len([r for r in icon_updates(host, spring) if r["t"] > box["t"]]) >= 3
                           and len([r for r in icon_updates(host, hazel) if r["t"] > box["t"]]) >= 3,
                           timeout=40, what="three updates of each entry while the box is open")
                host.finish()
            self.assertEqual(len(host.message_boxes()), 1, host.message_boxes())
            self.assertEqual((box["caption"], box["text"], box["owner"]),
                             ("Unrecognized Weather Pattern",
                              f"Please e-mail Ondravex ({FEEDBACK}) and tell them that Hazy Sunshine is 4", None))
            self.assertTrue(all(r["icon"] == 101 for r in icon_updates(host, hazel)))
            tooltip = entry_updates(host, hazel, "listUpdateTooltip")[-1]["tooltip"]
            self.assertEqual(tooltip, "Hazel, KY\r\n\r\nCurrent Conditions: Hazy Sunshine\r\nTemp: 63F\r\n"
                                      "Feels Like: 63F\r\nUV Index: 3\r\n"
                                      "The plug-in does not know these conditions (weather symbol 4).")
            self.assertTrue(all(r["icon"] == 101 for r in icon_updates(host, spring)))


class CompressedAnswers(unittest.TestCase):
    def test_nginx_answering_gzip_is_told(self):
        """nginx's gzip_static always sends its .gz file with Content-Encoding
        gzip although the request asks for identity: refused, in words."""
        with WeatherService() as service:
            service.nginx.locations["/wxsvc/initialize.asp"] = (
                "gzip_static always; try_files /init-$arg_zipcode.xml =404;")
            xml = initialize_xml("Springfield", "IL", "SPR62701", "KSPI")
            service.initialize("62701", xml)
            service.nginx.put("init-62701.xml.gz", gzip.compress(xml.encode()))
            service.nginx.stop()
            service.nginx.start()
            # nginx really answers so, to a request like ours.
            head, _, _ = raw_answer(service, "/wxsvc/initialize.asp?zipcode=62701&partner=skyvane",
                                    "Accept-Encoding: identity\r\n").partition(b"\r\n\r\n")
            self.assertIn(b"\r\nContent-Encoding: gzip", head)
            host = weather_host(script="-")
            write_ini(host.settings_dir, ["62701"], service_host=service.host)
            told = ("62701\r\nNo usable answer since {}: the weather service's answer came in the gzip coding, "
                    "which was not asked for.")
            with host:
                wait_until(host, lambda: location_entries(host), what="the entry")
                entry = entry_id_of(host, "62701")
                wait_until(host, lambda: any(re.fullmatch(re.escape(told).replace(r"\{\}", r"\d\d:\d\d"), r["tooltip"])
                                             for r in entry_updates(host, entry, "listUpdateTooltip")),
                           what="the words for the coding")
                host.finish()
            self.assertEqual(entry_texts(host, entry), [])


def raw_answer(service, path, headers=""):
    """The service's answer to `path` as the bytes on the wire."""
    with socket.create_connection((service.host, 80), timeout=10) as s:
        s.sendall(f"GET {path} HTTP/1.1\r\nHost: {service.host}\r\n{headers}Connection: close\r\n\r\n".encode())
        data = b""
        while chunk := s.recv(65536):
            data += chunk
    return data


class ServiceOutOfReach(unittest.TestCase):
    def test_tooltip_says_so_while_the_service_is_down_and_the_conditions_after(self):
        """Down before the first answer, then up, then down again: the
        tooltip begins with the place, says since when the service could not
        be reached and why, and keeps the last conditions with their time;
        the entry's text keeps them too."""
        service = WeatherService()
        self.addCleanup(service.__exit__)
        service.initialize("62701", initialize_xml("Springfield", "IL", "SPR62701", "KSPI"))
        service.conditions("SPR62701", conditions_xml(**SUNNY))
        host = weather_host(script="-")
        # nginx is not started yet: nothing listens on its address.
        write_ini(host.settings_dir, ["62701"], service_host=service.host)
        since = r"Unreachable since \d\d:\d\d: the weather service refused the connection\."
        first = re.compile(r"62701\r\n" + since)
        again = re.compile(r"Springfield, IL\r\n" + since + r"\r\n\r\nConditions at \d\d:\d\d:\r\n"
                           r"Current Conditions: Sunny\r\nTemp: 72F\r\nFeels Like: 75F\r\nUV Index: 5")
        conditions = "Springfield, IL\r\n\r\nCurrent Conditions: Sunny\r\nTemp: 72F\r\nFeels Like: 75F\r\nUV Index: 5"
        shown = f"Springfield, IL [72{DEGREE}/75{DEGREE}]"
        with host:
            entry = wait_until(host, lambda: location_entries(host) and entry_id_of(host, "62701"),
                               what="the location's entry")

            def tooltips():
                return [r["tooltip"] for r in entry_updates(host, entry, "listUpdateTooltip")]
            wait_until(host, lambda: any(first.fullmatch(t) for t in tooltips()), what="the unreachable tooltip")
            # Attempts go on every 5 s; the same words are not sent again.
            time.sleep(11)
            self.assertEqual(len(tooltips()), 1, tooltips())
            service.nginx.start()
            wait_until(host, lambda: conditions in tooltips(), timeout=30, what="the conditions tooltip")
            texts_before = len(entry_texts(host, entry))
            service.nginx.stop()
            wait_until(host, lambda: again.fullmatch(tooltips()[-1]), timeout=30, what="the tooltip of the down service")
            time.sleep(6)
            self.assertEqual(len(entry_texts(host, entry)), texts_before)  # the text keeps the conditions
            service.nginx.start()
            wait_until(host, lambda: tooltips()[-1] == conditions, timeout=30, what="the conditions again")
            host.finish()
        self.assertTrue(first.fullmatch(tooltips()[0]))
        self.assertEqual(entry_texts(host, entry)[-1], shown)
        self.assertEqual(set(entry_texts(host, entry)[1:]), {shown})


class AnswersInChunks(unittest.TestCase):
    def test_a_script_behind_lighttpd_answers_in_chunks(self):
        with WeatherService(chunked=True) as service:
            service.initialize("62701", initialize_xml("Springfield", "IL", "SPR62701", "KSPI"))
            service.conditions("SPR62701", conditions_xml(**SUNNY))
            # The answers really come in many chunks.
            head, _, body = raw_answer(service, "/wxsvc/initialize.asp?zipcode=62701&partner=skyvane").partition(b"\r\n\r\n")
            self.assertIn(b"\r\nTransfer-Encoding: chunked", head)
            self.assertNotIn(b"Content-Length", head)
            self.assertGreater(body.count(b"\r\n30\r\n"), 2)
            host = weather_host(script="-")
            write_ini(host.settings_dir, ["62701"], service_host=service.host)
            with host:
                wait_until(host, lambda: location_entries(host), what="the location entry")
                spring = entry_id_of(host, "62701")
                shown = f"Springfield, IL [72{DEGREE}/75{DEGREE}]"
                wait_until(host, lambda: shown in [r.get("text") for r in entry_updates(host, spring, "listUpdateText")],
                           timeout=30, what="the conditions")
                host.finish()
            texts = [r["text"] for r in entry_updates(host, spring, "listUpdateText")]
            self.assertEqual(texts[0], "Springfield, IL")
            self.assertEqual(set(texts[1:]), {shown})
            requests = [r for r in service.requests() if "62701" in r]
            self.assertEqual(requests[1], "GET /wxsvc/initialize.asp?zipcode=62701&partner=skyvane HTTP/1.1")


if __name__ == "__main__":
    unittest.main()
