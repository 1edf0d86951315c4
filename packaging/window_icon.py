#!/usr/bin/env python3
"""Writes the program's icon as the X window property _NET_WM_ICON wants it, for the layer to
include: for each PNG, its width, its height, then its pixels as 0xAARRGGBB, rows top to bottom.
Reads the PNGs the build makes (8-bit RGB or RGBA, not interlaced) with zlib alone.

    window_icon.py OUTPUT.inc ICON.png...
"""

import os
import struct
import sys
import zlib


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def read_png(path):
    """(width, height, rows of (r, g, b, a))."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: not a PNG file")
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
        at += 12 + length
    if header is None:
        raise ValueError(f"{path}: no IHDR")
    width, height, depth, colour, _, _, interlace = header
    channels = {2: 3, 6: 4}.get(colour)
    if depth != 8 or channels is None or interlace:
        raise ValueError(f"{path}: {depth}-bit colour type {colour}, interlace {interlace}: "
                         "only 8-bit RGB or RGBA without interlace is read")
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                line[i] = (line[i] + paeth(left, up, corner)) & 0xFF
            elif kind != 0:
                raise ValueError(f"{path}: filter {kind}")
        previous = line
        rows.append([tuple(line[x * channels:x * channels + channels]) + ((255,) if channels == 3
                                                                          else ())
                     for x in range(width)])
    return width, height, rows


def main():
    output, pngs = sys.argv[1], sys.argv[2:]
    values = []
    for png in pngs:
        width, height, rows = read_png(png)
        values += [width, height]
        for row in rows:
            values += [(a << 24) | (r << 16) | (g << 8) | b for r, g, b, a in row]
    lines = ["// Made at build time by packaging/window_icon.py from the program's icons: for each",
             "// size its width, its height and its pixels as 0xAARRGGBB (_NET_WM_ICON).",
             "static const uint32_t kWindowIcon[] = {"]
    for i in range(0, len(values), 8):
        lines.append("    " + ", ".join(f"0x{v:08X}" for v in values[i:i + 8]) + ",")
    lines.append("};")
    with open(output + ".new", "w") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(output + ".new", output)


if __name__ == "__main__":
    main()
