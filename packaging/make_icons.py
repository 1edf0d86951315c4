#!/usr/bin/env python3
"""Makes the program's icon from the banner of its start-up dialog: the banner, scaled to the
icon's width, centred on a transparent square, one RGBA PNG per size. Uses no module outside
Python's own library (the PNG is written with zlib).

    make_icons.py BANNER.bmp OUTPUT_DIR SIZE...

writes OUTPUT_DIR/SIZExSIZE/catmull-rom-spline.png for every SIZE. The same input gives the same
bytes: a PNG here carries no time stamp."""

import os
import struct
import sys
import zlib

NAME = "catmull-rom-spline.png"


def read_bmp(path):
    """The pixels of an uncompressed BMP (1, 4 or 8 bits with a palette, or 24 bits) as rows of
    (r, g, b), top row first."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] != b"BM":
        raise ValueError(f"{path}: not a BMP file")
    offset = struct.unpack_from("<I", data, 10)[0]
    header_size, width, height, _, bits, compression = struct.unpack_from("<IiiHHI", data, 14)
    colours = struct.unpack_from("<I", data, 46)[0] if header_size >= 40 else 0
    if compression != 0 or bits not in (1, 4, 8, 24):
        raise ValueError(f"{path}: {bits} bits, compression {compression}: not supported")
    palette = []
    if bits <= 8:
        start = 14 + header_size
        for i in range(colours or 1 << bits):
            b, g, r = data[start + 4 * i:start + 4 * i + 3]
            palette.append((r, g, b))
    bottom_up = height > 0
    height = abs(height)
    row_bytes = (width * bits + 31) // 32 * 4
    rows = []
    for y in range(height):
        row = data[offset + y * row_bytes:offset + (y + 1) * row_bytes]
        if bits == 24:
            rows.append([(row[3 * x + 2], row[3 * x + 1], row[3 * x]) for x in range(width)])
            continue
        pixels = []
        per_byte = 8 // bits
        for x in range(width):
            shift = 8 - bits * (x % per_byte + 1)
            pixels.append(palette[(row[x // per_byte] >> shift) & ((1 << bits) - 1)])
        rows.append(pixels)
    if bottom_up:
        rows.reverse()
    return rows


def weights(source, target):
    """For each of `target` cells spread over `source` cells: the (source index, share) pairs of
    the source cells it covers, shares adding up to 1 (an area filter, for shrinking and
    growing alike)."""
    scale = source / target
    table = []
    for t in range(target):
        begin, end = t * scale, (t + 1) * scale
        cells = []
        s = int(begin)
        while s < end and s < source:
            cover = min(end, s + 1) - max(begin, s)
            if cover > 1e-9:
                cells.append((s, cover / scale))
            s += 1
        table.append(cells)
    return table


def icon(banner, size):
    """The banner scaled to `size` pixels wide, on a transparent square of that size. The
    banner's height is rounded to whole pixels so that its edges stay sharp."""
    source_h, source_w = len(banner), len(banner[0])
    height = max(1, round(size * source_h / source_w))
    top = (size - height) // 2
    across = weights(source_w, size)
    down = weights(source_h, height)
    pixels = [[(0, 0, 0, 0)] * size for _ in range(size)]
    for y, rows in enumerate(down):
        for x, columns in enumerate(across):
            r = g = b = 0.0
            for sy, wy in rows:
                line = banner[sy]
                for sx, wx in columns:
                    w = wy * wx
                    pr, pg, pb = line[sx]
                    r += pr * w
                    g += pg * w
                    b += pb * w
            pixels[top + y][x] = (round(r), round(g), round(b), 255)
    return pixels


def png_bytes(pixels):
    """An 8-bit RGBA PNG of the pixels (rows top first), no filter, no ancillary chunks."""
    height, width = len(pixels), len(pixels[0])

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    raw = bytearray()
    for row in pixels:
        raw.append(0)  # filter type: none
        for rgba in row:
            raw.extend(rgba)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8 bits, RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def main(argv):
    if len(argv) < 4:
        sys.exit(__doc__)
    banner = read_bmp(argv[1])
    for size in (int(s) for s in argv[3:]):
        folder = os.path.join(argv[2], f"{size}x{size}")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, NAME), "wb") as f:
            f.write(png_bytes(icon(banner, size)))


if __name__ == "__main__":
    main(sys.argv)
