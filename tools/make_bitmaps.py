#!/usr/bin/env python3
"""Turns the plug-ins' text pixel maps into 24-bit BMP files for windres.

    make_bitmaps.py --out DIR MAP.txt [MAP.txt ...]

Each MAP.txt becomes DIR/MAP.bmp. A pixel map is plain text:

    # comment lines start with a hash
    M = 255 0 255 magenta  legend: one character, '=', red green blue and
                           an optional colour name
    rows-from: other.txt   optional: take the pixel rows of another map
                           (in the same folder) and only recolour them
    MMMMKKKKMMMM           pixel rows: one character per pixel, top row first

Every row must be as wide as the first, and every character in a row must
be in the legend. Nothing but the standard library is used.
"""

import argparse
import os
import re
import struct
import sys

LEGEND_LINE = re.compile(r"^(\S)\s*=\s*(\d+)\s+(\d+)\s+(\d+)(?:\s+.*)?$")
ROWS_FROM_LINE = re.compile(r"^rows-from:\s*(\S+)\s*$")


class MapError(Exception):
    pass


def read_map(path):
    """Returns (legend, rows) of a pixel map; rows may come from another map."""
    legend = {}
    rows = []
    rows_from = None
    with open(path, encoding="ascii") as source:
        for number, raw in enumerate(source, 1):
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            legend_match = LEGEND_LINE.match(line)
            rows_from_match = ROWS_FROM_LINE.match(line)
            if legend_match:
                key, *rgb = legend_match.groups()
                channels = tuple(int(value) for value in rgb)
                if any(value > 255 for value in channels):
                    raise MapError(f"{path}:{number}: colour value above 255")
                legend[key] = channels
            elif rows_from_match:
                rows_from = os.path.join(os.path.dirname(path), rows_from_match.group(1))
            else:
                rows.append(line)
    if rows_from is not None:
        if rows:
            raise MapError(f"{path}: has pixel rows and rows-from at once")
        _, rows = read_map(rows_from)
    return legend, rows


def pixels_of(path):
    """Returns the map's pixels as a list of rows of (r, g, b), top row first."""
    legend, rows = read_map(path)
    if not rows:
        raise MapError(f"{path}: no pixel rows")
    width = len(rows[0])
    pixels = []
    for y, row in enumerate(rows):
        if len(row) != width:
            raise MapError(f"{path}: row {y} is {len(row)} pixels wide, not {width}")
        unknown = sorted(set(row) - set(legend))
        if unknown:
            raise MapError(f"{path}: row {y} uses {''.join(unknown)!r}, not in the legend")
        pixels.append([legend[key] for key in row])
    return pixels


def bmp_bytes(pixels):
    """A bottom-up, uncompressed 24-bit BMP with its file header."""
    height = len(pixels)
    width = len(pixels[0])
    stride = (width * 3 + 3) & ~3
    body = bytearray()
    for row in reversed(pixels):
        for red, green, blue in row:
            body += bytes((blue, green, red))
        body += bytes(stride - width * 3)
    info_header = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0,
                              len(body), 2835, 2835, 0, 0)
    offset = 14 + len(info_header)
    file_header = struct.pack("<2sIHHI", b"BM", offset + len(body), 0, 0, offset)
    return file_header + info_header + bytes(body)


def write_file(path, data):
    temporary = path + ".tmp"
    with open(temporary, "wb") as out:
        out.write(data)
    os.replace(temporary, path)


def main(argv):
    parser = argparse.ArgumentParser(description="Text pixel maps to 24-bit BMP files.")
    parser.add_argument("--out", required=True, help="folder for the .bmp files")
    parser.add_argument("maps", nargs="+", help="pixel map files (.txt)")
    options = parser.parse_args(argv)
    os.makedirs(options.out, exist_ok=True)
    try:
        for map_path in options.maps:
            name = os.path.splitext(os.path.basename(map_path))[0]
            write_file(os.path.join(options.out, name + ".bmp"),
                             bmp_bytes(pixels_of(map_path)))
    except (MapError, OSError) as error:
        print(f"make_bitmaps: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
