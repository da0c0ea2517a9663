"""The drawings of the icons (32 by 32 and 16 by 16 pixels): severity icons over a printer
or a copier, local and network printers, the computer and printer page icons, the job
state marks and the printed page. Shapes are laid out on a 32-unit grid and scaled."""
from canvas import (BLACK, BLUE, CYAN, DARK_GREEN, DARK_RED, GREEN, GREY, NAVY, RED, SILVER,
                    TEAL, WHITE, YELLOW, Canvas)


class Grid:
    """A canvas addressed in 32ths of its size."""

    def __init__(self, size):
        self.cv = Canvas(size, size)
        self.k = size / 32.0

    def p(self, v):
        return v * self.k

    def rect(self, x0, y0, x1, y1, fill=None, outline=BLACK):
        self.cv.rect(self.p(x0), self.p(y0), self.p(x1), self.p(y1), fill, outline)

    def poly(self, pts, fill=None, outline=BLACK):
        self.cv.polygon([(self.p(x), self.p(y)) for x, y in pts], fill, outline)

    def line(self, x0, y0, x1, y1, colour=BLACK, width=1, dash=0):
        w = max(1, int(round(width * self.k)))
        self.cv.line(self.p(x0), self.p(y0), self.p(x1), self.p(y1), colour, w,
                     max(1, int(dash * self.k)) if dash else 0)

    def disc(self, cx, cy, r, fill, outline=BLACK):
        self.cv.ellipse(self.p(cx), self.p(cy), self.p(r), self.p(r), fill, outline)


def printer(g, x=2, y=8, w=22, h=13):
    """A small printer: body, top with paper, front slot."""
    g.poly([(x, y), (x + w, y), (x + w + 5, y - 4), (x + 5, y - 4)], WHITE)
    g.poly([(x + w, y), (x + w + 5, y - 4), (x + w + 5, y + h - 4), (x + w, y + h)], GREY)
    g.rect(x, y, x + w, y + h, SILVER)
    g.poly([(x + 6, y - 2), (x + 14, y - 2), (x + 16, y - 10), (x + 8, y - 10)], WHITE)
    g.line(x + 3, y + 5, x + w - 3, y + 5, BLACK)
    g.rect(x + w - 6, y + 2, x + w - 3, y + 3, GREEN, None)


def copier(g, x=2, y=10, w=22, h=15):
    """A small copier: a taller body with a document lid."""
    g.poly([(x, y), (x + w, y), (x + w + 5, y - 4), (x + 5, y - 4)], SILVER)
    g.poly([(x + w, y), (x + w + 5, y - 4), (x + w + 5, y + h - 4), (x + w, y + h)], GREY)
    g.rect(x, y, x + w, y + h, SILVER)
    g.poly([(x - 1, y - 1), (x + w + 1, y - 1), (x + w + 6, y - 6), (x + 4, y - 6)], GREY)
    g.line(x + 2, y + 6, x + w - 2, y + 6, BLACK)
    g.line(x + 2, y + 10, x + w - 2, y + 10, BLACK)
    g.rect(x + 2, y + 1, x + 8, y + 3, NAVY, None)


def computer(g):
    g.rect(2, 4, 20, 18, SILVER)
    g.rect(4, 6, 18, 15, TEAL)
    g.rect(0, 20, 22, 25, SILVER)
    g.line(9, 18, 9, 20, BLACK)
    g.line(13, 18, 13, 20, BLACK)
    g.rect(14, 22, 19, 23, GREEN, None)


def cable(g):
    """A short cable running out of the printer to the left (a local printer)."""
    g.line(2, 16, 0, 16, BLACK, 2)
    g.line(0, 16, 0, 26, BLACK, 2)


def network(g):
    """A network connector below the printer."""
    g.line(12, 21, 12, 27, BLACK, 2)
    g.line(2, 28, 26, 28, BLACK, 2)
    g.rect(9, 26, 15, 30, TEAL)


def mark(g, kind):
    """A status disc in the lower right corner."""
    cx, cy, r = 23, 23, 8.5
    if kind == "info":
        g.disc(cx, cy, r, BLUE)
        g.rect(22, 18, 24, 19, WHITE, None)
        g.rect(22, 21, 24, 28, WHITE, None)
    elif kind == "warn":
        g.disc(cx, cy, r, YELLOW)
        g.rect(22, 17, 24, 24, BLACK, None)
        g.rect(22, 26, 24, 28, BLACK, None)
    elif kind == "error":
        g.disc(cx, cy, r, RED)
        g.line(19, 19, 27, 27, WHITE, 2.5)
        g.line(27, 19, 19, 27, WHITE, 2.5)
    elif kind == "service":
        g.disc(cx, cy, r, DARK_RED)
        g.line(19, 27, 25, 21, WHITE, 2.5)
        g.disc(26, 20, 3, WHITE, None)
        g.disc(27.5, 18.5, 1.2, DARK_RED, None)
    elif kind == "offline":
        g.disc(cx, cy, r, BLACK)
        g.poly([(17, 26), (29, 26), (28, 21), (23, 18), (18, 21)], WHITE, None)
        g.line(23, 26, 26, 20, BLACK, 1.5)
    elif kind == "pause":
        g.disc(cx, cy, r, BLACK)
        g.rect(19, 18, 21, 28, WHITE, None)
        g.rect(25, 18, 27, 28, WHITE, None)


def severity_icon(size, kind, base=printer):
    """A printer or copier, with the status disc of kind (None: none)."""
    g = Grid(size)
    base(g)
    if kind:
        mark(g, kind)
    return g.cv


def local_printer(g):
    printer(g, x=4)
    cable(g)


def network_printer(g):
    printer(g, x=2, y=7, h=12)
    network(g)


def sending_icon(size, receiver=None):
    """A computer sending data (red dotted arrow), or a printer or copier receiving it."""
    g = Grid(size)
    if receiver is None:
        computer(g)
        g.line(22, 12, 30, 12, RED, 2, dash=2)
        g.poly([(27, 8), (31, 12), (27, 16)], RED, None)
    else:
        receiver(g, x=8, y=14, w=18, h=12) if receiver is printer else receiver(g, x=8, y=15, w=18, h=13)
        g.line(0, 4, 12, 4, RED, 2, dash=2)
        g.line(12, 4, 12, 8, RED, 2)
        g.poly([(9, 7), (15, 7), (12, 11)], RED, None)
    return g.cv


def computer_paused_icon(size):
    g = Grid(size)
    computer(g)
    mark(g, "pause")
    return g.cv


def offline_device_icon(size, device=printer):
    g = Grid(size)
    device(g)
    mark(g, "offline")
    return g.cv


def page_icon(size):
    g = Grid(size)
    g.poly([(6, 2), (20, 2), (26, 8), (26, 30), (6, 30)], WHITE)
    g.poly([(20, 2), (20, 8), (26, 8)], SILVER)
    for k in range(5):
        g.line(9, 12 + k * 3.5, 23 if k % 2 == 0 else 18, 12 + k * 3.5, GREY)
    return g.cv


def job_mark(number):
    """The 16 by 16 job state marks 700 to 712."""
    g = Grid(16)
    if number == 700:
        g.rect(9, 6, 13, 26, BLACK, BLACK)
        g.rect(19, 6, 23, 26, BLACK, BLACK)
    elif number in (701, 712):
        w = 5 if number == 701 else 7
        g.line(7, 7, 25, 25, RED, w)
        g.line(25, 7, 7, 25, RED, w)
    elif number == 702:
        g.rect(13, 3, 19, 20, RED, RED)
        g.rect(13, 24, 19, 29, RED, RED)
    elif number in (703, 704):
        g.poly([(8, 4), (26, 16), (8, 28)], BLUE if number == 703 else CYAN)
    elif number == 705:
        g.rect(4, 13, 28, 19, BLACK, BLACK)
    elif number == 706:
        g.line(2, 16, 30, 16, RED, 4, dash=5)
    elif number == 707:
        g.line(10, 10, 12, 5, RED, 4)
        g.line(12, 5, 21, 5, RED, 4)
        g.line(21, 5, 23, 11, RED, 4)
        g.line(23, 11, 16, 17, RED, 4)
        g.line(16, 17, 16, 21, RED, 4)
        g.rect(14, 25, 18, 29, RED, RED)
    elif number == 708:
        g.disc(16, 16, 8, BLUE)
    elif number == 709:
        g.poly([(4, 8), (28, 8), (16, 26)], BLUE)
    elif number == 710:
        g.rect(13, 4, 19, 28, BLACK, BLACK)
    elif number == 711:
        pts = []
        import math
        for i in range(10):
            r = 15 if i % 2 == 0 else 6
            a = -math.pi / 2 + i * math.pi / 5
            pts.append((16 + r * math.cos(a), 17 + r * math.sin(a)))
        g.poly(pts, YELLOW, RED)
    return g.cv


SEVERITY_KINDS = [None, "info", "warn", "error", "service", "offline"]
LOCAL_KINDS = [None, "info", "warn", "error", "pause", "offline"]


def resource_icons():
    """The icon groups of the resource plug-in: id -> list of canvases."""
    icons = {}
    for n, kind in enumerate(SEVERITY_KINDS):
        icons[500 + n] = [severity_icon(32, kind), severity_icon(16, kind)]
    for n, kind in enumerate(LOCAL_KINDS):
        icons[530 + n] = [severity_icon(32, kind, local_printer), severity_icon(16, kind, local_printer)]
        icons[560 + n] = [severity_icon(32, kind, network_printer),
                          severity_icon(16, kind, network_printer)]
    icons[600] = [sending_icon(32)]
    icons[601] = [computer_paused_icon(32)]
    icons[602] = [sending_icon(32, printer)]
    icons[603] = [offline_device_icon(32)]
    for number in range(700, 713):
        icons[number] = [job_mark(number)]
    icons[713] = [page_icon(32), page_icon(16)]
    return icons


def copier_icons():
    """The icons of the copier models: the severity icons, receiving data, offline."""
    icons = {}
    for n, kind in enumerate(SEVERITY_KINDS):
        icons[500 + n] = [severity_icon(32, kind, copier), severity_icon(16, kind, copier)]
    icons[602] = [sending_icon(32, copier)]
    icons[603] = [offline_device_icon(32, copier)]
    return icons
