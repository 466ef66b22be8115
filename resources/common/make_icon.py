#!/usr/bin/env python3
"""Draws the program's icon (icon.png, 128x128): a blue rounded tile with a
white eighth note. Standard library only; run it again after changing it."""
import math
import struct
import zlib
from pathlib import Path

SIZE = 128


def inside_rounded(x, y, margin=6, radius=24):
    lo, hi = margin, SIZE - margin
    cx = min(max(x, lo + radius), hi - radius)
    cy = min(max(y, lo + radius), hi - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2 and lo <= x <= hi and lo <= y <= hi


def in_note(x, y):
    # Tilted note head.
    hx, hy = 50, 88
    dx, dy = x - hx, y - hy
    a = math.radians(-25)
    rx = dx * math.cos(a) - dy * math.sin(a)
    ry = dx * math.sin(a) + dy * math.cos(a)
    if (rx / 17) ** 2 + (ry / 12) ** 2 <= 1:
        return True
    # Stem.
    if 62 <= x <= 68 and 30 <= y <= 86:
        return True
    # Flag.
    if 68 <= x <= 92 and 30 <= y <= 60:
        t = (x - 68) / 24
        top = 30 + 18 * t * t
        return top <= y <= top + 10
    return False


def pixel(x, y):
    samples = [(x + (i + 0.5) / 4, y + (j + 0.5) / 4) for i in range(4) for j in range(4)]
    tile = sum(inside_rounded(sx, sy) for sx, sy in samples) / 16
    note = sum(in_note(sx, sy) for sx, sy in samples) / 16
    if tile == 0:
        return (0, 0, 0, 0)
    shade = 1 - 0.25 * (y / SIZE)
    base = (int(40 * shade), int(100 * shade), int(190 * shade))
    r, g, b = (int(c + (255 - c) * note) for c in base)
    return (r, g, b, int(255 * tile))


def png(width, height, rows):
    raw = b"".join(b"\0" + bytes(c for p in row for c in p) for row in rows)
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    rows = [[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)]
    Path(__file__).with_name("icon.png").write_bytes(png(SIZE, SIZE, rows))
