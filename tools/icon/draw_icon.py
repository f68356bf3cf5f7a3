#!/usr/bin/env python3
"""Draws Quenbrook's program icon and writes it as a Windows .ico file.

The picture: a green plug-in circuit board with its metal mounting bracket
on the left, a blue bar above the board that fades out towards the right,
and a red arrow below the board pointing left.

The icon holds five images, each a DIB (BITMAPINFOHEADER, colour bitmap
then 1-bit AND mask, bottom-up):
    16 x 16, 256 colours (8-bit palette)
    16 x 16, 32-bit colour with alpha
    32 x 32, 256 colours
    32 x 32, 32-bit colour with alpha
    48 x 48, 32-bit colour with alpha

Usage:
    draw_icon.py OUTPUT.ico      writes the icon
    draw_icon.py --check FILE    exits 1 unless FILE is what this draws

Only the standard library is used, and the drawing is plain arithmetic, so
the same script writes the same bytes everywhere.
"""

import struct
import sys

# The picture is drawn on a 48 x 48 unit grid, y downwards.
GRID = 48.0
SAMPLES = 6  # per pixel and axis, for smooth edges

BLUE = (28, 92, 224)
BOARD = (24, 150, 64)
BOARD_EDGE = (8, 82, 32)
TRACE = (120, 214, 132)
CHIP = (38, 40, 48)
GOLD = (232, 184, 48)
METAL = (196, 200, 208)
METAL_EDGE = (96, 100, 110)
RED = (222, 32, 32)
RED_EDGE = (130, 12, 12)


class Shape:
    """A region of the grid with a colour; `colour_at` may vary it."""

    def __init__(self, inside, colour, alpha=None):
        self.inside = inside
        self.colour = colour
        self.alpha = alpha or (lambda x, y: 1.0)


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x < x1 and y0 <= y < y1


def polygon(points):
    """Even-odd point-in-polygon test."""

    def inside(x, y):
        result = False
        count = len(points)
        for i in range(count):
            ax, ay = points[i]
            bx, by = points[(i + 1) % count]
            if (ay > y) != (by > y):
                cross = ax + (y - ay) * (bx - ax) / (by - ay)
                if x < cross:
                    result = not result
        return result

    return inside


def inset_polygon(points, d):
    """The polygon with every edge moved `d` units inwards (for outlines)."""
    count = len(points)
    area = sum(points[i][0] * points[(i + 1) % count][1] - points[(i + 1) % count][0] * points[i][1]
               for i in range(count))
    sign = 1.0 if area > 0 else -1.0  # y points down: positive area runs clockwise on screen

    def offset_edge(i):
        (ax, ay), (bx, by) = points[i], points[(i + 1) % count]
        dx, dy = bx - ax, by - ay
        length = (dx * dx + dy * dy) ** 0.5
        nx, ny = -dy / length * sign, dx / length * sign  # inward normal
        return (ax + nx * d, ay + ny * d), (dx, dy)

    lines = [offset_edge(i) for i in range(count)]
    out = []
    for i in range(count):
        (px, py), (rx, ry) = lines[i - 1]
        (qx, qy), (sx, sy) = lines[i]
        denominator = rx * sy - ry * sx
        t = ((qx - px) * sy - (qy - py) * sx) / denominator
        out.append((px + rx * t, py + ry * t))
    return out


def outlined(points, edge, fill, px):
    """A polygon in `edge` colour with a one-pixel rim around its `fill`."""
    return [Shape(polygon(points), edge), Shape(polygon(inset_polygon(points, px)), fill)]


def shapes(size):
    """The picture's shapes, back to front.

    The main edges lie on multiples of 3 grid units, whole pixels at every
    size; outlines are one output pixel wide and left out at 16 x 16,
    where they would swallow the shapes.
    """
    px = GRID / size  # one output pixel in grid units
    detailed = size >= 32
    result = []

    # Blue bar above the board, fading out towards the right.
    def fade(x, y):
        t = (x - 3.0) / 42.0
        return max(0.0, min(1.0, 1.2 * (1.0 - t)))

    result.append(Shape(rect(3, 3, 45, 9), BLUE, fade))

    # The board, with chips, traces and its edge connector along the bottom.
    board = [(6, 12), (45, 12), (45, 30), (6, 30)]
    if detailed:
        result += outlined(board, BOARD_EDGE, BOARD, px)
        result.append(Shape(rect(12, 15, 24, 25.5), CHIP))
        result.append(Shape(rect(27, 15, 37.5, 21), CHIP))
        result.append(Shape(rect(27, 24, 42, 24 + px), TRACE))
        result.append(Shape(rect(12, 27, 42, 27 + px), TRACE))
        x = 12.0
        while x + 2 <= 42:
            result.append(Shape(rect(x, 30, x + 2, 33), GOLD))
            x += 3.0
    else:
        result.append(Shape(polygon(board), BOARD))
        result.append(Shape(rect(12, 15, 24, 24), CHIP))
        result.append(Shape(rect(12, 30, 42, 33), GOLD))

    # The mounting bracket on the left: a metal strip with its top bent
    # over to the right and a narrower tab at the bottom.
    bracket = [(3, 9), (15, 9), (15, 12), (7.5, 12), (7.5, 33), (6, 36), (4.5, 36), (3, 33)]
    if detailed:
        result += outlined(bracket, METAL_EDGE, METAL, px)
    else:
        result.append(Shape(polygon([(3, 9), (15, 9), (15, 12), (6, 12), (6, 36), (3, 36)]), METAL_EDGE))

    # The red arrow below the board, pointing left.
    arrow = [(3, 39), (19.5, 33), (19.5, 36), (45, 36), (45, 42), (19.5, 42), (19.5, 45)]
    if detailed:
        result += outlined(arrow, RED_EDGE, RED, px)
    else:
        # Whole pixels: a slanted head four pixels high would shrink to a stub.
        result.append(Shape(rect(3, 36, 45, 42), RED))
        result.append(Shape(rect(9, 33, 21, 45), RED))
    return result


def render(size):
    """Straight (not premultiplied) RGBA rows, top row first."""
    picture = shapes(size)
    scale = GRID / size
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = a = 0.0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) * scale
                    y = (py + (sy + 0.5) / SAMPLES) * scale
                    cr = cg = cb = ca = 0.0  # premultiplied, painted back to front
                    for shape in picture:
                        if shape.inside(x, y):
                            sa = shape.alpha(x, y)
                            cr = shape.colour[0] * sa + cr * (1 - sa)
                            cg = shape.colour[1] * sa + cg * (1 - sa)
                            cb = shape.colour[2] * sa + cb * (1 - sa)
                            ca = sa + ca * (1 - sa)
                    r, g, b, a = r + cr, g + cg, b + cb, a + ca
            n = SAMPLES * SAMPLES
            alpha = a / n
            if alpha <= 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((round(r / n / alpha), round(g / n / alpha), round(b / n / alpha), round(alpha * 255)))
        rows.append(row)
    return rows


# 4 x 4 ordered dither: lets the 256-colour images show the bar's fade
# through their 1-bit mask.
BAYER = [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]


def opaque(alpha, x, y):
    return alpha > (BAYER[y % 4][x % 4] + 0.5) * 255 / 16


def median_cut(colours, count):
    """Up to `count` representative colours of the list `colours`."""
    boxes = [list(colours)]
    while len(boxes) < count:
        boxes.sort(key=lambda box: max(max(c[i] for c in box) - min(c[i] for c in box) for i in range(3))
                   if len(box) > 1 else -1)
        box = boxes.pop()
        if len(box) < 2:
            boxes.append(box)
            break
        channel = max(range(3), key=lambda i: max(c[i] for c in box) - min(c[i] for c in box))
        box.sort(key=lambda c: c[channel])
        half = len(box) // 2
        boxes += [box[:half], box[half:]]
    return [tuple(round(sum(c[i] for c in box) / len(box)) for i in range(3)) for box in boxes if box]


def palette_image(rows):
    """256-colour version: the palette, index rows and mask rows (1 = transparent).

    The bar's rows keep their fade through a dithered mask; elsewhere a
    pixel is opaque when it is at least half covered.
    """
    size = len(rows)
    scale = GRID / size

    def visible_at(x, y):
        alpha = rows[y][x][3]
        return opaque(alpha, x, y) if (y + 0.5) * scale < 9 else alpha >= 128

    visible = [[visible_at(x, y) for x in range(size)] for y in range(size)]
    used = sorted({rows[y][x][:3] for y in range(size) for x in range(size) if visible[y][x]})
    # Entry 0 is black: transparent pixels must draw black under their mask.
    colours = median_cut(used, 255) if len(used) > 255 else used
    palette = [(0, 0, 0)] + colours
    palette += [(0, 0, 0)] * (256 - len(palette))

    def nearest(colour):
        return min(range(1, len(colours) + 1),
                   key=lambda i: sum((palette[i][k] - colour[k]) ** 2 for k in range(3)))

    cache = {}
    indices = []
    for y in range(size):
        line = []
        for x in range(size):
            if not visible[y][x]:
                line.append(0)
                continue
            colour = rows[y][x][:3]
            if colour not in cache:
                cache[colour] = nearest(colour)
            line.append(cache[colour])
        indices.append(line)
    mask = [[0 if visible[y][x] else 1 for x in range(size)] for y in range(size)]
    return palette, indices, mask


def mask_bytes(mask):
    size = len(mask)
    stride = ((size + 31) // 32) * 4
    out = bytearray()
    for row in reversed(mask):
        line = bytearray(stride)
        for x, bit in enumerate(row):
            if bit:
                line[x // 8] |= 0x80 >> (x % 8)
        out += line
    return bytes(out)


def dib_header(size, bits, colours_used, image_bytes):
    return struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bits, 0, image_bytes, 0, 0, colours_used, 0)


def dib_8bit(rows):
    size = len(rows)
    palette, indices, mask = palette_image(rows)
    stride = ((size * 8 + 31) // 32) * 4
    pixels = bytearray()
    for line in reversed(indices):
        pixels += bytes(line) + bytes(stride - size)
    masks = mask_bytes(mask)
    table = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    return dib_header(size, 8, 256, len(pixels) + len(masks)) + table + bytes(pixels) + masks


def dib_32bit(rows):
    size = len(rows)
    pixels = bytearray()
    for line in reversed(rows):
        for r, g, b, a in line:
            pixels += struct.pack("<BBBB", b, g, r, a)
    masks = mask_bytes([[1 if pixel[3] == 0 else 0 for pixel in line] for line in rows])
    return dib_header(size, 32, 0, len(pixels) + len(masks)) + bytes(pixels) + masks


IMAGES = [(16, 8), (16, 32), (32, 8), (32, 32), (48, 32)]


def icon_bytes():
    rendered = {}
    images = []
    for size, bits in IMAGES:
        if size not in rendered:
            rendered[size] = render(size)
        images.append((size, bits, dib_8bit(rendered[size]) if bits == 8 else dib_32bit(rendered[size])))
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, bits, data in images:
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, bits, len(data), offset)
        offset += len(data)
    for _, _, data in images:
        out += data
    return bytes(out)


def main(argv):
    if len(argv) == 3 and argv[1] == "--check":
        with open(argv[2], "rb") as existing:
            if existing.read() != icon_bytes():
                print(f"{argv[2]} is not what {argv[0]} draws; run: {argv[0]} {argv[2]}")
                return 1
        print(f"{argv[2]} is current")
        return 0
    if len(argv) == 2 and not argv[1].startswith("-"):
        with open(argv[1], "wb") as output:
            output.write(icon_bytes())
        return 0
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
