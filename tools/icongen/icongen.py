#!/usr/bin/python3
"""Draws the program's three 32 x 32 icons and writes them as .ico files.

    /usr/bin/python3 tools/icongen/icongen.py [output folder, default resources]

Each icon holds one 32 x 32 image in 32-bit colour with an AND mask. The
outline of every picture is hard-edged (alpha 0 or 255, the same as the mask),
so it looks the same where the system draws by alpha and where it draws by the
mask (the list view's image list, Windows 2000); colours inside the picture are
smoothed by drawing every pixel from 8 x 8 samples.
"""

import math
import os
import struct
import sys

SIZE = 32
SUB = 8  # samples per pixel along each axis


# ---- shapes: functions (x, y) -> bool in pixel coordinates (0..32) ----------

def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ellipse(cx, cy, rx, ry):
    return lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def rounded(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def polygon(points):
    def inside(x, y):
        hit = False
        n = len(points)
        for i in range(n):
            x1, y1 = points[i]
            x2, y2 = points[(i + 1) % n]
            if (y1 > y) != (y2 > y):
                t = (y - y1) / (y2 - y1)
                if x < x1 + t * (x2 - x1):
                    hit = not hit
        return hit
    return inside


def segment_distance(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy
    t = 0.0 if length2 == 0 else max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / length2))
    px, py = ax + t * dx, ay + t * dy
    return math.hypot(x - px, y - py)


def polyline(points, width):
    half = width / 2.0
    segs = list(zip(points, points[1:]))

    def inside(x, y):
        return any(segment_distance(x, y, a[0], a[1], b[0], b[1]) <= half for a, b in segs)
    return inside


def bezier(p0, p1, p2, p3, steps=24):
    pts = []
    for i in range(steps + 1):
        t = i / steps
        u = 1 - t
        pts.append((u ** 3 * p0[0] + 3 * u * u * t * p1[0] + 3 * u * t * t * p2[0] + t ** 3 * p3[0],
                    u ** 3 * p0[1] + 3 * u * u * t * p1[1] + 3 * u * t * t * p2[1] + t ** 3 * p3[1]))
    return pts


def both(a, b):
    return lambda x, y: a(x, y) and b(x, y)


def outline(shape, inner):
    """The part of `shape` that is not in `inner`: a border."""
    return lambda x, y: shape(x, y) and not inner(x, y)


# ---- colours: (r, g, b) or functions (x, y) -> (r, g, b) --------------------

def hexcolor(h):
    return (int(h[1:3], 16), int(h[3:5], 16), int(h[5:7], 16))


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def vertical(top, bottom, y0, y1):
    a, b = hexcolor(top), hexcolor(bottom)
    return lambda x, y: mix(a, b, (y - y0) / (y1 - y0))


def radial(inner, outer, cx, cy, r):
    a, b = hexcolor(inner), hexcolor(outer)
    return lambda x, y: mix(a, b, math.hypot(x - cx, y - cy) / r)


def solid(h):
    c = hexcolor(h)
    return lambda x, y: c


# ---- rendering ----------------------------------------------------------------

def render(layers):
    """layers: (shape, colour) pairs, bottom first. Returns 32 x 32 RGBA rows."""
    pixels = []
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            total = [0.0, 0.0, 0.0]
            covered = 0
            for sy in range(SUB):
                for sx in range(SUB):
                    x = px + (sx + 0.5) / SUB
                    y = py + (sy + 0.5) / SUB
                    colour = None
                    for shape, paint in reversed(layers):
                        if shape(x, y):
                            colour = paint(x, y)
                            break
                    if colour is not None:
                        covered += 1
                        for i in range(3):
                            total[i] += colour[i]
            if covered * 2 >= SUB * SUB:
                row.append(tuple(int(round(total[i] / covered)) for i in range(3)) + (255,))
            else:
                row.append((0, 0, 0, 0))
        pixels.append(row)
    return pixels


def ico_bytes(pixels):
    xor = bytearray()
    mask = bytearray()
    for row in reversed(pixels):  # bottom-up
        bits = 0
        for x, (r, g, b, a) in enumerate(row):
            xor += bytes((b, g, r, a))
            if a == 0:
                bits |= 1 << (31 - x)
        mask += struct.pack(">I", bits)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    image = header + bytes(xor) + bytes(mask)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 6 + 16)
    return directory + entry + image


# ---- the pictures ----------------------------------------------------------

def rj45_plug(x0, y0, x1, y1, facing):
    """A network plug; `facing` is 'right' or 'down' (where its contacts are)."""
    body = rounded(x0, y0, x1, y1, 1.0)
    inner = rounded(x0 + 1, y0 + 1, x1 - 1, y1 - 1, 0.5)
    layers = [
        (body, solid("#3c4650")),
        (inner, vertical("#f2f5f8", "#b8c2cc", y0, y1)),
    ]
    # gold contacts at the front end
    if facing == "right":
        for i in range(4):
            yy = y0 + 1.6 + i * (y1 - y0 - 3.2) / 3.0
            layers.append((rect(x1 - 3.2, yy - 0.45, x1 - 1.2, yy + 0.45), solid("#d4a017")))
        layers.append((rect(x0 + 2, y0 - 1.3, x1 - 4, y0 + 0.2), solid("#3c4650")))  # latch
    else:
        for i in range(4):
            xx = x0 + 1.6 + i * (x1 - x0 - 3.2) / 3.0
            layers.append((rect(xx - 0.45, y1 - 3.2, xx + 0.45, y1 - 1.2), solid("#d4a017")))
        layers.append((rect(x0 - 1.3, y0 + 2, x0 + 0.2, y1 - 4), solid("#3c4650")))  # latch
    return layers


def cable(points, colour="#f2b619", edge="#7a5500", width=2.6):
    return [
        (polyline(points, width + 1.4), solid(edge)),
        (polyline(points, width), solid(colour)),
    ]


def app_icon():
    cx, cy, r = 13.0, 13.0, 11.6
    globe = circle(cx, cy, r)
    inside = circle(cx, cy, r - 1.0)
    layers = [(globe, solid("#123a7a")), (inside, radial("#8fd0ff", "#1f5fbf", cx - 4, cy - 4, r * 1.6))]
    land = [
        polygon([(6, 6), (10, 4.5), (13, 6), (12, 9), (9, 11), (10, 14), (8, 16), (5, 13), (4, 9)]),
        polygon([(15, 11), (19, 9), (22, 11), (21, 15), (18, 19), (16, 22), (14, 18), (15, 15)]),
        polygon([(16, 4), (19, 4.5), (20, 6.5), (17, 7)]),
    ]
    for shape in land:
        layers.append((both(inside, shape), vertical("#7ed957", "#2e8b2e", 4, 22)))
    grid = "#d8ecff"
    for rx in (4.0, 8.0):
        layers.append((both(inside, outline(ellipse(cx, cy, rx + 0.45, r), ellipse(cx, cy, rx - 0.45, r - 0.9))),
                       solid(grid)))
    layers.append((both(inside, rect(cx - 0.45, cy - r, cx + 0.45, cy + r)), solid(grid)))
    for dy in (-6.0, 0.0, 6.0):
        layers.append((both(inside, rect(cx - r, cy + dy - 0.45, cx + r, cy + dy + 0.45)), solid(grid)))
    # the cable leaves the globe at the bottom right and ends in a plug
    path = bezier((14.5, 22.0), (14.0, 28.5), (18.0, 26.5), (21.0, 26.0))
    layers += cable(path)
    layers += [(rounded(18.5, 23.5, 22.5, 28.5, 1.0), solid("#7a5500")),
               (rounded(19.2, 24.2, 22.5, 27.8, 0.6), solid("#f2b619"))]  # the plug's boot
    layers += rj45_plug(22.0, 22.0, 31.0, 30.0, "right")
    return layers


def wired_icon():
    layers = [
        (rounded(1, 2, 25, 21, 1.5), solid("#3a3f45")),
        (rounded(2, 3, 24, 20, 1.0), vertical("#eceff2", "#b9c0c7", 3, 20)),
        (rect(4, 5, 22, 17), solid("#23282e")),
        (rect(5, 6, 21, 16), vertical("#6ab7ff", "#1c4fa8", 6, 16)),
        (polygon([(5, 6), (13, 6), (5, 12)]), vertical("#a9d6ff", "#5fa2ea", 6, 12)),  # glare
        (rect(10, 20.5, 16, 23.5), solid("#6b737b")),
        (rounded(6, 23, 20, 26, 1.0), solid("#3a3f45")),
        (rounded(7, 23.6, 19, 25.4, 0.6), vertical("#c9cfd5", "#8d959d", 23.6, 25.4)),
    ]
    path = bezier((24.5, 11.0), (30.0, 11.0), (26.0, 16.0), (26.0, 19.0))
    layers += cable(path)
    layers += [(rounded(23.5, 17.0, 28.5, 21.5, 1.0), solid("#7a5500")),
               (rounded(24.2, 17.7, 27.8, 21.5, 0.6), solid("#f2b619"))]  # the plug's boot
    layers += rj45_plug(22.0, 21.0, 30.0, 31.0, "down")
    return layers


def wireless_icon():
    layers = []
    bottom = 29.5
    for i in range(5):
        x0 = 1.5 + i * 6.0
        height = 5.5 + i * 5.5
        top = bottom - height
        layers.append((rect(x0, top, x0 + 4.8, bottom), solid("#145214")))
        layers.append((rect(x0 + 1, top + 1, x0 + 3.8, bottom - 1), vertical("#8cf08c", "#23a023", top, bottom)))
    return layers


ICONS = {
    "nelvora.ico": app_icon,
    "wired.ico": wired_icon,
    "wireless.ico": wireless_icon,
}


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "resources")
    os.makedirs(out, exist_ok=True)
    for name, draw in ICONS.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(ico_bytes(render(draw())))
        print(os.path.join(out, name))


if __name__ == "__main__":
    main()
