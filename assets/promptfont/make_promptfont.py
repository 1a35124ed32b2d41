#!/usr/bin/env python3
"""Builds the button-prompt font "promptfont" from this file's own outlines.

Every glyph the controls page and the menu hints draw is a frame (a keycap
for keyboard keys, a ring for controller buttons and sticks, none for the
plain letters that prefix some labels) around a short text drawn from a
3x5 dot font below, or one of the arrow pictures. The code points are those
reluxinput's binding labels use; a test checks that every label has its
glyphs here. The output is the same bytes for the same input.

Usage: make_promptfont.py OUTPUT.ttf
"""

import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

EM = 1000
# The dot font: each character is five rows of three columns ("#" inked).
DOTS = {
    "A": ["###", "#.#", "###", "#.#", "#.#"], "B": ["##.", "#.#", "##.", "#.#", "##."],
    "C": ["###", "#..", "#..", "#..", "###"], "D": ["##.", "#.#", "#.#", "#.#", "##."],
    "E": ["###", "#..", "##.", "#..", "###"], "F": ["###", "#..", "##.", "#..", "#.."],
    "G": ["###", "#..", "#.#", "#.#", "###"], "H": ["#.#", "#.#", "###", "#.#", "#.#"],
    "I": ["###", ".#.", ".#.", ".#.", "###"], "J": ["..#", "..#", "..#", "#.#", "###"],
    "K": ["#.#", "#.#", "##.", "#.#", "#.#"], "L": ["#..", "#..", "#..", "#..", "###"],
    "M": ["#.#", "###", "###", "#.#", "#.#"], "N": ["##.", "#.#", "#.#", "#.#", "#.#"],
    "O": ["###", "#.#", "#.#", "#.#", "###"], "P": ["###", "#.#", "###", "#..", "#.."],
    "Q": ["###", "#.#", "#.#", "###", "..#"], "R": ["##.", "#.#", "##.", "#.#", "#.#"],
    "S": ["###", "#..", "###", "..#", "###"], "T": ["###", ".#.", ".#.", ".#.", ".#."],
    "U": ["#.#", "#.#", "#.#", "#.#", "###"], "V": ["#.#", "#.#", "#.#", "#.#", ".#."],
    "W": ["#.#", "#.#", "###", "###", "#.#"], "X": ["#.#", "#.#", ".#.", "#.#", "#.#"],
    "Y": ["#.#", "#.#", ".#.", ".#.", ".#."], "Z": ["###", "..#", ".#.", "#..", "###"],
    "0": ["###", "#.#", "#.#", "#.#", "###"], "1": [".#.", "##.", ".#.", ".#.", "###"],
    "2": ["###", "..#", "###", "#..", "###"], "3": ["###", "..#", "###", "..#", "###"],
    "4": ["#.#", "#.#", "###", "..#", "..#"], "5": ["###", "#..", "###", "..#", "###"],
    "6": ["###", "#..", "###", "#.#", "###"], "7": ["###", "..#", "..#", "..#", "..#"],
    "8": ["###", "#.#", "###", "#.#", "###"], "9": ["###", "#.#", "###", "..#", "###"],
    "+": ["...", ".#.", "###", ".#.", "..."], "-": ["...", "...", "###", "...", "..."],
    "^": [".#.", "###", "#.#", "...", "..."], "v": ["...", "...", "#.#", "###", ".#."],
    "<": ["..#", ".##", "#..", ".##", "..#"], ">": ["#..", "##.", "..#", "##.", "#.."],
}
# Five by five arrows for the arrow keys, the d-pad and the stick directions.
ARROWS = {
    "up": ["..#..", ".###.", "#.#.#", "..#..", "..#.."],
    "down": ["..#..", "..#..", "#.#.#", ".###.", "..#.."],
    "left": ["..#..", ".#...", "#####", ".#...", "..#.."],
    "right": ["..#..", "...#.", "#####", "...#.", "..#.."],
}

KEY, RING, PLAIN = "key", "ring", "plain"

# Code point -> (frame, content): content is a text of the dot font or
# ("arrow", name) or (prefix text, arrow name) for a stick direction.
GLYPHS = {}
for i, letter in enumerate("ABCDEFGHIJKLMNOPQRSTUVWXYZ"):
    GLYPHS[0xFF21 + i] = (KEY, letter)
for digit in range(10):
    GLYPHS[0xFF10 + digit] = (KEY, str(digit))
for i in range(12):
    GLYPHS[0x2460 + i] = (KEY, "F" + str(i + 1))
for code, name in ((0x23F4, "left"), (0x23F5, "right"), (0x23F6, "up"), (0x23F7, "down")):
    GLYPHS[code] = (KEY, ("", name))
for code, text in ((0x2429, "SFT"), (0x242B, "TAB"), (0x242C, "CAP"), (0x242D, "BSP"), (0x242E, "ENT"),
                   (0x242F, "ESC"), (0x2430, "PRT"), (0x2431, "SCR"), (0x2432, "PAU"), (0x2433, "NUM"),
                   (0x2434, "INS"), (0x2435, "HOM"), (0x2436, "PGU"), (0x2437, "DEL"), (0x2438, "END"),
                   (0x2439, "PGD"), (0x243A, "SPC")):
    GLYPHS[code] = (KEY, text)
# Controller buttons, in SDL's button order.
for code, content in ((0x21A7, "A"), (0x21A6, "B"), (0x21A4, "X"), (0x21A5, "Y"), (0x21FA, "BK"),
                      (0x21F9, "HM"), (0x21FB, "ST"), (0x21BA, "LS"), (0x21BB, "RS"), (0x2198, "LB"),
                      (0x2199, "RB"), (0x219F, ("", "up")), (0x21A1, ("", "down")), (0x219E, ("", "left")),
                      (0x21A0, ("", "right")), (0x21E5, "M1"), (0x2276, "P1"), (0x2277, "P2"), (0x2278, "P3"),
                      (0x2279, "P4"), (0x21E7, "TP")):
    GLYPHS[code] = (RING, content)
# Stick and trigger directions, in SDL's axis order: positive, negative.
for (plus, minus), (stick, plus_arrow, minus_arrow) in zip(
        ((0x21C0, 0x21BC), (0x21C2, 0x21BE), (0x21C1, 0x21BD), (0x21C3, 0x21BF)),
        (("L", "right", "left"), ("L", "down", "up"), ("R", "right", "left"), ("R", "down", "up"))):
    GLYPHS[plus] = (RING, (stick, plus_arrow))
    GLYPHS[minus] = (RING, (stick, minus_arrow))
for code, text in ((0x2196, "LT"), (0x21DC, "LT-"), (0x2197, "RT"), (0x21DD, "RT-")):
    GLYPHS[code] = (RING, text)
# The plain letters and digits of labels such as "F13" and "L" + shift.
for char in "FLR0123456789":
    GLYPHS.setdefault(ord(char), (PLAIN, char))


def rect(pen, x0, y0, x1, y1, clockwise=True):
    points = [(x0, y0), (x0, y1), (x1, y1), (x1, y0)]
    if not clockwise:
        points.reverse()
    pen.moveTo(points[0])
    for point in points[1:]:
        pen.lineTo(point)
    pen.closePath()


def rounded_rect(pen, x0, y0, x1, y1, radius, clockwise=True):
    # Corners cut at 45 degrees: close enough at prompt sizes.
    r = radius
    points = [(x0, y0 + r), (x0, y1 - r), (x0 + r, y1), (x1 - r, y1), (x1, y1 - r), (x1, y0 + r), (x1 - r, y0),
              (x0 + r, y0)]
    if not clockwise:
        points.reverse()
    pen.moveTo(points[0])
    for point in points[1:]:
        pen.lineTo(point)
    pen.closePath()


def ring(pen, cx, cy, radius, clockwise=True, steps=32):
    import math
    points = [(round(cx + radius * math.sin(2 * math.pi * i / steps)), round(cy + radius * math.cos(2 * math.pi * i / steps)))
              for i in range(steps)]
    if not clockwise:
        points.reverse()
    pen.moveTo(points[0])
    for point in points[1:]:
        pen.lineTo(point)
    pen.closePath()


def bitmap_rows(content):
    """The rows of inked cells of the content, as strings of '#' and '.'."""
    if isinstance(content, tuple):
        prefix, arrow = content
        parts = [DOTS[c] + [] for c in prefix]
        arrow_rows = ARROWS[arrow]
        rows = []
        for r in range(5):
            cells = [part[r] for part in parts] + [arrow_rows[r]]
            rows.append(".".join(cells))
        return rows
    return [".".join(DOTS[c][r] for c in content) for r in range(5)]


def draw_glyph(frame, content):
    pen = TTGlyphPen(None)
    inner = 560 if frame == PLAIN else 520
    if frame == KEY:
        rounded_rect(pen, 60, -40, 940, 840, 150, True)
        rounded_rect(pen, 130, 30, 870, 770, 100, False)
    elif frame == RING:
        ring(pen, 500, 400, 450, True)
        ring(pen, 500, 400, 380, False)
    rows = bitmap_rows(content)
    columns = len(rows[0])
    cell = min(inner // columns, 104 if frame != PLAIN else 140)
    width, height = cell * columns, cell * 5
    advance = EM if frame != PLAIN else width + 2 * cell
    left = (advance - width) // 2
    top = 400 + height // 2
    for r, row in enumerate(rows):
        for c, inked in enumerate(row):
            if inked == "#":
                x = left + c * cell
                y = top - (r + 1) * cell
                rect(pen, x, y, x + cell, y + cell)
    return pen.glyph(), advance


def build(output):
    names = [".notdef", "space"]
    glyphs = {".notdef": TTGlyphPen(None).glyph(), "space": TTGlyphPen(None).glyph()}
    cmap = {0x20: "space"}
    advances = {".notdef": EM // 2, "space": EM // 2}
    for code in sorted(GLYPHS):
        name = "uni%04X" % code
        frame, content = GLYPHS[code]
        glyphs[name], advances[name] = draw_glyph(frame, content)
        names.append(name)
        cmap[code] = name
    builder = FontBuilder(EM, isTTF=True)
    builder.setupGlyphOrder(names)
    builder.setupCharacterMap(cmap)
    builder.setupGlyf(glyphs)
    metrics = {name: (advances[name], 0) for name in names}
    builder.setupHorizontalMetrics(metrics)
    builder.setupHorizontalHeader(ascent=880, descent=-120)
    builder.setupNameTable({"familyName": "promptfont", "styleName": "Regular", "fullName": "promptfont",
                              "psName": "promptfont-Regular", "version": "Version 1.0",
                              "copyright": "Drawn for Powderhop Crew: Reluxed"})
    builder.setupOS2(sTypoAscender=880, sTypoDescender=-120, usWinAscent=880, usWinDescent=120)
    builder.setupPost()
    # Fixed dates keep the file the same from build to build.
    builder.updateHead(created=0, modified=0)
    builder.save(output)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build(sys.argv[1])
