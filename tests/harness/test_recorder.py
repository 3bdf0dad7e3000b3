"""recorder.exe writes how it was started, one line per start, into the file
named by VELMORA_RECORDER_OUT."""

import unittest

from devhost import Recorder, to_unix, wine_run


class RecorderTest(unittest.TestCase):
    def test_each_start_appends_its_command_line_and_arguments(self):
        with Recorder() as recorder:
            for args in (["--compose", "two words"], ['quote"inside', "caf\u00e9"]):
                result = wine_run([recorder.exe, *args], env=recorder.env())
                self.assertEqual(result.returncode, 0, result.stderr)
            first, second = recorder.wait_for_launches(2, timeout=1)
            self.assertEqual(first["argv"][1:], ["--compose", "two words"])
            self.assertEqual(second["argv"][1:], ['quote"inside', "caf\u00e9"])
            self.assertEqual(to_unix(first["argv"][0]), recorder.exe)
            self.assertIn('"two words"', first["commandLine"])
            self.assertNotEqual(first["pid"], second["pid"])

    def test_without_its_variable_it_writes_nothing_and_says_so(self):
        with Recorder() as recorder:
            result = wine_run([recorder.exe, "x"])
            self.assertEqual(result.returncode, 2)
            self.assertIn(b"VELMORA_RECORDER_OUT", result.stderr)
            self.assertEqual(recorder.launches(), [])


if __name__ == "__main__":
    unittest.main()
