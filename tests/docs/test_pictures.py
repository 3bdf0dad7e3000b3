"""The pictures in docs/ that the README shows, each against a fresh one
made from the program as it is: the demo's (tools/demo --pictures) and the
development host's at 96 and 144 DPI (tests/devhost/dpi_views.py). A
picture that no longer shows what the program draws fails here; tools/pictures
makes them all again. The comparison itself (tests/harness/pictures.py) is
shown to tell a changed letter from a font renderer's grey levels."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from devhost import SOURCE
from pictures import CHANNEL_STEP, picture_difference, read_picture, write_picture

sys.path.insert(0, os.path.join(SOURCE, "tests", "devhost"))
from dpi_views import take_pictures  # noqa: E402

DOCS = os.path.join(SOURCE, "docs")
DEMO = os.path.join(SOURCE, "tools", "demo-data", "demo.py")
DEMO_PICTURES = ["demo-overview.png", "demo-menu.png", "demo-tooltip.png"]
REMAKE = "tools/pictures remakes them"


class Comparison(unittest.TestCase):
    """On altered copies of a picture in docs/."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="velmora-pictures-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.original = os.path.join(DOCS, "demo-menu.png")
        self.width, self.height, self.pixels = read_picture(self.original)

    def altered(self, name, change):
        pixels = bytearray(self.pixels)
        change(pixels)
        path = os.path.join(self.work, name)
        write_picture(path, self.width, self.height, pixels)
        return path

    def test_a_changed_letter_is_a_stale_picture_and_grey_levels_are_not(self):
        def mark(pixels):
            # A glyph's worth of ink (6 by 8 pixels) where the list's
            # entries stand: one letter changed.
            for y in range(60, 68):
                for x in range(100, 106):
                    i = (y * self.width + x) * 3
                    pixels[i:i + 3] = bytes(255 - v for v in pixels[i:i + 3]) if pixels[i] > 128 else b"\xff\xff\xff"

        def lighter(pixels):
            # Every channel a few steps lighter, as another renderer's gamma.
            for i in range(len(pixels)):
                pixels[i] = min(255, pixels[i] + CHANNEL_STEP // 2)

        self.assertIsNone(picture_difference(self.original, self.original))
        self.assertIsNotNone(picture_difference(self.altered("letter.png", mark), self.original))
        self.assertIsNone(picture_difference(self.altered("lighter.png", lighter), self.original))
        narrower = os.path.join(self.work, "narrower.png")
        subprocess.run(["convert", self.original, "-crop", f"{self.width - 1}x{self.height}+0+0", "+repage",
                        narrower], check=True)
        self.assertIsNotNone(picture_difference(narrower, self.original))


class PicturesAreCurrent(unittest.TestCase):
    def setUp(self):
        self.fresh = tempfile.mkdtemp(prefix="velmora-fresh-")
        os.chmod(self.fresh, 0o755)
        self.addCleanup(shutil.rmtree, self.fresh, True)

    def assert_current(self, names):
        for name in names:
            with self.subTest(name):
                self.assertIsNone(picture_difference(os.path.join(self.fresh, name), os.path.join(DOCS, name)),
                                  f"docs/{name} is not what the program shows now ({REMAKE})")

    def test_the_demo_pictures(self):
        run = subprocess.run([sys.executable, DEMO, "--pictures", self.fresh, "--out", os.path.join(self.fresh, "out")],
                             stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=240)
        self.assertEqual(run.returncode, 0, run.stdout[-3000:] + run.stderr[-3000:])
        self.assert_current(DEMO_PICTURES)

    def test_the_development_hosts_pictures_at_both_dpis(self):
        names = [os.path.basename(path) for path in take_pictures(self.fresh)]
        self.assertEqual(sorted(names), sorted(f"devhost-{what}-{dpi}.png" for what in ("main", "alert", "preferences")
                                               for dpi in (96, 144)))
        self.assert_current(names)


if __name__ == "__main__":
    unittest.main()
