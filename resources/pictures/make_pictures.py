#!/usr/bin/env python3
"""Draws the program's pictures and writes them as PNG files beside this script.

  1000.png              the product picture of the About box (411 x 258)
  2000.png ... 2019.png the 20 frames of the minimized animation (64 x 64): a dial whose
                        green sector fills clockwise while its hand turns once per cycle
  icons/varkolen-N.png  the program's icon (frame 0) for the desktop menu, N x N pixels

Only the standard library is used (zlib for the PNG data), so the output is the same on
every machine. Run it again after changing a drawing; the build embeds the PNG files.
"""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


# ---------------------------------------------------------------- canvas and PNG

class Canvas:
    def __init__(self, width, height, color):
        self.width = width
        self.height = height
        self.pixels = [list(color) + [255] for _ in range(width * height)]

    def blend(self, x, y, color, alpha):
        if alpha <= 0.0 or not (0 <= x < self.width and 0 <= y < self.height):
            return
        alpha = min(alpha, 1.0) * (color[3] / 255.0 if len(color) > 3 else 1.0)
        p = self.pixels[y * self.width + x]
        for i in range(3):
            p[i] = p[i] + (color[i] - p[i]) * alpha
        p[3] = p[3] + (255 - p[3]) * alpha

    def fill(self, box, coverage, color):
        """Blends color over the pixels of box by coverage(px, py) in 0..1 (pixel centres)."""
        x0, y0, x1, y1 = box
        for y in range(max(0, int(y0) - 1), min(self.height, int(y1) + 2)):
            for x in range(max(0, int(x0) - 1), min(self.width, int(x1) + 2)):
                a = coverage(x + 0.5, y + 0.5)
                if a > 0.0:
                    self.blend(x, y, color if not callable(color) else color(x, y), a)

    def write_png(self, path):
        raw = bytearray()
        for y in range(self.height):
            raw.append(0)
            for x in range(self.width):
                raw.extend(max(0, min(255, int(round(v)))) for v in self.pixels[y * self.width + x])

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 6, 0, 0, 0)
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n")
            f.write(chunk(b"IHDR", header))
            f.write(chunk(b"IDAT", zlib.compress(bytes(raw), 9)))
            f.write(chunk(b"IEND", b""))


def edge(distance):
    """Coverage of a pixel whose centre lies `distance` pixels inside a shape's edge."""
    return max(0.0, min(1.0, distance + 0.5))


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length2))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def polygon_inside(px, py, points):
    inside = False
    n = len(points)
    for i in range(n):
        (x1, y1), (x2, y2) = points[i], points[(i + 1) % n]
        if (y1 > py) != (y2 > py) and px < x1 + (py - y1) * (x2 - x1) / (y2 - y1):
            inside = not inside
    return inside


def fill_polygon(canvas, points, color):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]

    def coverage(px, py):
        d = min(segment_distance(px, py, *points[i], *points[(i + 1) % len(points)])
                for i in range(len(points)))
        return edge(d if polygon_inside(px, py, points) else -d)

    canvas.fill((min(xs), min(ys), max(xs), max(ys)), coverage, color)


def fill_circle(canvas, cx, cy, r, color):
    canvas.fill((cx - r, cy - r, cx + r, cy + r),
                lambda px, py: edge(r - math.hypot(px - cx, py - cy)), color)


def stroke_polyline(canvas, points, width, color):
    half = width / 2.0
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]

    def coverage(px, py):
        d = min(segment_distance(px, py, *points[i], *points[i + 1]) for i in range(len(points) - 1))
        return edge(half - d)

    canvas.fill((min(xs) - half, min(ys) - half, max(xs) + half, max(ys) + half), coverage, color)


def arc_points(cx, cy, r, start_deg, end_deg, steps=24):
    return [(cx + r * math.cos(math.radians(start_deg + (end_deg - start_deg) * i / steps)),
             cy + r * math.sin(math.radians(start_deg + (end_deg - start_deg) * i / steps)))
            for i in range(steps + 1)]


# ---------------------------------------------------------------- stroke letters

# Capital letters as polylines on a grid 4 wide and 6 high (y downwards).
GLYPHS = {
    "A": [[(0, 6), (2, 0), (4, 6)], [(0.7, 4), (3.3, 4)]],
    "C": [],
    "E": [[(4, 0), (0, 0), (0, 6), (4, 6)], [(0, 3), (3, 3)]],
    "F": [[(4, 0), (0, 0), (0, 6)], [(0, 3), (3, 3)]],
    "G": [],
    "H": [[(0, 0), (0, 6)], [(4, 0), (4, 6)], [(0, 3), (4, 3)]],
    "I": [[(2, 0), (2, 6)], [(1, 0), (3, 0)], [(1, 6), (3, 6)]],
    "K": [[(0, 0), (0, 6)], [(4, 0), (0, 3.6)], [(1.4, 2.6), (4, 6)]],
    "L": [[(0, 0), (0, 6), (4, 6)]],
    "N": [[(0, 6), (0, 0), (4, 6), (4, 0)]],
    "O": [],
    "R": [[(0, 6), (0, 0), (3, 0), (4, 0.8), (4, 2.2), (3, 3), (0, 3)], [(2, 3), (4, 6)]],
    "T": [[(0, 0), (4, 0)], [(2, 0), (2, 6)]],
    "V": [[(0, 0), (2, 6), (4, 0)]],
    "Y": [[(0, 0), (2, 3), (4, 0)], [(2, 3), (2, 6)]],
    "1": [[(1, 1.2), (2.4, 0), (2.4, 6)], [(1, 6), (3.8, 6)]],
    "2": [],
    ".": [[(1.8, 5.8), (2.2, 5.8)]],
    " ": [],
}


def ellipse_arc(cx, cy, rx, ry, start_deg, end_deg, steps=20):
    return [(cx + rx * math.cos(math.radians(start_deg + (end_deg - start_deg) * i / steps)),
             cy + ry * math.sin(math.radians(start_deg + (end_deg - start_deg) * i / steps)))
            for i in range(steps + 1)]


GLYPHS["O"] = [ellipse_arc(2, 3, 2, 3, 0, 360, 28)]
GLYPHS["C"] = [ellipse_arc(2, 3, 2, 3, 40, 320, 24)]
GLYPHS["G"] = [ellipse_arc(2, 3, 2, 3, 40, 360, 24) + [(4, 3), (2.4, 3)]]
GLYPHS["2"] = [ellipse_arc(2, 1.8, 1.9, 1.8, 180, 380, 14) + [(0, 6), (4, 6)]]


def draw_text(canvas, text, x, y, height, width, color, spacing=1.6):
    """Draws capital text with its top left corner at (x, y); returns the end x."""
    scale = height / 6.0
    for ch in text:
        for line in GLYPHS[ch]:
            points = [(x + px * scale, y + py * scale) for px, py in line]
            if len(points) == 2 and points[0] == points[1]:
                points[1] = (points[1][0] + 0.01, points[1][1])
            stroke_polyline(canvas, points, width, color)
        x += (4 + spacing) * scale
    return x


def text_width(text, height, spacing=1.6):
    return len(text) * (4 + spacing) * height / 6.0 - spacing * height / 6.0


# ---------------------------------------------------------------- the pictures

def lerp(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(len(a)))


def product_picture():
    w, h = 411, 258
    c = Canvas(w, h, (0, 0, 0))
    top, bottom = (18, 46, 94), (20, 118, 128)
    for y in range(h):
        color = lerp(top, bottom, y / (h - 1))
        for x in range(w):
            c.pixels[y * w + x] = list(color) + [255]

    # A faint row of hexadecimal-looking bars across the lower part: stored checksums.
    for row in range(4):
        yy = 178 + row * 16
        for col in range(14):
            xx = 150 + col * 18 + (row % 2) * 6
            fill_polygon(c, [(xx, yy), (xx + 11, yy), (xx + 11, yy + 6), (xx, yy + 6)],
                         (255, 255, 255, 38))

    # The emblem: a shield with a check mark, under a magnifying glass.
    sx, sy = 78, 128
    shield = [(sx - 52, sy - 70), (sx, sy - 88), (sx + 52, sy - 70), (sx + 48, sy + 10),
              (sx + 30, sy + 48), (sx, sy + 76), (sx - 30, sy + 48), (sx - 48, sy + 10)]
    fill_polygon(c, [(px + 4, py + 5) for px, py in shield], (0, 0, 0, 70))
    fill_polygon(c, shield, (236, 242, 248))
    inner = [(sx + (px - sx) * 0.84, sy + (py - sy) * 0.84 + 2) for px, py in shield]
    fill_polygon(c, inner, (40, 150, 96))
    stroke_polyline(c, [(sx - 24, sy + 2), (sx - 6, sy + 22), (sx + 28, sy - 24)], 13, (255, 255, 255))

    gx, gy, gr = sx + 44, sy + 44, 24
    stroke_polyline(c, [(gx + 16, gy + 16), (gx + 38, gy + 38)], 12, (70, 52, 30))
    fill_circle(c, gx, gy, gr + 6, (200, 206, 214))
    fill_circle(c, gx, gy, gr, (170, 214, 236, 235))
    stroke_polyline(c, arc_points(gx, gy, gr - 8, 200, 250, 8), 4, (255, 255, 255, 200))

    # The name and what it does.
    name = "VARKOLEN"
    nh = 32
    nx = 156
    draw_text(c, name, nx + 2, 66 + 3, nh, 6.5, (0, 0, 0, 90))
    draw_text(c, name, nx, 66, nh, 6.5, (255, 255, 255))
    stroke_polyline(c, [(nx, 114), (nx + text_width(name, nh), 114)], 3, (120, 220, 160))
    draw_text(c, "FILE INTEGRITY CHECKER", nx, 126, 10, 1.9, (220, 236, 244), spacing=1.9)
    draw_text(c, "1.2", nx, 146, 10, 1.9, (120, 220, 160), spacing=1.9)
    return c


def animation_frame(index, size=64):
    # Drawn for 64 pixels; other sizes (the program's icon) scale every measure.
    k = size / 64.0
    c = Canvas(size, size, (0, 0, 0))
    for p in c.pixels:
        p[3] = 0
    cx = cy = size / 2.0
    r = size / 2.0 - 2 * k
    fill_circle(c, cx, cy, r, (24, 48, 92))
    fill_circle(c, cx, cy, r - 4 * k, (226, 232, 240))
    # The filled sector grows by one twentieth each frame, clockwise from the top.
    sweep = 360.0 * (index + 1) / 20.0
    if sweep >= 360.0:
        fill_circle(c, cx, cy, r - 7 * k, (40, 160, 96))
    else:
        sector = [(cx, cy)] + arc_points(cx, cy, r - 7 * k, -90, -90 + sweep, max(2, int(sweep / 6)))
        fill_polygon(c, sector, (40, 160, 96))
    # Twelve ticks, and the hand at the sector's leading edge.
    for t in range(12):
        a = math.radians(t * 30 - 90)
        stroke_polyline(c, [(cx + (r - 4 * k) * math.cos(a), cy + (r - 4 * k) * math.sin(a)),
                            (cx + (r - 9 * k) * math.cos(a), cy + (r - 9 * k) * math.sin(a))],
                        1.6 * k, (24, 48, 92))
    a = math.radians(-90 + sweep)
    stroke_polyline(c, [(cx, cy), (cx + (r - 9 * k) * math.cos(a), cy + (r - 9 * k) * math.sin(a))],
                    3.2 * k, (24, 48, 92))
    fill_circle(c, cx, cy, 4 * k, (24, 48, 92))
    return c


# The window shows frame 0 as the program's icon; the desktop menu gets the same
# picture in the sizes of the hicolor icon theme.
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def main():
    product_picture().write_png(os.path.join(HERE, "1000.png"))
    for i in range(20):
        animation_frame(i).write_png(os.path.join(HERE, "%d.png" % (2000 + i)))
    os.makedirs(os.path.join(HERE, "icons"), exist_ok=True)
    for size in ICON_SIZES:
        animation_frame(0, size).write_png(os.path.join(HERE, "icons", "varkolen-%d.png" % size))


if __name__ == "__main__":
    main()
