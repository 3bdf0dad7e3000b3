"""tools/wine-session as a second clone of the project uses it: a display of
its own beside this session's, a Wine server of its own, and a first program
after start whose output pipe ends when the program does."""

import os
import shutil
import subprocess
import tempfile
import unittest

from devhost import SOURCE

SESSION = os.path.join(SOURCE, "tools", "wine-session")


def display_answers(display):
    return subprocess.run(["xdpyinfo", "-display", display], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


class SecondClone:
    """The session tools in a folder of their own, as in another clone."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="velmora-clone-")
        os.makedirs(os.path.join(self.root, "tools"))
        for tool in ("wine-session", "wine-run"):
            shutil.copy2(os.path.join(SOURCE, "tools", tool), os.path.join(self.root, "tools", tool))
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("VELMORA_DISPLAY_NUMBER", "VELMORA_USE_DISPLAY", "VELMORA_WINEPREFIX", "DISPLAY")}

    def session(self, *args, timeout=120):
        return subprocess.run([os.path.join(self.root, "tools", "wine-session"), *args], env=self.env,
                              capture_output=True, text=True, timeout=timeout)

    def run_captured(self, *args, timeout=30):
        """A Wine program whose output is read through a pipe to its end."""
        return subprocess.run([os.path.join(self.root, "tools", "wine-run"), *args], env=self.env,
                              capture_output=True, timeout=timeout)

    def remove(self):
        self.session("stop")
        shutil.rmtree(self.root, ignore_errors=True)


class WineSessionTest(unittest.TestCase):
    def setUp(self):
        # This build's own session, which the tests run in.
        started = subprocess.run([SESSION, "start"], capture_output=True, text=True, timeout=120)
        self.assertEqual(started.returncode, 0, started.stderr)
        self.own_display = subprocess.run([SESSION, "display"], capture_output=True, text=True).stdout.strip()
        self.assertTrue(display_answers(self.own_display), self.own_display)
        self.clone = SecondClone()
        self.addCleanup(self.clone.remove)

    def test_a_second_clone_runs_beside_this_one_and_stops_only_its_own(self):
        started = self.clone.session("start")
        self.assertEqual(started.returncode, 0, started.stderr)
        display = self.clone.session("display").stdout.strip()
        self.assertRegex(display, r"^:\d+$")
        self.assertNotEqual(display, self.own_display)
        self.assertTrue(display_answers(display))
        self.assertEqual(self.clone.session("status").returncode, 0)

        self.assertEqual(self.clone.session("stop").returncode, 0)
        self.assertFalse(display_answers(display))
        self.assertNotEqual(self.clone.session("status").returncode, 0)
        self.assertTrue(display_answers(self.own_display))
        self.assertEqual(subprocess.run([SESSION, "status"]).returncode, 0)

    def test_the_first_program_after_start_ends_its_pipe_on_a_fresh_and_on_a_booted_prefix(self):
        for prefix in ("fresh", "booted"):
            with self.subTest(prefix=prefix):
                started = self.clone.session("start")
                self.assertEqual(started.returncode, 0, started.stderr)
                # Without the fix the background processes Wine starts here
                # would hold the pipe open until the time-out.
                result = self.clone.run_captured("cmd", "/c", "echo", "first")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(b"first", result.stdout)
                self.assertEqual(self.clone.session("stop").returncode, 0)

    def test_a_named_display_other_than_the_running_one_is_refused_in_words(self):
        self.assertEqual(self.clone.session("start").returncode, 0)
        running = self.clone.session("display").stdout.strip()
        other = str(int(running[1:]) + 1)
        self.clone.env["VELMORA_DISPLAY_NUMBER"] = other
        refused = self.clone.session("start")
        self.assertEqual(refused.returncode, 1)
        self.assertIn(f"runs on display {running}", refused.stderr)
        del self.clone.env["VELMORA_DISPLAY_NUMBER"]


if __name__ == "__main__":
    unittest.main()
