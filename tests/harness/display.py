"""The session's virtual display as a person sees it: its own pixels (not a
program's drawing of its windows), photographed with ImageMagick's import."""

import os
import subprocess

from devhost import SOURCE

__all__ = ["session_display", "display_pixels", "photograph"]

SESSION = os.path.join(SOURCE, "tools", "wine-session")


def session_display():
    return subprocess.run([SESSION, "display"], capture_output=True, text=True, check=True).stdout.strip()


def _import(geometry, target):
    env = dict(os.environ, DISPLAY=session_display())
    # import writes 16 bits a channel unless told otherwise.
    return subprocess.run(["import", "-window", "root", "-crop", geometry, "+repage", "-depth", "8", target],
                          env=env, capture_output=True, check=True).stdout


def display_pixels(x, y, width, height):
    """The display's pixels of a rectangle: rows of (r, g, b)."""
    ppm = _import(f"{width}x{height}+{x}+{y}", "ppm:-")
    # P6: magic, width, height, maximum (255), one blank, then the bytes.
    fields, at = [], 0
    while len(fields) < 4:
        while ppm[at:at + 1].isspace():
            at += 1
        end = at
        while not ppm[end:end + 1].isspace():
            end += 1
        fields.append(ppm[at:end])
        at = end
    data = ppm[at + 1:]
    w, h = int(fields[1]), int(fields[2])
    return [[tuple(data[(r * w + c) * 3:(r * w + c) * 3 + 3]) for c in range(w)] for r in range(h)]


def photograph(path, x, y, width, height):
    """Saves a rectangle of the display as the picture `path` (its suffix
    names the format)."""
    _import(f"{width}x{height}+{x}+{y}", path)
