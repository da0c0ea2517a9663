"""A 16-colour canvas with the few shapes the plug-in pictures are drawn from.

Colours are indexes into the standard 16-colour palette (PALETTE); pixels start as
magenta, the colour the user interface takes as transparent.
"""

PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, DARK_RED, DARK_GREEN, OLIVE, NAVY, PURPLE, TEAL, SILVER = range(8)
GREY, RED, GREEN, YELLOW, BLUE, MAGENTA, CYAN, WHITE = range(8, 16)
TRANSPARENT = MAGENTA


class Canvas:
    def __init__(self, width, height, background=TRANSPARENT):
        self.width = width
        self.height = height
        self.pixels = [[background] * width for _ in range(height)]

    def set(self, x, y, colour):
        x, y = int(round(x)), int(round(y))
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = colour

    def get(self, x, y):
        return self.pixels[y][x]

    def rect(self, x0, y0, x1, y1, fill=None, outline=BLACK):
        """Rectangle over the pixels x0..x1, y0..y1 (inclusive)."""
        x0, y0, x1, y1 = (int(round(v)) for v in (x0, y0, x1, y1))
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                edge = x in (x0, x1) or y in (y0, y1)
                if edge and outline is not None:
                    self.set(x, y, outline)
                elif fill is not None:
                    self.set(x, y, fill)

    def line(self, x0, y0, x1, y1, colour=BLACK, width=1, dash=0):
        """A line with a square pen of width pixels; dash > 0 draws dash on, dash off."""
        x0, y0, x1, y1 = (int(round(v)) for v in (x0, y0, x1, y1))
        dx, dy = abs(x1 - x0), -abs(y1 - y0)
        sx, sy = (1 if x0 < x1 else -1), (1 if y0 < y1 else -1)
        err, step = dx + dy, 0
        lo, hi = -(width // 2), (width - 1) // 2
        while True:
            if dash == 0 or (step // dash) % 2 == 0:
                for oy in range(lo, hi + 1):
                    for ox in range(lo, hi + 1):
                        self.set(x0 + ox, y0 + oy, colour)
            if x0 == x1 and y0 == y1:
                break
            e2 = 2 * err
            if e2 >= dy:
                err += dy
                x0 += sx
            if e2 <= dx:
                err += dx
                y0 += sy
            step += 1

    def polygon(self, points, fill=None, outline=BLACK):
        """A closed polygon, filled at pixel centres (even-odd), then outlined."""
        if fill is not None:
            ys = [p[1] for p in points]
            for y in range(max(0, int(min(ys))), min(self.height, int(max(ys)) + 1)):
                cy = y + 0.5
                xs = []
                for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
                    if (ay <= cy < by) or (by <= cy < ay):
                        xs.append(ax + (cy - ay) * (bx - ax) / (by - ay))
                xs.sort()
                for a, b in zip(xs[::2], xs[1::2]):
                    for x in range(int(round(a)), int(round(b))):
                        self.set(x, y, fill)
        if outline is not None:
            for (ax, ay), (bx, by) in zip(points, points[1:] + points[:1]):
                self.line(ax, ay, bx, by, outline)

    def ellipse(self, cx, cy, rx, ry, fill=None, outline=BLACK):
        """An ellipse centred on (cx, cy) (pixel centres at +0.5)."""
        inside = set()
        for y in range(int(cy - ry) - 1, int(cy + ry) + 2):
            for x in range(int(cx - rx) - 1, int(cx + rx) + 2):
                u, v = (x + 0.5 - cx) / rx, (y + 0.5 - cy) / ry
                if u * u + v * v <= 1.0:
                    inside.add((x, y))
        for x, y in inside:
            edge = any((x + a, y + b) not in inside for a, b in ((1, 0), (-1, 0), (0, 1), (0, -1)))
            if edge and outline is not None:
                self.set(x, y, outline)
            elif fill is not None:
                self.set(x, y, fill)

    def text(self, x, y, text, colour=BLACK, scale=1):
        """Text in the 3 by 5 pixel font (capitals, digits and a few marks)."""
        for ch in text:
            rows = FONT.get(ch)
            if rows is None:
                x += 2 * scale
                continue
            for j, row in enumerate(rows):
                for i, bit in enumerate(row):
                    if bit == "#":
                        for a in range(scale):
                            for b in range(scale):
                                self.set(x + i * scale + a, y + j * scale + b, colour)
            x += (len(rows[0]) + 1) * scale

    def blit(self, other, x, y):
        """Copies other's non-transparent pixels with its top left at (x, y)."""
        for j in range(other.height):
            for i in range(other.width):
                c = other.pixels[j][i]
                if c != TRANSPARENT:
                    self.set(x + i, y + j, c)


FONT = {
    "0": ["###", "#.#", "#.#", "#.#", "###"], "1": [".#.", "##.", ".#.", ".#.", "###"],
    "2": ["###", "..#", "###", "#..", "###"], "3": ["###", "..#", ".##", "..#", "###"],
    "4": ["#.#", "#.#", "###", "..#", "..#"], "5": ["###", "#..", "###", "..#", "###"],
    "6": ["###", "#..", "###", "#.#", "###"], "7": ["###", "..#", ".#.", ".#.", ".#."],
    "8": ["###", "#.#", "###", "#.#", "###"], "9": ["###", "#.#", "###", "..#", "###"],
    "T": ["###", ".#.", ".#.", ".#.", ".#."], "Z": ["###", "..#", ".#.", "#..", "###"],
    "P": ["##.", "#.#", "##.", "#..", "#.."], "!": ["#", "#", "#", ".", "#"],
    "?": ["###", "..#", ".##", "...", ".#."], "i": ["#", ".", "#", "#", "#"],
}
