"""The menu protocol and its ownership rules, and the message-box watcher,
with the weather plug-in loaded by the development host inside Wine. No
weather service listens: the location's entry comes all the same."""

import unittest

from devhost import DevHost, Recorder
from settings_files import write_skyvane_ini

PLUGIN = "skyvane.dll"
ZIPCODE = "02134"
PROXY_HOST = "nohost.invalid"  # never resolves


def weather_host(**kwargs):
    host = DevHost([PLUGIN], script="-", **kwargs)
    write_skyvane_ini(host.settings_dir, [ZIPCODE], expanded=1, service_host="127.0.0.1")
    return host


def location_entry(host):
    return host.wait_for(lambda r: r["what"] == "listAddEntry" and r.get("isGroup") == 0 and r.get("data") == ZIPCODE,
                         anywhere=True)


class MenuProtocol(unittest.TestCase):
    def test_each_open_builds_a_list_released_by_its_own_finish(self):
        with Recorder() as recorder:
            recorder.set_as_browser()
            with weather_host(recorder=recorder) as host:
                host.run("event start")
                entry = location_entry(host)
                self.assertTrue(entry["menu"] and entry["menuType"] == 4 and entry["menuData"], entry)
                for _ in range(2):
                    host.run(f"menu-open #{entry['result']}")
                opened = host.calls("menu-open")
                finished = host.calls("menu-open-finish")
                self.assertEqual(len(opened), 2, host.describe())
                self.assertEqual([f["first"] for f in finished], [o["first"] for o in opened])
                items = opened[0]["items"]
                self.assertEqual(items, opened[1]["items"])
                named = [item for item in items if item["type"] == 0]
                self.assertTrue(named and all(item["name"] == "weather-home" for item in named), items)
                # Each finish is followed by the items' MenuData coming back.
                released = [r for r in host.calls("menu-destroy") if r["reason"] == "menu item released"]
                self.assertEqual(len(released), 2 * len(named))
                self.assertTrue(all(r["menuData"] for r in released))

                label = named[0]["label"]
                host.run(f'menu #{entry["result"]} "{label}"')
                selected, = host.calls("menu-select")
                self.assertEqual((selected["label"], selected["name"], selected["key"]), (label, "weather-home", ZIPCODE))
                self.assertGreaterEqual(selected["itemId"], 4000)
                recorder.wait_for_launches(1)

                # Removing the entry hands the template's MenuData back, once.
                host.run("event stop")
                removed = [r for r in host.calls("menu-destroy") if r["reason"] == "entry removed"]
                self.assertEqual([(r["entryId"], r["menuData"]) for r in removed],
                                 [(entry["result"], entry["menuData"])])
                self.assertEqual(host.finish(), 0, host.describe())
                self.assertFalse([r for r in host.calls("menu-destroy") if r["reason"] == "plug-in unloaded"])

    def test_unknown_items_and_entries_are_script_errors(self):
        for line in ('menu 02134 "No such item"', "menu-open Nowhere", 'menu Weather "Anything"'):
            with self.subTest(line), weather_host() as host:
                host.run("event start")
                location_entry(host)
                host.send(line)
                self.assertEqual(host.finish(), 3, host.describe())
                error, = host.calls("scriptError")
                self.assertEqual(error["line"], line)
                # The script's end still stops and unloads the plug-in.
                self.assertIn("unload", [r.get("event") for r in host.calls("plugin_main")])


class MessageBoxes(unittest.TestCase):
    def test_boxes_of_both_threads_are_recorded_once_and_answered(self):
        host = weather_host(proxy=f"http://{PROXY_HOST}:8080")
        with host:
            host.run("event start")
            worker_box = host.wait_for(r'"what":"messageBox"', timeout=15)
            self.assertEqual((worker_box["thread"], worker_box.get("plugin"), worker_box["caption"], worker_box["owner"]),
                             ("worker", PLUGIN, "Info", None))
            self.assertIn(PROXY_HOST, worker_box["text"])
            # The zipcode dialog's refusal comes on the host thread.
            host.run("prefs-show Weather")
            host.run("click page:Weather 1003")
            host.run('click "dialog:Add a zipcode..." 1')
            host_box = host.wait_for(lambda r: r["what"] == "messageBox" and r["thread"] == "host", anywhere=True)
            self.assertEqual((host_box.get("plugin"), host_box["caption"]), (PLUGIN, "Error"))
            host.run('click "dialog:Add a zipcode..." 2')
            self.assertEqual(host.finish(), 0, host.describe())
        boxes = host.message_boxes()
        windows = [box["window"] for box in boxes]
        self.assertEqual(len(windows), len(set(windows)), boxes)

    def test_a_worker_box_holds_nothing_and_comes_once(self):
        # The unresolvable proxy is asked for at every refresh; its box stays
        # open (no test mode answers it) while the entry goes on telling why.
        with weather_host(test_mode=False, proxy=f"http://{PROXY_HOST}:8080") as host:
            host.run("event start")
            box = host.wait_for(r'"what":"messageBox"', timeout=15)
            told = lambda r: (r["what"].startswith("listUpdate") and "the proxy could not be reached" in
                              (r.get("tooltip") or ""))
            host.wait_for(told, anywhere=True, timeout=30)
            # Two more refreshes meet the same failure and bring no box.
            host.run("wait 11000")
            later = [r for r in host.calls("getProxySettings") if r["t"] > box["t"]]
            self.assertGreaterEqual(len(later), 2, host.describe())
            self.assertEqual([box["caption"] for box in host.message_boxes()], ["Info"])
            host.run("click msgbox 1")
            self.assertEqual(host.finish(), 0, host.describe())

    def test_without_test_mode_a_box_waits_for_the_script(self):
        with weather_host(test_mode=False) as host:
            host.run("event start")
            host.run("prefs-show Weather")
            host.run("click page:Weather 1003")
            host.run('click "dialog:Add a zipcode..." 1')
            box = host.wait_for(r'"what":"messageBox"')
            host.run("wait 300")
            self.assertEqual(len(host.message_boxes()), 1)
            host.run("window msgbox")
            self.assertTrue(host.calls("window")[-1]["visible"])
            host.run("click msgbox 1")
            host.run('click "dialog:Add a zipcode..." 2')
            host.run(f"window window:{box['caption']}")
            self.assertEqual(host.finish(), 0, host.describe())
        # The box was answered by the script and the dialog closed after it.
        self.assertEqual(host.calls("window")[-1]["exists"], False)
        self.assertTrue(host.calls("dialogRemove"))


if __name__ == "__main__":
    unittest.main()
