#!/usr/bin/env python3
"""Writes the program's icon as a Windows icon file (.ico) from the PNGs the build makes: each
size under 256 pixels as a 32-bit bitmap with its transparency mask, as every version of Windows
reads it, and 256 pixels as the PNG itself, as Explorer takes its largest size.

    windows_icon.py OUTPUT.ico ICON.png...
"""

import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_icon import read_png  # noqa: E402


def bitmap_entry(width, height, rows):
    """The icon image as a DIB: the header (twice the height: colours and mask), the BGRA pixels
    bottom row first, then the 1-bit AND mask (1 where transparent), rows padded to 32 bits."""
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):
        for r, g, b, a in row:
            pixels += bytes((b, g, r, a))
    mask_stride = ((width + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    return header + bytes(pixels) + bytes(mask)


def main():
    output, pngs = sys.argv[1], sys.argv[2:]
    images = []
    for png in pngs:
        width, height, rows = read_png(png)
        if width >= 256:
            with open(png, "rb") as f:
                data = f.read()
        else:
            data = bitmap_entry(width, height, rows)
        images.append((width, height, data))
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for width, height, data in images:
        # 0 stands for 256 in the one-byte sizes.
        directory += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(data),
                                 offset)
        offset += len(data)
        body += data
    with open(output + ".new", "wb") as f:
        f.write(directory + body)
    os.replace(output + ".new", output)


if __name__ == "__main__":
    main()
