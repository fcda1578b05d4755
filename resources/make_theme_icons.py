#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Draws the program's icon for the desktop's icon theme: a scalable SVG and
PNGs of 16, 32, 48, 64 and 128 pixels, the tray picture's motif (a yellow
triangle with "IP") at menu size.

Run from anywhere: /usr/bin/python3 resources/make_theme_icons.py. The outputs
in resources/icons/hicolor/ are committed; run it again only after changing
the drawing below. Needs nothing beyond Python's standard library.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "icons", "hicolor")
SIZES = (16, 32, 48, 64, 128)
UNITS = 128  # the drawing's own grid; every size is this grid scaled

TRIANGLE = ((62.0, 10.0), (8.0, 112.0), (116.0, 112.0))
SHADOW_OFFSET = 6.0
HALF_STROKE = 3.0
YELLOW = (0xFF, 0xE0, 0x00, 0xFF)
BLACK = (0x00, 0x00, 0x00, 0xFF)
SHADOW = (0x80, 0x80, 0x80, 0x99)

SVG = """<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 0 128 128">
  <title>Quorvel</title>
  <g opacity="0.6">
    <polygon points="{shadow}" fill="#808080" stroke="#808080" stroke-width="6" stroke-linejoin="round"/>
  </g>
  <polygon points="{triangle}" fill="#FFE000" stroke="#000000" stroke-width="6" stroke-linejoin="round"/>
  <path fill="#000000" fill-rule="evenodd"
        d="M40 62 h10 v38 h-10 z
           M58 62 h16 a12 12 0 0 1 0 24 h-6 v14 h-10 z
           M68 70 h6 a4 4 0 0 1 0 8 h-6 z"/>
</svg>
"""


def segment_distance(p, a, b):
    ax, ay = b[0] - a[0], b[1] - a[1]
    px, py = p[0] - a[0], p[1] - a[1]
    t = max(0.0, min(1.0, (px * ax + py * ay) / (ax * ax + ay * ay)))
    return math.hypot(px - t * ax, py - t * ay)


def inside_triangle(p, tri):
    def side(q, r):
        return (r[0] - q[0]) * (p[1] - q[1]) - (p[0] - q[0]) * (r[1] - q[1])

    d = [side(tri[i], tri[(i + 1) % 3]) for i in range(3)]
    return not (any(v < 0 for v in d) and any(v > 0 for v in d))


def signed_distance(p, tri):
    """Distance to the triangle's edges, negative inside."""
    d = min(segment_distance(p, tri[i], tri[(i + 1) % 3]) for i in range(3))
    return -d if inside_triangle(p, tri) else d


def in_letters(x, y):
    letter_i = 40 <= x <= 50 and 62 <= y <= 100
    bowl = x >= 74 and (x - 74) ** 2 + (y - 74) ** 2 <= 144
    outer_p = (58 <= x <= 68 and 62 <= y <= 100) or (58 <= x <= 74 and 62 <= y <= 86) or bowl
    hole = (68 <= x <= 74 and 70 <= y <= 78) or (x >= 74 and (x - 74) ** 2 + (y - 74) ** 2 <= 16)
    return letter_i or (outer_p and not hole)


def colour_at(x, y, half_stroke):
    """Painter's order: shadow, outline, fill, letters."""
    shadow_tri = tuple((px + SHADOW_OFFSET, py + SHADOW_OFFSET) for px, py in TRIANGLE)
    d = signed_distance((x, y), TRIANGLE)
    if d < -half_stroke:
        return BLACK if in_letters(x, y) else YELLOW
    if d <= half_stroke:
        return BLACK
    if signed_distance((x, y), shadow_tri) <= half_stroke:
        return SHADOW
    return (0, 0, 0, 0)


def render(size):
    scale = UNITS / size
    # Small sizes keep an outline of at least about one pixel.
    half_stroke = max(HALF_STROKE, 0.55 * scale)
    samples = 4
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(samples):
                for sx in range(samples):
                    x = (px + (sx + 0.5) / samples) * scale
                    y = (py + (sy + 0.5) / samples) * scale
                    r, g, b, a = colour_at(x, y, half_stroke)
                    alpha = a / 255.0
                    acc[0] += r * alpha
                    acc[1] += g * alpha
                    acc[2] += b * alpha
                    acc[3] += alpha
            n = samples * samples
            alpha = acc[3] / n
            if alpha > 0:
                row += bytes(round(acc[i] / acc[3]) for i in range(3))
            else:
                row += b"\0\0\0"
            row.append(round(alpha * 255))
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\0" + row for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def points(tri):
    return " ".join("%g,%g" % p for p in tri)


def main():
    for size in SIZES:
        folder = os.path.join(OUT, "%dx%d" % (size, size), "apps")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "quorvel.png"), "wb") as f:
            f.write(png(size, render(size)))
    folder = os.path.join(OUT, "scalable", "apps")
    os.makedirs(folder, exist_ok=True)
    shadow = tuple((x + SHADOW_OFFSET, y + SHADOW_OFFSET) for x, y in TRIANGLE)
    with open(os.path.join(folder, "quorvel.svg"), "w") as f:
        f.write(SVG.format(shadow=points(shadow), triangle=points(TRIANGLE)))


if __name__ == "__main__":
    main()
