#!/usr/bin/env python3
"""Draws the application icon: three candlesticks on a navy square with rounded corners.

Writes resources/app_icon.png (128 x 128 RGBA, hard edges, four pixel values) and prints
its base64 text, which the program carries as APP_ICON_BASE64.
Standard library only, so the image can be made again anywhere.
"""

import base64
import pathlib
import struct
import zlib

SIZE = 128
RADIUS = 26

TRANSPARENT = (0, 0, 0, 0)
NAVY = (15, 23, 42, 255)
RED = (239, 83, 80, 255)
GREEN = (34, 197, 94, 255)

# (colour, body x0..x1, body y0..y1, wick x0..x1, wick y0..y1), inclusive pixel ranges.
CANDLES = [
    (RED, (28, 43), (41, 86), (34, 36), (28, 99)),
    (GREEN, (56, 71), (28, 99), (63, 65), (16, 112)),
    (GREEN, (84, 99), (37, 90), (91, 93), (24, 103)),
]


def outside_corner_arc(x, y):
    """True when the pixel's centre lies outside the quarter circle that rounds its corner."""
    cx = x + 0.5
    cy = y + 0.5
    # Centre of the nearest corner's circle.
    ox = RADIUS if cx < RADIUS else SIZE - RADIUS if cx > SIZE - RADIUS else None
    oy = RADIUS if cy < RADIUS else SIZE - RADIUS if cy > SIZE - RADIUS else None
    if ox is None or oy is None:
        return False
    return (cx - ox) ** 2 + (cy - oy) ** 2 > RADIUS ** 2


def draw():
    pixels = [[TRANSPARENT if outside_corner_arc(x, y) else NAVY for x in range(SIZE)] for y in range(SIZE)]

    def fill(colour, xs, ys):
        for y in range(ys[0], ys[1] + 1):
            for x in range(xs[0], xs[1] + 1):
                pixels[y][x] = colour

    for colour, body_x, body_y, wick_x, wick_y in CANDLES:
        fill(colour, wick_x, wick_y)
        fill(colour, body_x, body_y)
    return pixels


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def encode_png(pixels):
    # Filter type 0 (none) on every row; the flat colour runs compress well as they are.
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in pixels)
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA, not interlaced
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    png = encode_png(draw())
    out = pathlib.Path(__file__).resolve().parent.parent / "resources" / "app_icon.png"
    out.write_bytes(png)
    print(base64.b64encode(png).decode("ascii"))


if __name__ == "__main__":
    main()
