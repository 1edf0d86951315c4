#!/usr/bin/env python3
"""Writes logo.bmp, the banner of the display-mode dialog: the word LOGO in black block capitals
on a green ground, 98 x 48 pixels, 16 colours (4 bits per pixel, uncompressed BI_RGB), bottom-up
rows as the BMP format stores them. Run it from anywhere: python3 make_logo.py"""

import os
import struct

WIDTH, HEIGHT = 98, 48

# The classic 16-colour palette; the banner uses black, green, lime and white.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, GREEN, LIME, WHITE = 0, 2, 10, 15

# Block letters: each is drawn in a box of LETTER_W x LETTER_H with strokes STROKE thick.
LETTER_W, LETTER_H, STROKE, GAP = 19, 30, 6, 4
TOP = (HEIGHT - LETTER_H) // 2
LEFT = (WIDTH - (4 * LETTER_W + 3 * GAP)) // 2


def inside_rounded(x, y, x0, y0, x1, y1, r):
    """True when pixel (x, y) lies in the rectangle [x0, x1) x [y0, y1) with corners of radius r."""
    if not (x0 <= x < x1 and y0 <= y < y1):
        return False
    cx = min(max(x + 0.5, x0 + r), x1 - r)
    cy = min(max(y + 0.5, y0 + r), y1 - r)
    return (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r


def letter_l(x, y):
    return x < STROKE or y >= LETTER_H - STROKE


def letter_o(x, y):
    outer = inside_rounded(x, y, 0, 0, LETTER_W, LETTER_H, 8)
    inner = inside_rounded(x, y, STROKE, STROKE, LETTER_W - STROKE, LETTER_H - STROKE, 2)
    return outer and not inner


def letter_g(x, y):
    mid = LETTER_H // 2 - 1
    if letter_o(x, y):
        # The mouth: the right stroke is open between the top bow and the crossbar.
        return not (x >= LETTER_W - STROKE and STROKE + 2 <= y < mid)
    # The crossbar reaching in from the right stroke.
    return LETTER_W // 2 <= x < LETTER_W and mid <= y < mid + STROKE - 1


def draw():
    pixels = [[GREEN] * WIDTH for _ in range(HEIGHT)]
    # A light rim so that the banner reads as a plate on the dialog's grey.
    for y in range(HEIGHT):
        for x in range(WIDTH):
            if x in (0, WIDTH - 1) or y in (0, HEIGHT - 1):
                pixels[y][x] = LIME
    for i, shape in enumerate((letter_l, letter_o, letter_g, letter_o)):
        left = LEFT + i * (LETTER_W + GAP)
        for y in range(LETTER_H):
            for x in range(LETTER_W):
                if shape(x, y):
                    pixels[TOP + y][left + x] = BLACK
    return pixels


def bmp_bytes(pixels):
    row_bytes = ((WIDTH * 4 + 31) // 32) * 4
    image = bytearray()
    for row in reversed(pixels):  # bottom-up
        packed = bytearray(row_bytes)
        for x, index in enumerate(row):
            packed[x // 2] |= index << (4 if x % 2 == 0 else 0)
        image += packed
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE)
    offset = 14 + 40 + len(palette)
    file_header = struct.pack("<2sIHHI", b"BM", offset + len(image), 0, 0, offset)
    # BITMAPINFOHEADER: size, width, height, planes, bits, BI_RGB, image size, 96 dpi, colours.
    info_header = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 4, 0, len(image),
                              3780, 3780, 16, 0)
    return file_header + info_header + palette + bytes(image)


def main():
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "logo.bmp")
    with open(path, "wb") as f:
        f.write(bmp_bytes(draw()))


if __name__ == "__main__":
    main()
