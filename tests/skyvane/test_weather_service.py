"""skyvane.dll in the development host against nginx as the weather service:
entries go from the zipcode to the city to the conditions, with the right
icons and tooltips, refreshed every 5 seconds."""

import socket
import time
import unittest

from weather_fixtures import (DEGREE, FEEDBACK, SUNNY, WeatherService, conditions_xml, entry_id_of,
                              entry_updates, initialize_xml, location_entries, ours, weather_host, write_ini)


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


def raw_answer(service, path):
    """The service's answer to `path` as the bytes on the wire."""
    with socket.create_connection((service.host, 80), timeout=10) as s:
        s.sendall(f"GET {path} HTTP/1.1\r\nHost: {service.host}\r\nConnection: close\r\n\r\n".encode())
        data = b""
        while chunk := s.recv(65536):
            data += chunk
    return data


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
