#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Draws the pictures of the About window as XPM text files.

Run from anywhere: python3 resources/make_pictures.py
The outputs sit beside this script and are committed, so the build needs no
Python; re-run after changing a drawing here.
"""

import os

HERE = os.path.dirname(os.path.abspath(__file__))

# A 5 x 7 pixel font, just the letters the pictures use.
FONT = {
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "D": ["####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "N": ["#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "Q": [".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "U": ["#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "V": ["#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
}


class Canvas:
    def __init__(self, width, height, fill=None):
        self.width = width
        self.height = height
        self.pixels = [[fill] * width for _ in range(height)]

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = colour

    def rect(self, x0, y0, x1, y1, colour):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.put(x, y, colour)

    def line(self, x0, y0, x1, y1, colour):
        steps = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(steps + 1):
            self.put(round(x0 + (x1 - x0) * i / steps), round(y0 + (y1 - y0) * i / steps), colour)

    def text(self, x, y, word, colour, scale=1):
        for letter in word:
            for row, bits in enumerate(FONT[letter]):
                for col, bit in enumerate(bits):
                    if bit == "#":
                        self.rect(x + col * scale, y + row * scale,
                                  x + col * scale + scale - 1, y + row * scale + scale - 1, colour)
            x += 6 * scale


def write_xpm(name, canvas):
    """Writes canvas as XPM; colours are "#rrggbb" texts or None (see-through)."""
    colours = []
    for row in canvas.pixels:
        for colour in row:
            if colour not in colours:
                colours.append(colour)
    keys = ".#abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+@$%&*=-;:"
    if len(colours) > len(keys):
        raise SystemExit(f"{name}: too many colours")
    key = {colour: keys[i] for i, colour in enumerate(colours)}
    ident = name.replace(".", "_")
    lines = [f"/* XPM */", f"static const char* {ident}[] = {{",
             f'"{canvas.width} {canvas.height} {len(colours)} 1",']
    for colour in colours:
        lines.append(f'"{key[colour]} c {colour if colour else "None"}",')
    for i, row in enumerate(canvas.pixels):
        end = "," if i + 1 < canvas.height else ""
        lines.append('"' + "".join(key[c] for c in row) + '"' + end)
    lines.append("};")
    with open(os.path.join(HERE, name), "w", newline="\n") as out:
        out.write("\n".join(lines) + "\n")


def mix(a, b, t):
    ca = [int(a[i:i + 2], 16) for i in (1, 3, 5)]
    cb = [int(b[i:i + 2], 16) for i in (1, 3, 5)]
    return "#" + "".join(f"{round(x + (y - x) * t):02x}" for x, y in zip(ca, cb))


def outline(interior, width, height, fill, ink):
    """A shape from its inside: ink on every pixel that touches the inside."""
    canvas = Canvas(width, height)
    for x, y in interior:
        canvas.put(x, y, fill)
    for y in range(height):
        for x in range(width):
            if (x, y) in interior:
                continue
            if any((x + dx, y + dy) in interior for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1))):
                canvas.put(x, y, ink)
    return canvas


def hand_cursor():
    """32 x 32, black and white, the index fingertip at (5, 0)."""
    inside = set()

    def area(x0, y0, x1, y1):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                inside.add((x, y))

    area(4, 1, 6, 15)     # index finger, pointing up
    area(8, 7, 10, 15)    # middle finger
    area(12, 8, 14, 15)   # ring finger
    area(16, 10, 17, 15)  # little finger
    area(3, 15, 17, 21)   # palm
    area(1, 12, 2, 18)    # thumb
    area(4, 22, 16, 23)   # heel of the hand
    area(6, 25, 15, 27)   # cuff
    inside -= {(1, 12), (17, 10), (3, 21), (17, 21)}  # rounded corners
    canvas = outline(inside, 32, 32, "#ffffff", "#000000")
    return canvas


def letter_icon():
    """32 x 32 envelope with a stamp."""
    c = Canvas(32, 32)
    c.rect(2, 7, 29, 24, "#f4f1e6")
    c.rect(2, 20, 29, 24, "#e2dcc6")
    c.line(2, 7, 29, 7, "#404040")
    c.line(2, 24, 29, 24, "#404040")
    c.line(2, 7, 2, 24, "#404040")
    c.line(29, 7, 29, 24, "#404040")
    c.line(3, 8, 15, 17, "#707070")
    c.line(28, 8, 16, 17, "#707070")
    c.line(3, 23, 12, 15, "#a0a0a0")
    c.line(28, 23, 19, 15, "#a0a0a0")
    c.rect(22, 10, 26, 14, "#c02020")
    c.rect(23, 11, 25, 13, "#f06060")
    return c


def banner():
    """150 x 35, the site's name on a blue band."""
    c = Canvas(150, 35)
    for x in range(150):
        shade = mix("#0b2a5c", "#1c8c9c", round(x / 149 * 11) / 11)
        for y in range(35):
            c.put(x, y, shade)
    c.rect(0, 0, 149, 0, "#6fb6d8")
    c.rect(0, 34, 149, 34, "#061634")
    word = "QUORVEL"
    left = (150 - (len(word) * 18 - 3)) // 2
    c.text(left + 1, 8, word, "#04112a", scale=3)
    c.text(left, 7, word, "#ffffff", scale=3)
    return c


def donation_button():
    """57 x 25, a rounded gold button with a heart and DONATE."""
    c = Canvas(57, 25)
    for y in range(25):
        shade = mix("#ffe27a", "#e39a12", y / 24)
        c.rect(1, y, 55, y, shade)
    c.rect(0, 2, 0, 22, "#9a5a00")
    c.rect(56, 2, 56, 22, "#9a5a00")
    c.rect(2, 0, 54, 0, "#9a5a00")
    c.rect(2, 24, 54, 24, "#9a5a00")
    for x, y in ((1, 1), (55, 1), (1, 23), (55, 23)):
        c.put(x, y, "#9a5a00")
    for x, y in ((0, 0), (1, 0), (0, 1), (55, 0), (56, 0), (56, 1),
                 (0, 23), (0, 24), (1, 24), (56, 23), (56, 24), (55, 24)):
        c.put(x, y, None)
    heart = [".##.##.", "#######", "#######", ".#####.", "..###..", "...#..."]
    for row, bits in enumerate(heart):
        for col, bit in enumerate(bits):
            if bit == "#":
                c.put(6 + col, 10 + row, "#c8102e")
    c.text(16, 9, "DONATE", "#4a2a00")
    return c


def main():
    write_xpm("hand.xpm", hand_cursor())
    write_xpm("letter.xpm", letter_icon())
    write_xpm("banner.xpm", banner())
    write_xpm("donate.xpm", donation_button())


if __name__ == "__main__":
    main()
