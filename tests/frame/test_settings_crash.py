"""Kills a program that saves its settings file in a loop, at random moments,
and checks after every kill that the file is one of the two contents the
program alternates, whole: never missing, empty, torn or mixed."""

import os
import random
import signal
import subprocess
import tempfile
import time
import unittest

SOURCE = os.environ["VELMORA_SOURCE"]
BUILD = os.environ["VELMORA_BUILD"]
WINE_RUN = os.path.join(SOURCE, "tools", "wine-run")
WINE_SESSION = os.path.join(SOURCE, "tools", "wine-session")
WRITER = os.path.join(BUILD, "tests", "frame", "settings_crash_writer.exe")

KILLS = 300
RECORDS = 300


def expected_content(variant):
    """The file the writer saves for one variant, as the format lays it out."""
    lines = ["[crash]", f"variant={variant}"]
    for n in range(RECORDS):
        interval = n if variant == "A" else -n
        lines += [f"[record {n}]", f"address={variant}-{n}@example.com", f"interval={interval}"]
    return "".join(line + "\r\n" for line in lines).encode("ascii")


def windows_path(folder):
    return "Z:" + folder.replace("/", "\\") + "\\"


class SettingsCrashTest(unittest.TestCase):
    def test_file_is_always_one_whole_content(self):
        subprocess.run([WINE_SESSION, "start"], check=True)
        contents = {expected_content("A"): "A", expected_content("B"): "B"}
        seed = int(os.environ.get("VELMORA_CRASH_SEED", time.time_ns() % 1_000_000))
        rng = random.Random(seed)
        seen = {"A": 0, "B": 0}
        interrupted = 0
        with tempfile.TemporaryDirectory(prefix="velmora-crash-") as folder:
            real = os.path.join(folder, "crash.ini")
            temp = os.path.join(folder, "crash-temp.ini")
            for kill in range(KILLS):
                before = self._file_identity(real)
                writer = subprocess.Popen([WINE_RUN, WRITER, windows_path(folder)],
                                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                # A kill before the new writer has saved once would only test
                # Wine's start-up, which takes longer on a busy machine: the
                # random moment is counted from its first finished save.
                self._wait_for_a_save(writer, real, before)
                time.sleep(rng.uniform(0.0, 0.15))
                writer.send_signal(signal.SIGKILL)
                writer.wait()
                if os.path.exists(temp):
                    interrupted += 1
                self.assertTrue(os.path.exists(real), f"kill {kill} (seed {seed}): the file is missing")
                with open(real, "rb") as f:
                    data = f.read()
                self.assertIn(data, contents,
                              f"kill {kill} (seed {seed}): the file is not one whole content "
                              f"({len(data)} bytes)")
                seen[contents[data]] += 1
        print(f"seed {seed}: {KILLS} kills, {interrupted} in the middle of a save, "
              f"file held A {seen['A']} and B {seen['B']} times")
        # Kills that never met a save in progress would prove nothing.
        self.assertGreater(interrupted, 0)
        self.assertGreater(seen["A"], 0)
        self.assertGreater(seen["B"], 0)

    @staticmethod
    def _file_identity(path):
        # Each save moves a new file over the old one (inode numbers may be
        # reused at once, the change time with them is not).
        try:
            status = os.stat(path)
            return (status.st_ino, status.st_ctime_ns)
        except FileNotFoundError:
            return None

    def _wait_for_a_save(self, writer, real, before):
        for _ in range(600):
            if self._file_identity(real) not in (None, before) or writer.poll() is not None:
                break
            time.sleep(0.01)
        self.assertIsNone(writer.poll(), "the writer ended before it was killed")
        self.assertNotIn(self._file_identity(real), (None, before), "the writer never saved")

if __name__ == "__main__":
    unittest.main()
