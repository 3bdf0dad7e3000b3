"""The development host's command line and script files as a new user meets
them: a wrong path is said in words with exit code 2 before anything runs,
and a script written in UTF-8 reaches the plug-ins in their code page."""

import os
import tempfile
import unittest

from devhost import DevHost, find_artifact, to_windows, wine_run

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
