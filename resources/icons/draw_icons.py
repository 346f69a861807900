#!/usr/bin/env python3
"""Draws the program's tool-bar and menu icons as 32x32 PNG files.

Run once by hand when an icon changes; the PNG files are committed. Standard
library only: shapes are sampled 4x4 per pixel and blended in order."""

import math
import os
import struct
import zlib

SIZE = 32
SAMPLES = 4


def png(path, pixels):
    raw = b"".join(b"\x00" + bytes(v for px in row for v in px) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        out.write(chunk(b"IEND", b""))


def inside_polygon(x, y, pts):
    result = False
    j = len(pts) - 1
    for i in range(len(pts)):
        xi, yi = pts[i]
        xj, yj = pts[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            result = not result
        j = i
    return result


def segment_distance(x, y, x1, y1, x2, y2):
    dx, dy = x2 - x1, y2 - y1
    length = dx * dx + dy * dy
    t = 0.0 if length == 0 else max(0.0, min(1.0, ((x - x1) * dx + (y - y1) * dy) / length))
    return math.hypot(x - (x1 + t * dx), y - (y1 + t * dy))


# Shapes: functions (x, y) -> bool, paired with an RGBA colour.
def poly(pts):
    return lambda x, y: inside_polygon(x, y, pts)


def rect(x0, y0, w, h):
    return lambda x, y: x0 <= x < x0 + w and y0 <= y < y0 + h


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r, width):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - r) <= width / 2


def line(pts, width):
    segments = list(zip(pts, pts[1:]))
    return lambda x, y: any(segment_distance(x, y, *a, *b) <= width / 2 for a, b in segments)


def arc(cx, cy, r, start, end, steps=24):
    """Points of a circular arc, angles in degrees, clockwise on screen."""
    return [(cx + r * math.cos(math.radians(start + (end - start) * i / steps)),
             cy + r * math.sin(math.radians(start + (end - start) * i / steps))) for i in range(steps + 1)]


def render(shapes):
    acc = [[[0.0, 0.0, 0.0, 0.0] for _ in range(SIZE)] for _ in range(SIZE)]
    for py in range(SIZE):
        for px in range(SIZE):
            pixel = acc[py][px]
            for shape, colour in shapes:
                hits = 0
                for sy in range(SAMPLES):
                    for sx in range(SAMPLES):
                        if shape(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES):
                            hits += 1
                if not hits:
                    continue
                a = hits / (SAMPLES * SAMPLES) * colour[3] / 255.0
                out_a = a + pixel[3] * (1 - a)
                for c in range(3):
                    pixel[c] = (colour[c] * a + pixel[c] * pixel[3] * (1 - a)) / out_a if out_a else 0
                pixel[3] = out_a
    return [[(round(p[0]), round(p[1]), round(p[2]), round(p[3] * 255)) for p in row] for row in acc]


OUTLINE = (60, 60, 70, 255)
PAPER = (250, 250, 245, 255)
GREEN = (40, 160, 60, 255)
RED = (210, 40, 40, 255)
BLUE = (40, 90, 190, 255)
YELLOW = (235, 190, 60, 255)
GREY = (120, 125, 135, 255)
WHITE = (255, 255, 255, 255)


def page(x0, y0, w, h):
    fold = 7
    pts = [(x0, y0), (x0 + w - fold, y0), (x0 + w, y0 + fold), (x0 + w, y0 + h), (x0, y0 + h)]
    return [(poly(pts), PAPER), (line(pts + [pts[0]], 1.6), OUTLINE),
            (line([(x0 + w - fold, y0), (x0 + w - fold, y0 + fold), (x0 + w, y0 + fold)], 1.4), OUTLINE)]


def floppy(x0, y0, s):
    return [(rect(x0, y0, s, s), BLUE), (rect(x0 + s * 0.2, y0, s * 0.6, s * 0.35), (220, 225, 235, 255)),
            (rect(x0 + s * 0.55, y0 + s * 0.05, s * 0.12, s * 0.22), BLUE),
            (rect(x0 + s * 0.15, y0 + s * 0.55, s * 0.7, s * 0.45), PAPER),
            (line([(x0, y0), (x0 + s, y0), (x0 + s, y0 + s), (x0, y0 + s), (x0, y0)], 1.4), OUTLINE)]


def play(colour=GREEN, x0=6, size=20):
    return [(poly([(x0, 16 - size / 2), (x0 + size * 0.9, 16), (x0, 16 + size / 2)]), colour)]


def bug(cx, cy, r):
    return [(circle(cx, cy, r), RED), (line([(cx, cy - r), (cx, cy + r)], 1.2), (40, 20, 20, 255)),
            (circle(cx - r * 0.45, cy + r * 0.1, r * 0.22), (40, 20, 20, 255)),
            (circle(cx + r * 0.45, cy + r * 0.3, r * 0.22), (40, 20, 20, 255))]


def curved_arrow(mirror):
    f = (lambda x: 32 - x) if mirror else (lambda x: x)
    body = [(f(x), y) for x, y in arc(17, 19, 9, 200, 360)] + [(f(26), 27)]
    head = [(f(3), 12), (f(13), 8), (f(11), 18)]
    return [(line(body, 3.2), BLUE), (poly(head), BLUE)]


def gear():
    pts = []
    for i in range(32):
        angle = math.radians(i * 360 / 32)
        r = 13 if (i // 2) % 2 == 0 else 9.5
        pts.append((16 + r * math.cos(angle), 16 + r * math.sin(angle)))
    return [(poly(pts), GREY), (circle(16, 16, 4.5), WHITE)]


def arrow(up):
    y = (lambda v: v) if up else (lambda v: 32 - v)
    return [(poly([(16, y(3)), (28, y(16)), (21, y(16)), (21, y(29)), (11, y(29)), (11, y(16)), (4, y(16))]), GREEN)]


def box_sign(plus):
    shapes = [(rect(5, 5, 22, 22), PAPER), (line([(5, 5), (27, 5), (27, 27), (5, 27), (5, 5)], 1.6), OUTLINE),
              (line([(10, 16), (22, 16)], 3), BLUE)]
    if plus:
        shapes.append((line([(16, 10), (16, 22)], 3), BLUE))
    return shapes


def question(cx, cy, colour):
    return [(line(arc(cx, cy - 4, 5, 190, 400) + [(cx, cy + 3)], 3.2), colour), (circle(cx, cy + 8, 2), colour)]


def folder(colour):
    return [(poly([(2, 7), (12, 7), (14, 10), (29, 10), (29, 27), (2, 27)]), colour),
            (line([(2, 7), (12, 7), (14, 10), (29, 10), (29, 27), (2, 27), (2, 7)], 1.2), OUTLINE),
            (line([(2, 13), (29, 13)], 1.0), OUTLINE)]


ICONS = {
    "folder": folder((205, 200, 185, 255)),
    "folder_orange": folder((235, 140, 40, 255)),
    "folder_yellow": folder(YELLOW),
    "folder_red": folder(RED),
    "script": page(6, 3, 20, 26) + [(line([(10, 12), (21, 12)], 1.6), GREY), (line([(10, 17), (21, 17)], 1.6), GREY),
                                    (line([(10, 22), (18, 22)], 1.6), GREY)],
    "filenew": page(6, 3, 20, 26) + [(line([(22, 20), (22, 30)], 3), GREEN), (line([(17, 25), (27, 25)], 3), GREEN)],
    "fileopen": [(poly([(2, 8), (12, 8), (14, 11), (28, 11), (28, 27), (2, 27)]), (200, 150, 40, 255)),
                 (poly([(6, 15), (31, 15), (27, 27), (2, 27)]), YELLOW),
                 (line([(2, 8), (12, 8), (14, 11), (28, 11), (28, 15)], 1.2), OUTLINE)],
    "filesave": floppy(4, 4, 24),
    "filesaveall": floppy(10, 2, 19) + floppy(3, 11, 19),
    "help": [(circle(16, 16, 14), BLUE)] + question(16, 14, WHITE),
    "qt-logo": [(poly([(6, 3), (29, 3), (29, 23), (23, 29), (3, 29), (3, 9)]), (65, 205, 82, 255)),
                (ring(14, 15, 6, 3), WHITE), (line([(17, 19), (22, 25)], 3), WHITE),
                (line([(24, 9), (24, 22), (27, 23)], 2.4), WHITE), (line([(21, 12), (28, 12)], 2.2), WHITE)],
    "undo": curved_arrow(False),
    "redo": curved_arrow(True),
    "d_editcut": [(ring(9, 24, 4.5, 2.4), RED), (ring(23, 24, 4.5, 2.4), RED),
                  (line([(11, 20), (22, 3)], 2.6), GREY), (line([(21, 20), (10, 3)], 2.6), GREY)],
    "d_editcopy": page(3, 2, 17, 21) + page(12, 9, 17, 21),
    "editcopy": page(3, 2, 17, 21) + page(12, 9, 17, 21),
    "d_editpaste": [(rect(5, 5, 22, 25), (175, 125, 70, 255)), (rect(10, 2, 12, 6), GREY)] + page(10, 10, 14, 18),
    "playcurrent": page(3, 3, 16, 22) + play(GREEN, 14, 16),
    "playcurrentdebug": page(3, 3, 16, 22) + play(GREEN, 14, 16) + bug(9, 24, 6),
    "playdebug": play() + bug(24, 23, 6.5),
    "playtoerror": play(GREEN, 3, 22) + [(rect(23, 5, 5, 15), RED), (circle(25.5, 25, 3), RED)],
    "stop": [(rect(6, 6, 20, 20), RED), (line([(6, 6), (26, 6), (26, 26), (6, 26), (6, 6)], 1.4), (130, 20, 20, 255))],
    "editdelete": [(line([(7, 7), (25, 25)], 4.5), RED), (line([(25, 7), (7, 25)], 4.5), RED)],
    "project": gear(),
    "edit": [(poly([(6, 22), (21, 7), (25, 11), (10, 26)]), YELLOW), (poly([(6, 22), (10, 26), (4, 28)]), OUTLINE),
             (poly([(21, 7), (23, 5), (27, 9), (25, 11)]), RED)],
    "dbgrun": [(line([(16, 4), (16, 20)], 4), BLUE), (poly([(8, 16), (24, 16), (16, 25)]), BLUE), (rect(6, 26, 20, 3), GREY)],
    "collapseall": box_sign(False),
    "expandall": box_sign(True),
    "filter": [(poly([(3, 5), (29, 5), (19, 17), (19, 28), (13, 24), (13, 17)]), BLUE)],
    "record": [(circle(16, 16, 11), RED)],
    "pause_record": [(rect(8, 6, 6, 20), GREY), (rect(18, 6, 6, 20), GREY)],
    "arrow_up": arrow(True),
    "arrow_down": arrow(False),
    "sort": [(rect(4, 5, 16, 3.5), GREY), (rect(4, 12, 12, 3.5), GREY), (rect(4, 19, 8, 3.5), GREY),
             (line([(25, 4), (25, 22)], 3), BLUE), (poly([(20, 20), (30, 20), (25, 28)]), BLUE)],
    "object": [(poly([(16, 3), (28, 9), (28, 23), (16, 29), (4, 23), (4, 9)]), (230, 150, 50, 255)),
               (line([(4, 9), (16, 15), (28, 9)], 1.4), OUTLINE), (line([(16, 15), (16, 29)], 1.4), OUTLINE),
               (line([(16, 3), (28, 9), (28, 23), (16, 29), (4, 23), (4, 9), (16, 3)], 1.4), OUTLINE)],
    "property": [(rect(5, 8, 22, 16), BLUE), (line([(5, 8), (27, 8), (27, 24), (5, 24), (5, 8)], 1.4), OUTLINE),
                 (rect(9, 13, 14, 2.5), WHITE), (rect(9, 18, 9, 2.5), WHITE)],
    "function": [(poly([(16, 3), (29, 16), (16, 29), (3, 16)]), (150, 60, 180, 255)),
                 (line([(16, 3), (29, 16), (16, 29), (3, 16), (16, 3)], 1.4), OUTLINE),
                 (line([(19, 9), (16, 9), (14, 12), (14, 23)], 2.2), WHITE), (line([(11, 15), (19, 15)], 2.2), WHITE)],
}

# The node classes of the server browser's address-space tree.
def hexagon(colour):
    outline = [(16, 3), (28, 9), (28, 23), (16, 29), (4, 23), (4, 9), (16, 3)]
    return [(poly(outline[:-1]), colour), (line([(4, 9), (16, 15), (28, 9)], 1.4), OUTLINE),
            (line([(16, 15), (16, 29)], 1.4), OUTLINE), (line(outline, 1.4), OUTLINE)]


def value_box(colour):
    return [(rect(4, 9, 24, 14), colour), (line([(4, 9), (28, 9), (28, 23), (4, 23), (4, 9)], 1.4), OUTLINE),
            (rect(8, 14, 16, 3), WHITE)]


NODE_ICONS = {
    "treefolder": folder(YELLOW),
    "variable": value_box(GREEN),
    "variabletype": value_box(GREY),
    "objecttype": hexagon(GREY),
    "method": [(circle(16, 16, 12), (150, 60, 180, 255)), (ring(16, 16, 12, 1.4), OUTLINE),
               (line([(10, 22), (13, 10), (16, 18), (19, 10), (22, 22)], 2.2), WHITE)],
    "reftype": [(line([(4, 16), (24, 16)], 3), BLUE), (poly([(20, 9), (29, 16), (20, 23)]), BLUE)],
    "datatype": [(rect(5, 5, 22, 22), (190, 120, 60, 255)), (line([(5, 5), (27, 5), (27, 27), (5, 27), (5, 5)], 1.4), OUTLINE),
                 (rect(10, 10, 3, 12), WHITE), (ring(20, 16, 3.5, 2.2), WHITE)],
    "view": [(circle(16, 16, 12), (60, 150, 200, 255)), (circle(16, 16, 5), WHITE), (circle(16, 16, 2.5), OUTLINE)],
}
ICONS.update(NODE_ICONS)


def main(only=None):
    folder = os.path.dirname(os.path.abspath(__file__))
    for name, shapes in ICONS.items():
        if only and name not in only:
            continue
        png(os.path.join(folder, name + ".png"), render(shapes))


if __name__ == "__main__":
    import sys
    main(sys.argv[1:])
