#!/usr/bin/env python3
"""Checks the drawn bitmaps of one plug-in against its resource script.

    check_bitmaps.py SCRIPT.rc DRAWN_DIR

Every bitmap the host loads must be in the script, be a 24-bit uncompressed
BMP of its size whose top-left pixel is its background colour, and differ in pixels from every
other bitmap of the plug-in: the development host names an icon by finding
the bitmap with the same pixels.
"""

import os
import re
import struct
import sys

MAGENTA = (255, 0, 255)
LIGHT_GREY = (192, 192, 192)
ICON = (16, MAGENTA)
PAGE = (48, LIGHT_GREY)

# Resource id -> (width and height, background colour).
EXPECTED = {
    "pop3.rc": {104: PAGE, 108: ICON, 109: ICON},
    "skyvane.rc": {101: ICON, 114: ICON, 115: ICON, 116: ICON, 117: ICON,
                   118: ICON, 119: ICON, 120: ICON, 121: ICON, 124: ICON,
                   126: ICON, 131: PAGE},
}


def defines(header_path):
    with open(header_path, encoding="ascii") as header:
        return dict(re.findall(r"^#define\s+(\w+)\s+(\d+)", header.read(), re.M))


def bitmap_lines(script_path):
    """(resource id, file name) of every BITMAP line of the script."""
    names = defines(os.path.join(os.path.dirname(script_path), "resource.h"))
    with open(script_path, encoding="ascii") as script:
        found = re.findall(r'^(\w+)\s+BITMAP\s+"([^"]+)"', script.read(), re.M)
    return [(int(names.get(name, name)), file_name) for name, file_name in found]


def read_bmp(path):
    """Returns (width, height, rows of (r, g, b) top first) or raises ValueError."""
    with open(path, "rb") as image:
        data = image.read()
    magic, file_size, _, _, offset = struct.unpack_from("<2sIHHI", data, 0)
    (header_size, width, height, planes, bits, compression,
     _, _, _, used_colours, _) = struct.unpack_from("<IiiHHIIiiII", data, 14)
    problems = []
    if magic != b"BM" or file_size != len(data):
        problems.append("not a whole BMP file")
    if header_size != 40 or planes != 1:
        problems.append("not a BITMAPINFOHEADER bitmap")
    if bits != 24 or compression != 0 or used_colours != 0:
        problems.append(f"{bits} bits per pixel, compression {compression}")
    stride = (width * 3 + 3) & ~3
    if height <= 0 or offset + stride * height != len(data):
        problems.append("pixel data does not fit a bottom-up 24-bit bitmap")
    if problems:
        raise ValueError("; ".join(problems))
    rows = []
    for y in range(height):
        start = offset + stride * (height - 1 - y)
        row = data[start:start + width * 3]
        rows.append([(row[x + 2], row[x + 1], row[x]) for x in range(0, width * 3, 3)])
    return width, height, rows


def check(script_path, drawn_dir):
    expected = EXPECTED[os.path.basename(script_path)]
    lines = bitmap_lines(script_path)
    errors = []
    ids = [resource_id for resource_id, _ in lines]
    if sorted(ids) != sorted(expected):
        errors.append(f"bitmap ids {sorted(ids)}, expected {sorted(expected)}")
    pixels_by_id = {}
    for resource_id, file_name in lines:
        if resource_id not in expected:
            continue
        size, background = expected[resource_id]
        try:
            width, height, rows = read_bmp(os.path.join(drawn_dir, file_name))
        except (OSError, ValueError, struct.error) as error:
            errors.append(f"{resource_id} ({file_name}): {error}")
            continue
        if (width, height) != (size, size):
            errors.append(f"{resource_id} ({file_name}): {width} by {height}, expected {size} by {size}")
            continue
        # A transparent load takes the background from the top-left pixel.
        if rows[0][0] != background:
            errors.append(f"{resource_id} ({file_name}): background {rows[0][0]}, expected {background}")
        if len({pixel for row in rows for pixel in row}) < 3:
            errors.append(f"{resource_id} ({file_name}): hardly a picture")
        for other_id, other_rows in pixels_by_id.items():
            if other_rows == rows:
                errors.append(f"{resource_id} has the same pixels as {other_id}")
        pixels_by_id[resource_id] = rows
    return errors


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    errors = check(*argv)
    for error in errors:
        print(f"check_bitmaps: {error}", file=sys.stderr)
    if not errors:
        print(f"check_bitmaps: {os.path.basename(argv[0])}: all bitmaps in order")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
