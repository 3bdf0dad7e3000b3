"""Pictures compared as a person compares them: the same size, and no more
than a few pixels that look different.

A picture in docs/ and a fresh one made on the same set-up (Debian's Wine
8, fonts-wine, a 24-bit Xvfb) are normally identical to the pixel. What
may still differ is how fonts are rendered: grey edge pixels a few steps
lighter or darker (another FreeType or gamma), a stray pixel or two. So:

- a pixel differs only when one of its channels differs by more than
  CHANNEL_STEP (64 of 255): anti-aliasing steps and gamma shifts stay under
  it, while text on its background differs by far more (black on white by
  255, the link's blue on the tooltip colour by over 200);
- a picture may hold at most max(FEW_PIXELS, SHARE of its pixels) such
  pixels (8, and 0.01 %: 35 pixels of the 640 by 550 overview), fewer than
  the 40 to 60 pixels of ink one changed letter or digit at 8 points moves.

Anything more is a picture that no longer shows what the program draws."""

import subprocess

CHANNEL_STEP = 64
FEW_PIXELS = 8
SHARE = 0.0001

__all__ = ["read_picture", "write_picture", "picture_difference", "CHANNEL_STEP", "FEW_PIXELS", "SHARE"]


def read_picture(path):
    """(width, height, RGB bytes) of a picture in any format ImageMagick reads."""
    ppm = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], capture_output=True, check=True).stdout
    magic, width, height, maximum, data = ppm.split(maxsplit=4)
    if magic != b"P6" or maximum != b"255":
        raise ValueError(f"{path}: not an 8-bit picture")
    return int(width), int(height), data[:int(width) * int(height) * 3]


def write_picture(path, width, height, data):
    """Writes RGB bytes as the picture `path` (its suffix names the format)."""
    ppm = b"P6 %d %d 255\n" % (width, height) + bytes(data)
    subprocess.run(["convert", "ppm:-", path], input=ppm, check=True)


def picture_difference(fresh, kept):
    """None when the two pictures look the same, else why not."""
    w1, h1, a = read_picture(fresh)
    w2, h2, b = read_picture(kept)
    if (w1, h1) != (w2, h2):
        return f"{w1}x{h1} where {kept} is {w2}x{h2}"
    differing = 0
    first = None
    for i in range(0, len(a), 3):
        if (abs(a[i] - b[i]) > CHANNEL_STEP or abs(a[i + 1] - b[i + 1]) > CHANNEL_STEP
                or abs(a[i + 2] - b[i + 2]) > CHANNEL_STEP):
            differing += 1
            if first is None:
                first = (i // 3 % w1, i // 3 // w1)
    allowed = max(FEW_PIXELS, int(SHARE * w1 * h1))
    if differing > allowed:
        return f"{differing} pixels differ (at most {allowed} may), the first at {first}"
    return None
