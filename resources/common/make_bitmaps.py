#!/usr/bin/env python3
"""Draws the record button's two animation pictures (bitmap 130) as 32x32 RGBA PNG files.

130-1.png: a filled red record dot with a soft highlight.
130-2.png: the dimmed picture of the blink: a hollow dark-red ring of the same size.

Only the standard library is used (zlib + struct); edges are anti-aliased by supersampling.
Run it from anywhere: the pictures are written to bitmaps/ beside this script.
"""

import math
import pathlib
import struct
import zlib

SIZE = 32
SUBSAMPLES = 4          # per axis, so 16 samples per pixel for smooth edges
CENTRE = SIZE / 2.0
RADIUS = 11.5           # outer radius of the dot and of the ring
RING_WIDTH = 3.0


def coverage(inside, x, y):
    """Fraction of pixel (x, y) for which inside(px, py) holds."""
    hits = 0
    for sy in range(SUBSAMPLES):
        for sx in range(SUBSAMPLES):
            px = x + (sx + 0.5) / SUBSAMPLES
            py = y + (sy + 0.5) / SUBSAMPLES
            if inside(px, py):
                hits += 1
    return hits / (SUBSAMPLES * SUBSAMPLES)


def distance(px, py):
    return math.hypot(px - CENTRE, py - CENTRE)


def dot_pixel(x, y):
    alpha = coverage(lambda px, py: distance(px, py) <= RADIUS, x, y)
    if alpha == 0.0:
        return (0, 0, 0, 0)
    # A light spot up and to the left makes the dot read as a round lamp.
    spot = math.hypot(x + 0.5 - (CENTRE - 4.0), y + 0.5 - (CENTRE - 4.0))
    light = max(0.0, 1.0 - spot / 9.0)
    red = int(200 + 55 * light)
    green = blue = int(30 + 120 * light * light)
    return (red, green, blue, int(round(255 * alpha)))


def ring_pixel(x, y):
    alpha = coverage(lambda px, py: RADIUS - RING_WIDTH <= distance(px, py) <= RADIUS, x, y)
    if alpha == 0.0:
        return (0, 0, 0, 0)
    return (140, 30, 30, int(round(255 * alpha)))


def png(pixel):
    """Encodes a SIZE x SIZE RGBA picture given by pixel(x, y) as PNG bytes."""
    rows = bytearray()
    for y in range(SIZE):
        rows.append(0)  # filter type None
        for x in range(SIZE):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA, no interlace
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def main():
    out = pathlib.Path(__file__).resolve().parent / "bitmaps"
    out.mkdir(exist_ok=True)
    (out / "130-1.png").write_bytes(png(dot_pixel))
    (out / "130-2.png").write_bytes(png(ring_pixel))


if __name__ == "__main__":
    main()
