#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Draws the four 32x32, 16-colour tray pictures as XPM text files.

Run from anywhere: python3 resources/make_icons.py. The outputs are committed;
run it again only after changing the drawing below.
"""
import os

SIZE = 32
HERE = os.path.dirname(os.path.abspath(__file__))

# One character per colour; "None" is transparent.
PALETTE = {
    " ": "None",
    ".": "#000000",  # outline and letters
    "y": "#FFFF00",  # triangle
    "s": "#808080",  # drop shadow
    "g": "#00FF00",  # the "on" square
    "r": "#FF0000",  # alarm letters; the failure badge
    "c": "#C0C0C0",  # the "failing" square
    "w": "#FFFFFF",  # the cross in the failure badge
}

# Triangle corners (apex, bottom left, bottom right), in pixel centres.
APEX = (14.0, 1.0)
LEFT = (0.0, 28.0)
RIGHT = (28.0, 28.0)
SHADOW = 2  # offset of the shadow, right and down

# The letters I and P, bold, 9 rows high, in the lower middle.
LETTERS = [
    "####.####.",
    ".##..##.##",
    ".##..##.##",
    ".##..##.##",
    ".##..####.",
    ".##..##...",
    ".##..##...",
    ".##..##...",
    "####.##...",
]
LETTERS_LEFT = 10
LETTERS_TOP = 16


def inside(x, y, a=APEX, b=LEFT, c=RIGHT):
    """True when the point lies inside the triangle a, b, c (edges included)."""

    def side(p, q, r):
        return (r[0] - q[0]) * (p[1] - q[1]) - (p[0] - q[0]) * (r[1] - q[1])

    p = (x, y)
    d1, d2, d3 = side(p, a, b), side(p, b, c), side(p, c, a)
    has_neg = d1 < 0 or d2 < 0 or d3 < 0
    has_pos = d1 > 0 or d2 > 0 or d3 > 0
    return not (has_neg and has_pos)


def shifted(x, y, dx, dy):
    return inside(x - dx, y - dy)


def draw(background, letter):
    grid = [[background] * SIZE for _ in range(SIZE)]
    for y in range(SIZE):
        for x in range(SIZE):
            if shifted(x, y, SHADOW, SHADOW):
                grid[y][x] = "s"
    for y in range(SIZE):
        for x in range(SIZE):
            if inside(x, y):
                # A pixel whose neighbour lies outside is on the edge.
                edge = any(
                    not inside(x + dx, y + dy)
                    for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1))
                )
                grid[y][x] = "." if edge else "y"
    for row, text in enumerate(LETTERS):
        for col, ch in enumerate(text):
            if ch == "#":
                grid[LETTERS_TOP + row][LETTERS_LEFT + col] = letter
    return grid


# The failure badge: a red disc with a white cross, in the lower right corner,
# so a failing check reads at a glance even at 16 pixels.
BADGE_CENTRE = (24.5, 24.5)
BADGE_RADIUS = 7.0


def badge(grid):
    cx, cy = BADGE_CENTRE
    for y in range(SIZE):
        for x in range(SIZE):
            dx, dy = x - cx, y - cy
            if dx * dx + dy * dy > BADGE_RADIUS * BADGE_RADIUS:
                continue
            on_cross = abs(abs(dx) - abs(dy)) <= 1.0 and abs(dx) <= 4.0
            grid[y][x] = "w" if on_cross else "r"
    return grid


def write_xpm(name, grid):
    used = sorted({ch for row in grid for ch in row})
    lines = [
        "/* XPM */",
        "static const char *%s[] = {" % name,
        '"%d %d %d 1",' % (SIZE, SIZE, len(used)),
    ]
    lines += ['"%s c %s",' % (ch, PALETTE[ch]) for ch in used]
    rows = ['"%s"' % "".join(row) for row in grid]
    lines.append(",\n".join(rows))
    lines.append("};")
    with open(os.path.join(HERE, name + ".xpm"), "w", encoding="ascii") as out:
        out.write("\n".join(lines) + "\n")


def main():
    write_xpm("ImageIcon", draw(" ", "."))
    write_xpm("ImageIcon_On", draw("g", "."))
    write_xpm("ImageIcon_On_R", draw("g", "r"))
    # Checking runs but the last check failed: grey instead of green, the badge.
    write_xpm("ImageIcon_Fail", badge(draw("c", ".")))


if __name__ == "__main__":
    main()
