"""Both plug-ins driven through their whole lifecycle by the development
host inside Wine: identity, tables, names in any case, the preferences page
in every case of "prefsShow" and "prefsAction", repeated starts and
"finalUnload" before and after "unload"."""

import os
import unittest

from devhost import DevHost, to_windows

PLUGINS = {
    "pop3.dll": dict(
        guid="7B3E90C4-5A2F-4d8b-9E61-2F0A4C7D13B5", name="POP-3 Plugin", company="Ondravex", version="1.0",
        description="This plugin implements POP-3 mail checking.", tag="PLUG-IN: POP3", client=1000,
        page="POP-3", page_description="POP-3 Mail Checker.", bitmap=104, settings="pop3.ini",
        registers=["Mail: New Mail"]),
    "skyvane.dll": dict(
        guid="A9D4E27F-3C81-4b5e-A0F2-6E19B8C3D045", name="Skyvane(TM) Plugin", company="Ondravex", version="1.0",
        description="This plugin implements weather checking/alerts.", tag="PLUG-IN: SKYVANE", client=1002,
        page="Weather", page_description="Weather forecasts, powered by ", bitmap=131, settings="skyvane.ini",
        registers=[]),
}


def host_events(records, plugin):
    """Each host event sent to the plug-in, in order: (the line written when
    it was sent, the line written when it returned, the plug-in's lines in
    between)."""
    events, current = [], None
    for record in records:
        if record.get("plugin") != plugin:
            continue
        if record.get("what") == "plugin_main":
            if "result" not in record:
                current = (record, [])
            elif current is not None:
                events.append((current[0], record, current[1]))
                current = None
        elif current is not None:
            current[1].append(record)
    return events


def last_event(host, plugin, name):
    matching = [e for e in host_events(host.records(), plugin) if e[0]["event"] == name]
    return matching[-1]


class Lifecycle(unittest.TestCase):
    def test_load_writes_the_identity_and_the_tables_are_taken(self):
        with DevHost(list(PLUGINS), script=[]) as host:
            self.assertEqual(host.finish(), 0, host.describe())
            records = host.records()
        for plugin, expected in PLUGINS.items():
            with self.subTest(plugin):
                version, = [r for r in records if r["what"] == "plugin_version" and r.get("plugin") == plugin]
                self.assertEqual(version["result"], 1)
                self.assertIn(expected["bitmap"], version["bitmaps"])
                events = host_events(records, plugin)
                self.assertEqual([sent["event"] for sent, _, _ in events],
                                 ["load", "pluginFunctions", "pluginFunctions", "pluginFunctions", "unload"])
                sent, returned, during = events[0]
                self.assertEqual(sent["configDirectory"], to_windows(host.settings_dir) + "\\")
                self.assertEqual({k: returned[k] for k in ("guid", "name", "company", "version", "description")},
                                 {k: expected[k] for k in ("guid", "name", "company", "version", "description")})
                self.assertEqual(during, [])
                tables = {sent["tableName"]: during for sent, _, during in events[1:4]}
                self.assertEqual(list(tables), ["proxy", "events", "xml"])
                self.assertEqual([(r["what"], r["tag"], r["clientId"]) for r in tables["proxy"]],
                                 [("registerProxyClient", expected["tag"], expected["client"])])
                self.assertEqual([(r["what"], r["name"]) for r in tables["events"]],
                                 [("registerEvent", name) for name in expected["registers"]])
                self.assertEqual(tables["xml"], [])
                # Without "start" there is no page and nothing in the list.
                self.assertFalse([r for r in records if r.get("plugin") == plugin
                                  and r["what"] in ("prefsInitialize", "listAddEntry")])

    def test_event_and_table_names_in_any_case(self):
        script = ["table PROXY", "table Events", "table bogus", "event START", "event Bogus", "event sToP",
                  "event UNLOAD"]
        with DevHost(list(PLUGINS), script=script) as host:
            self.assertEqual(host.finish(), 0, host.describe())
            records = host.records()
        for plugin, expected in PLUGINS.items():
            with self.subTest(plugin):
                events = host_events(records, plugin)[4:]  # after load and the first tables
                names = [sent.get("tableName") or sent["event"] for sent, _, _ in events]
                # The host adds no "stop" or "unload" of its own at the end.
                self.assertEqual(names, ["PROXY", "Events", "bogus", "START", "Bogus", "sToP", "UNLOAD"])
                during = {name: [r["what"] for r in lines] for name, (_, _, lines) in zip(names, events)}
                self.assertEqual(during["PROXY"], ["registerProxyClient"])
                self.assertEqual(during["Events"], ["registerEvent"] * len(expected["registers"]))
                self.assertEqual(during["bogus"], [])
                self.assertEqual(during["START"][0], "prefsInitialize")
                self.assertEqual(during["Bogus"], [])
                self.assertIn("listGetSectionCount", during["sToP"])
                self.assertTrue(all(returned["result"] == 0 for _, returned, _ in events))

    def test_without_the_proxy_table_its_slots_are_null(self):
        with DevHost(["pop3.dll"], script=["table proxy"], args=["--no-proxy-table"]) as host:
            self.assertEqual(host.finish(), 0, host.describe())
        tables = [(sent["tableName"], sent["known"]) for sent, _, _ in host_events(host.records(), "pop3.dll")
                  if sent["event"] == "pluginFunctions"]
        self.assertEqual(tables, [("events", True), ("xml", True), ("proxy", False)])
        self.assertEqual(host.calls("registerProxyClient"), [])

    def test_the_page_in_every_case_of_prefs_show(self):
        for plugin, expected in PLUGINS.items():
            with self.subTest(plugin), DevHost([plugin], script="-") as host:
                page = expected["page"]
                other = "Weather" if page == "POP-3" else "POP-3"
                host.run("event start")
                cases = [
                    # (action, whether the record is filled in, the page afterwards, whether it is created now)
                    (f"prefs-hide {page}", True, "none", False),
                    (f"prefs-show {page} 7", True, "none", False),
                    (f"prefs-show {page.lower()}", False, "none", False),
                    (f"prefs-show {other}", False, "none", False),
                    (f"prefs-show {page}", True, "shown", True),
                    (f"prefs-hide {page}", True, "hidden", False),
                    (f"prefs-show {page}", True, "shown", False),
                ]
                window = None
                for line, filled, state, created in cases:
                    host.run(line)
                    sent, returned, during = last_event(host, plugin, "prefsShow")
                    where = f"{line}\n{host.describe()}"
                    self.assertEqual(returned["recordChanged"], filled, where)
                    if filled:
                        self.assertEqual(returned["title"], page)
                        self.assertTrue(returned["description"].startswith(expected["page_description"]))
                        self.assertEqual(returned["bitmap"], expected["bitmap"])
                    else:
                        self.assertEqual((returned["title"], returned["description"], returned["bitmapHandle"]),
                                         ("", "", False))
                    self.assertEqual(any(r["what"] == "dialogAdd" for r in during), created, where)
                    shown = returned["page"]
                    if state == "none":
                        self.assertFalse(shown["exists"], where)
                        continue
                    window = window or shown["window"]
                    self.assertEqual(shown["window"], window, where)  # one page, created once
                    self.assertEqual((shown["exists"], shown["visible"]), (True, state == "shown"), where)
                    self.assertEqual((shown["x"], shown["y"]), (sent["x"], sent["y"]), where)
                host.run(f"window page:{page}")
                placed = host.calls("window")[-1]
                self.assertTrue(placed["inPreferences"] and placed["registered"], placed)
                self.assertGreater(placed["width"], 0)
                self.assertEqual(host.finish(), 0, host.describe())

    def test_prefs_action_in_every_case(self):
        cases = [
            # (page shown first, action, the page afterwards, settings saved)
            (False, 0, "none", False),
            (False, 1, "none", True),
            (False, 2, "none", True),
            (True, 1, "kept", True),
            (True, 9, "kept", False),
            (True, 2, "destroyed", True),
            (True, 0, "destroyed", False),
        ]
        for plugin, expected in PLUGINS.items():
            with self.subTest(plugin), DevHost([plugin], script="-") as host:
                settings = host.settings_file(expected["settings"])
                page = expected["page"]
                host.run("event start")
                for shown_first, action, state, saved in cases:
                    if shown_first:
                        host.run(f"prefs-show {page}")
                    if os.path.exists(settings):
                        os.remove(settings)
                    host.run(f"prefs-action {action}")
                    _, returned, during = last_event(host, plugin, "prefsAction")
                    where = f"{shown_first} {action}\n{host.describe()}"
                    self.assertEqual(os.path.exists(settings), saved, where)
                    self.assertEqual(any(r["what"] == "dialogRemove" for r in during), state == "destroyed", where)
                    self.assertEqual(returned["page"]["exists"], state == "kept", where)
                    if state == "kept":
                        self.assertTrue(returned["page"]["visible"], where)
                self.assertEqual(host.finish(), 0, host.describe())

    def test_start_again_stop_then_start_and_final_unload(self):
        for plugin, expected in PLUGINS.items():
            with self.subTest(plugin), DevHost([plugin], script="-") as host:
                settings = host.settings_file(expected["settings"])
                steps = [
                    # (action, whether the settings file is there afterwards)
                    ("event start", False),
                    ("event start", False),   # reads the settings and sets the list up again
                    ("event stop", True),     # saves
                    ("event start", True),
                    ("event finalUnload", False),
                    ("event stop", True),
                    ("event unload", True),
                    ("event finalUnload", True),  # the settings folder is forgotten by now
                ]
                for line, there in steps:
                    host.run(line)
                    self.assertEqual(os.path.exists(settings), there, f"after {line}\n{host.describe()}")
                self.assertEqual(host.finish(), 0, host.describe())
                events = host_events(host.records(), plugin)
                starts = [during for sent, _, during in events if sent["event"] == "start"]
                self.assertEqual(len(starts), 3)
                self.assertTrue(all(lines and lines[0]["what"] == "prefsInitialize" for lines in starts))
                # The host sent nothing of its own after the script's "unload".
                self.assertEqual([sent["event"] for sent, _, _ in events][-2:], ["unload", "finalUnload"])

    def test_reload_frees_the_dll_with_its_dialogs_and_it_runs_again(self):
        """A dialog still open at "unload" would outlive the freed code: the
        plug-in closes it, and the DLL really leaves the process."""
        opened = {"pop3.dll": ("POP-3", 1001, "POP3 Account Details"),
                  "skyvane.dll": ("Weather", 1003, "Add a zipcode...")}
        with DevHost(list(PLUGINS), script="-") as host:
            host.run("event start")
            for page, add, _ in opened.values():
                host.run(f"prefs-show {page}")
                host.run(f"click page:{page} {add}")
            host.run("reload")
            host.run("event start")
            host.run("prefs-show POP-3")
            self.assertEqual(host.finish(), 0, host.describe())
            records = host.records()
        freed = {r["plugin"]: (r["freed"], r["entriesDropped"]) for r in host.calls("pluginFreed")}
        self.assertEqual(freed, {plugin: (True, 0) for plugin in PLUGINS})
        for plugin, (page, _, caption) in opened.items():
            with self.subTest(plugin):
                events = host_events(records, plugin)
                names = [sent["event"] for sent, _, _ in events]
                unload = names.index("unload")
                self.assertEqual(names[unload - 1:unload + 6],
                                 ["stop", "unload", "load", "pluginFunctions", "pluginFunctions", "pluginFunctions",
                                  "start"])
                removed = [r["caption"] for r in events[unload][2] if r["what"] == "dialogRemove"]
                self.assertEqual(removed, [caption, ""])  # the dialog, then the page
                versions = [r for r in records if r["what"] == "plugin_version" and r.get("plugin") == plugin]
                self.assertEqual(len(versions), 2)
                self.assertEqual(events[unload + 5][2][0]["what"], "prefsInitialize")
        self.assertTrue(last_event(host, "pop3.dll", "prefsShow")[1]["page"]["visible"])

    def test_reload_keeps_a_dll_that_left_a_thread_or_a_window(self):
        """Freeing code that a thread still runs or a window still calls
        would crash the host later: the reload refuses instead."""
        cases = [
            # (events before the reload, the script error, or None when it frees the DLL)
            (["leaveThread"], "leftover.dll still runs thread"),
            (["leaveWindow"], 'leftover.dll left the window "Left over" (VelmoraLeftover)'),
            (["leaveThread", "leaveWindow", "cleanUp"], None),
        ]
        for events, error in cases:
            with self.subTest(events), DevHost(["leftover.dll"], script=[f"event {e}" for e in events] + ["reload"]) as host:
                self.assertEqual(host.finish(), 3 if error else 0, host.describe())
                errors = [r["error"] for r in host.calls("scriptError")]
                freed = [r["freed"] for r in host.calls("pluginFreed")]
                if error:
                    self.assertEqual(len(errors), 1)
                    self.assertTrue(errors[0].startswith(error), errors)
                    self.assertEqual(freed, [])
                else:
                    self.assertEqual((errors, freed), ([], [True]))

    def test_a_password_typed_into_a_dialog_stays_out_of_the_transcript(self):
        password = "Pf-3g!hL x"
        with DevHost(["pop3.dll"], script="-") as host:
            for line in ("event start", "prefs-show POP-3", "click page:POP-3 1001",
                         f'set-text dialog:"POP3 Account Details" 1003 "{password}"',
                         f'set-text dialog:"POP3 Account Details" 1004 "{password}"',
                         'click dialog:"POP3 Account Details" 2'):
                host.run(line)
            self.assertEqual(host.finish(), 0, host.describe())
        typed = [r["line"] for r in host.calls("script") if r["line"].startswith("set-text")]
        self.assertEqual(typed, ['set-text dialog:"POP3 Account Details" 1003 (password left out)',
                                 f'set-text dialog:"POP3 Account Details" 1004 "{password}"'])


if __name__ == "__main__":
    unittest.main()
