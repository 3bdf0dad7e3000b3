"""The development host's command line and script files as a new user meets
them: a wrong path is said in words with exit code 2 before anything runs,
paths in any script Windows allows work, system DLLs come only from the
system folder, and a script written in UTF-8 reaches the plug-ins in their
code page."""

import os
import shutil
import sys
import tempfile
import unittest

from devhost import SOURCE, DevHost, find_artifact, to_windows, wine_run
from peers import free_loopback_address
from scripted import ScriptedServer

sys.path.insert(0, os.path.join(SOURCE, "tests", "skyvane"))
from weather_fixtures import initialize_xml  # noqa: E402

ACCOUNT_DIALOG = 'dialog:"POP3 Account Details"'


class CommandLineErrors(unittest.TestCase):
    def test_a_missing_or_wrong_path_ends_the_host_with_code_2_and_says_what_is_wrong(self):
        work = tempfile.mkdtemp(prefix="velmora-command-line-")
        settings = os.path.join(work, "settings")
        os.makedirs(settings)
        a_file = os.path.join(work, "notes.txt")
        with open(a_file, "w") as f:
            f.write("not a DLL\n")
        pop3 = find_artifact("pop3.dll")
        missing_folder = os.path.join(work, "no-such-folder")
        missing_dll = os.path.join(work, "no-such.dll")
        cases = [
            # (what, plug-in, settings folder, words the message must hold)
            ("settings folder missing", pop3, missing_folder,
             f"the settings folder {to_windows(missing_folder)}\\ does not exist"),
            ("settings folder is a file", pop3, a_file, f"the settings folder {to_windows(a_file)}\\ is a file, not a folder"),
            ("plug-in missing", missing_dll, settings, f"the plug-in {to_windows(missing_dll)} does not exist"),
            ("plug-in is a folder", work, settings, f"the plug-in {to_windows(work)} is a folder, not a DLL"),
            ("plug-in is no DLL", a_file, settings, f"cannot load the plug-in {to_windows(a_file)}: it is not a Windows DLL"),
        ]
        for what, plugin, folder, words in cases:
            with self.subTest(what):
                transcript = os.path.join(work, "transcript.jsonl")
                result = wine_run([find_artifact("velmora-devhost.exe"), "--plugin", to_windows(plugin),
                                   "--settings-dir", to_windows(folder), "--transcript", to_windows(transcript),
                                   "--seconds", "5", "--no-window", "--test-mode"])
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(words, result.stderr.decode("cp1252"))
                self.assertFalse(os.path.exists(missing_folder), "the host made the missing folder")
                self.assertEqual(os.listdir(settings), [], "the plug-in ran")


def weather_service(session):
    """Names the place of any zipcode, as the weather service does."""
    while session.recv_line(timeout=15):
        pass
    body = initialize_xml("Springfield", "IL", "K62701", "OBS").encode()
    session.send(b"HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: %d\r\n\r\n" % len(body) + body)


class PathsBeyondWindows1252(unittest.TestCase):
    def test_a_host_and_plugins_in_a_greek_and_chinese_folder_and_xmllite_from_the_system_folder(self):
        work = tempfile.mkdtemp(prefix="velmora-paths-")
        folder = os.path.join(work, "\u03a0\u03c1\u03cc\u03c3\u03b8\u03b5\u03c4\u03b1 \u63d2\u4ef6")
        settings = os.path.join(work, "\u03a1\u03c5\u03b8\u03bc\u03af\u03c3\u03b5\u03b9\u03c2 \u8a2d\u5b9a")
        os.makedirs(folder)
        os.makedirs(settings)
        exe = shutil.copy(find_artifact("velmora-devhost.exe"), folder)
        plugins = [shutil.copy(find_artifact(name), folder) for name in ("pop3.dll", "skyvane.dll")]
        # A DLL named as the system's XML reader beside the host, which a
        # load by bare name would take first with native DLLs preferred.
        shutil.copy(find_artifact("leftover.dll"), os.path.join(folder, "xmllite.dll"))
        address = free_loopback_address()
        with open(os.path.join(settings, "skyvane.ini"), "w") as f:
            f.write(f"[skyvane]\nservice_host={address}\n[location 0]\nzipcode=62701\n")
        script = ["event start", "wait-for '\"what\":\"xmlParse\"' 40000",
                  "wait-for '\"what\":\"listUpdateText\".*Springfield' 40000"]
        try:
            with ScriptedServer(weather_service, address=address, port=80):
                host = DevHost(plugins, settings_dir=settings, script=script, env={"WINEDLLOVERRIDES": "xmllite=n,b"})
                host.exe = exe
                with host:
                    self.assertEqual(host.wait(timeout=90), 0, host.describe())
            self.assertEqual(host.calls("hostStart")[0]["plugins"], [to_windows(p) for p in plugins])
            self.assertEqual(host.calls("hostStart")[0]["settingsDir"], to_windows(settings) + "\\")
            self.assertEqual([r["path"] for r in host.calls("plugin_version")], [to_windows(p) for p in plugins])
            self.assertEqual(host.calls("xmlParse")[0]["result"], "ok", host.calls("xmlParse"))
            # The plug-ins read their folder in Windows-1252: its short form.
            folders = {r["configDirectory"] for r in host.calls("plugin_main") if r.get("event") == "load"
                       and "configDirectory" in r}
            self.assertEqual(len(folders), 1, folders)
            given = folders.pop()
            self.assertTrue(given.isascii() and given.endswith("\\"), given)
            # And write their settings into it.
            self.assertTrue(os.path.exists(os.path.join(settings, "pop3.ini")), os.listdir(settings))
        finally:
            shutil.rmtree(work, ignore_errors=True)


class Utf8Script(unittest.TestCase):
    def test_a_utf8_script_types_finds_and_waits_for_texts_beyond_ascii(self):
        alias, new_name = "Caf\u00e9 72\u00b0", "Z\u00fcrich \u20ac"
        fields = {1002: "ann@work.test", 1009: alias, 1010: "ann", 1003: "secret", 1004: "127.0.0.1", 1005: 1, 1007: 60}
        script = ["event start", "prefs-show POP-3", "click page:POP-3 1001"]
        script += [f'set-text {ACCOUNT_DIALOG} {control} "{text}"' for control, text in fields.items()]
        script += [f"click {ACCOUNT_DIALOG} 1", "prefs-ok",
                   f"wait-for '\"what\":\"listAddEntry\".*\"name\":\"{alias}\"'",
                   f'rename "{alias}" "{new_name}"',
                   f"wait-for '\"newName\":\"{new_name}\"'"]
        with DevHost(["pop3.dll"], script=script) as host:
            self.assertEqual(host.wait(timeout=40), 0, host.describe())
            added = [r for r in host.calls("listAddEntry") if r.get("isSection") == 0]
            self.assertEqual([r["name"] for r in added], [alias])
            renamed, = host.calls("list_changeName")
            self.assertEqual(renamed["newName"], new_name)
            lines = [r["line"] for r in host.records() if r["what"] == "script"]
            self.assertIn(f'rename "{alias}" "{new_name}"', lines)


if __name__ == "__main__":
    unittest.main()
