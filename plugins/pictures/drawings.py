"""The drawings of the printer pictures (108 by 106 pixels): the generic printer, each
printer model, and the pictures of the status classes (paper source, consumable, cover,
toner, jam, paper inside, output tray, feed tray, envelope feeder)."""
import math

from canvas import (BLACK, DARK_GREEN, DARK_RED, GREEN, GREY, NAVY, OLIVE, RED, SILVER, TEAL,
                    WHITE, YELLOW, BLUE, CYAN, Canvas)

WIDTH, HEIGHT = 108, 106


class Box:
    """A box in oblique view: front face x..x+w, y..y+h, receding by (dx, dy)."""

    def __init__(self, x, y, w, h, dx, dy):
        self.x, self.y, self.w, self.h, self.dx, self.dy = x, y, w, h, dx, dy

    def top(self, u, v):
        """A point of the top face: u across (0 left, 1 right), v into the depth."""
        return (self.x + u * self.w + v * self.dx, self.y + v * self.dy)

    def front(self, u, t):
        """A point of the front face: u across, t down (0 top, 1 bottom)."""
        return (self.x + u * self.w, self.y + t * self.h)

    def draw(self, cv, front=SILVER, top=WHITE, side=GREY):
        x, y, w, h, dx, dy = self.x, self.y, self.w, self.h, self.dx, self.dy
        cv.polygon([(x, y), (x + w, y), (x + w + dx, y + dy), (x + dx, y + dy)], top)
        cv.polygon([(x + w, y), (x + w + dx, y + dy), (x + w + dx, y + h + dy), (x + w, y + h)], side)
        cv.rect(x, y, x + w, y + h, front)


def arrow(cv, x0, y0, x1, y1, colour=RED, shaft=4, head=10):
    """A filled arrow from (x0, y0) to its point (x1, y1)."""
    length = math.hypot(x1 - x0, y1 - y0)
    ux, uy = (x1 - x0) / length, (y1 - y0) / length
    px, py = -uy, ux
    bx, by = x1 - ux * head, y1 - uy * head
    s, hw = shaft / 2, head * 0.6
    cv.polygon([(x0 + px * s, y0 + py * s), (bx + px * s, by + py * s), (bx + px * hw, by + py * hw),
                (x1, y1), (bx - px * hw, by - py * hw), (bx - px * s, by - py * s),
                (x0 - px * s, y0 - py * s)], colour, DARK_RED)


def hand(cv, x, y, facing=1):
    """A gloved hand gripping at (x, y); facing 1 reaches to the right, -1 to the left."""
    wrist = x - facing * 13
    cv.rect(min(wrist, wrist - facing * 6), y - 5, max(wrist, wrist - facing * 6), y + 5, NAVY)
    cv.ellipse(x - facing * 6, y, 7, 6, WHITE)
    for i in range(3):
        cv.ellipse(x + facing * 1, y - 4 + i * 4, 3.5, 2.2, WHITE)
    cv.ellipse(x - facing * 3, y - 6, 3, 2.5, WHITE)


def paper_sheet(cv, box, u0, u1, v0, v1, lift=0, lines=False):
    """A sheet lying on the box's top face (lifted by lift pixels)."""
    pts = [box.top(u0, v0), box.top(u1, v0), box.top(u1, v1), box.top(u0, v1)]
    pts = [(px, py - lift) for px, py in pts]
    cv.polygon(pts, WHITE)
    if lines:
        for k in range(1, 4):
            v = v0 + (v1 - v0) * k / 4.5
            a, b = box.top(u0 + 0.08, v), box.top(u1 - 0.25, v)
            cv.line(a[0], a[1] - lift, b[0], b[1] - lift, GREY)


def printer(cv, x=14, y=46, w=64, h=40, dx=20, dy=-16, cassettes=1, label=None, accent=TEAL,
            top_tray=True, panel=True):
    """A desktop laser printer; returns its Box."""
    box = Box(x, y, w, h, dx, dy)
    box.draw(cv)
    if top_tray:
        cv.polygon([box.top(0.15, 0.25), box.top(0.75, 0.25), box.top(0.75, 0.85),
                    box.top(0.15, 0.85)], SILVER, GREY)
        a, b = box.top(0.15, 0.9), box.top(0.75, 0.9)
        cv.line(a[0], a[1], b[0], b[1], BLACK, 2)
    if panel:
        px0, py0 = x + w * 0.58, y + 3
        cv.rect(px0, py0, x + w - 4, py0 + 8, accent)
        cv.rect(px0 + 2, py0 + 2, px0 + 9, py0 + 6, GREEN, DARK_GREEN)
        cv.set(x + w - 7, py0 + 4, YELLOW)
        cv.set(x + w - 10, py0 + 4, WHITE)
    ch = 7
    for k in range(cassettes):
        top = y + h - ch * (k + 1)
        cv.line(x, top, x + w, top, BLACK)
        cv.rect(x + w / 2 - 6, top + 3, x + w / 2 + 6, top + 4, GREY, BLACK)
    if label:
        cv.text(x + 4, y + 4, label, NAVY)
    return box


def scanner_lid(cv, box, colour=GREY):
    """The document lid of a copier on the box's top."""
    lid = Box(box.x - 1, box.y - 6, box.w + 2, 6, box.dx, box.dy)
    lid.draw(cv, SILVER, WHITE, GREY)
    cv.line(lid.x + 2, lid.y + 3, lid.x + lid.w - 2, lid.y + 3, colour)
    return lid


def new_picture():
    return Canvas(WIDTH, HEIGHT)


def generic_printer():
    cv = new_picture()
    printer(cv)
    return cv


MODELS = {
    # model: how it differs from the plain printer
    "QNrT10": dict(cassettes=1, label="T10"),
    "QNrT20": dict(copier=True, cassettes=2, label="T20", accent=NAVY),
    "QNrT30": dict(copier=True, cassettes=3, label="T30", accent=NAVY, side_tray=True),
    "QNrT40": dict(cassettes=0, label="T40", small=True),
    "QNrT50": dict(cassettes=2, label="T50", duplex=True),
    "QNrT60": dict(cassettes=0, label="T60", small=True, rear_tray=True, accent=OLIVE),
    "QNrT70": dict(cassettes=1, label="T70", deck=True),
    "QNrT80": dict(cassettes=2, label="T80", duplex=True, side_tray=True),
    "QNrT90": dict(cassettes=2, label="T90", finisher=True, envelope=True),
    "QNrT95": dict(cassettes=2, label=None),
}


def model_picture(model):
    """Picture 401 of a model plug-in (and of the resource plug-in)."""
    m = MODELS[model]
    cv = new_picture()
    x, y, w, h, dx, dy = 12, 44, 62, 36, 20, -15
    if m.get("small"):
        x, y, w, h, dx, dy = 20, 54, 52, 28, 18, -13
    if m.get("deck") or m.get("duplex"):
        h -= 8
        y -= 6
    if m.get("finisher"):
        x, w = 6, 54
    if m.get("rear_tray"):
        b = Box(x + 8, y - 4, w - 16, 2, dx, dy)
        cv.polygon([b.top(0, 0.9), b.top(1, 0.9), (b.top(1, 0.9)[0] + 6, b.top(1, 0.9)[1] - 18),
                    (b.top(0, 0.9)[0] + 6, b.top(0, 0.9)[1] - 18)], WHITE)
    box = printer(cv, x, y, w, h, dx, dy, m.get("cassettes", 1), m.get("label"),
                  m.get("accent", TEAL), top_tray=not m.get("copier"))
    if m.get("copier"):
        scanner_lid(cv, box)
    if m.get("duplex"):
        Box(x, y + h, w, 9, dx, dy).draw(cv)
        cv.rect(x + w / 2 - 8, y + h + 4, x + w / 2 + 8, y + h + 5, GREY, BLACK)
    if m.get("deck"):
        deck = Box(x - 2, y + h, w + 4, 16, dx, dy)
        deck.draw(cv, GREY, SILVER, GREY)
        cv.rect(x + w / 2 - 8, y + h + 7, x + w / 2 + 8, y + h + 8, SILVER, BLACK)
        for wx in (x + 4, x + w - 4):
            cv.ellipse(wx, y + h + 18, 2.5, 2.5, BLACK)
    if m.get("side_tray"):
        sx, sy = x + w + dx * 0.5, y + dy * 0.5 + 12
        cv.polygon([(sx, sy), (sx + 14, sy + 6), (sx + 14, sy + 10), (sx, sy + 4)], WHITE)
    if m.get("finisher"):
        fin = Box(x + w + 1, y - 4, 20, h + 4, 12, -10)
        fin.draw(cv, SILVER, WHITE, GREY)
        cv.polygon([(fin.x + fin.w + 6, fin.y + 6), (fin.x + fin.w + 20, fin.y + 12),
                    (fin.x + fin.w + 20, fin.y + 16), (fin.x + fin.w + 6, fin.y + 10)], WHITE)
        cv.rect(fin.x + 4, fin.y + 6, fin.x + 15, fin.y + 9, GREY)
    if m.get("envelope"):
        cv.polygon([(x + 6, y + h - 10), (x + 30, y + h - 10), (x + 24, y + h + 4),
                    (x + 0, y + h + 4)], WHITE)
        cv.line(x + 3, y + h + 4, x + 15, y + h - 3, GREY)
        cv.line(x + 15, y + h - 3, x + 27, y + h + 4, GREY)
    return cv


def paper_source_picture():
    """405: a paper cassette being pushed into the printer (red arrow)."""
    cv = new_picture()
    box = printer(cv, 22, 40, 62, 40, 18, -14, cassettes=0)
    # The cassette opening, then the cassette standing out of it toward the viewer.
    cv.rect(box.x + 6, box.y + 28, box.x + box.w - 6, box.y + box.h - 2, BLACK, BLACK)
    ox, oy = -12, 10
    fx0, fy0, fx1, fy1 = box.x + 6 + ox, box.y + 28 + oy, box.x + box.w - 6 + ox, box.y + box.h - 2 + oy
    cv.polygon([(fx0, fy0), (fx0 - ox, fy0 - oy), (fx1 - ox, fy0 - oy), (fx1, fy0)], WHITE)
    cv.polygon([(fx1, fy0), (fx1 - ox, fy0 - oy), (fx1 - ox, fy1 - oy), (fx1, fy1)], GREY)
    cv.rect(fx0, fy0, fx1, fy1, SILVER)
    cv.rect((fx0 + fx1) / 2 - 7, fy0 + 4, (fx0 + fx1) / 2 + 7, fy0 + 6, GREY)
    arrow(cv, 2, 104, 18, 90, shaft=6, head=13)
    return cv


def consumable_picture():
    """406: two hands holding a drum unit."""
    cv = new_picture()
    cv.rect(16, 42, 92, 66, DARK_GREEN)
    cv.ellipse(16, 54, 6, 12, GREEN)
    cv.ellipse(92, 54, 6, 12, GREEN)
    cv.rect(20, 46, 88, 48, GREEN, None)
    cv.rect(24, 36, 84, 42, GREY)
    for k in range(3):
        cv.line(30 + k * 20, 38, 40 + k * 20, 38, BLACK)
    hand(cv, 14, 62, facing=1)
    hand(cv, 94, 62, facing=-1)
    return cv


def open_printer(cv, box, inset):
    """A printer body with its top open: the dark inside shows."""
    box.draw(cv)
    cv.polygon([box.top(0.05, inset), box.top(0.95, inset), box.top(0.95, 1 - inset),
                box.top(0.05, 1 - inset)], BLACK)


def cover_picture():
    """407: the printer with its top cover open (red arrow)."""
    cv = new_picture()
    box = Box(14, 54, 64, 36, 20, -16)
    open_printer(cv, box, 0.1)
    cv.rect(box.x + box.w * 0.58, box.y + 3, box.x + box.w - 4, box.y + 10, TEAL)
    hinge_a, hinge_b = box.top(0, 1), box.top(1, 1)
    cover = [hinge_a, hinge_b, (hinge_b[0] - 8, hinge_b[1] - 32), (hinge_a[0] - 8, hinge_a[1] - 32)]
    cv.polygon(cover, WHITE)
    cv.line(cover[3][0], cover[3][1] + 2, cover[2][0], cover[2][1] + 2, GREY)
    arrow(cv, 20, 34, 22, 6, shaft=5, head=11)
    return cv


def toner_picture():
    """408: two hands lifting the toner cartridge out of the printer."""
    cv = new_picture()
    box = Box(14, 70, 68, 26, 20, -14)
    open_printer(cv, box, 0.15)
    cv.rect(22, 30, 88, 46, GREY)
    cv.rect(22, 46, 88, 52, BLACK)
    cv.rect(44, 26, 66, 30, SILVER)
    for k in range(4):
        cv.line(30 + k * 14, 33, 30 + k * 14, 43, SILVER)
    hand(cv, 20, 44, facing=1)
    hand(cv, 90, 44, facing=-1)
    arrow(cv, 55, 70, 55, 56, shaft=4, head=8)
    return cv


def jam_picture():
    """409: a hand pulling crumpled paper out of the printer."""
    cv = new_picture()
    box = printer(cv, 30, 52, 60, 36, 16, -14, cassettes=1, top_tray=False)
    slot_a = box.front(0.1, 0.35)
    cv.rect(box.x + 4, slot_a[1] - 2, box.x + box.w - 18, slot_a[1] + 1, BLACK, BLACK)
    sy = slot_a[1]
    shape = [(8, -2), (2, -12), (-6, -5), (-12, -16), (-18, -8), (-22, 2), (-16, 12), (-10, 5),
             (-4, 14), (8, 1)]
    cv.polygon([(box.x + a, sy + b) for a, b in shape], WHITE)
    for (a0, b0), (a1, b1) in (((-12, -14), (-8, 8)), ((-4, -5), (2, 10)), ((-18, -6), (-14, 8))):
        cv.line(box.x + a0, sy + b0, box.x + a1, sy + b1, SILVER)
    hand(cv, box.x - 20, sy + 1, facing=1)
    return cv


def paper_inside_picture():
    """410: a sheet of paper lying on the printer's top."""
    cv = new_picture()
    box = printer(cv, 14, 50, 64, 38, 20, -16, cassettes=1, top_tray=False)
    paper_sheet(cv, box, 0.12, 0.72, 0.12, 0.88, lift=1)
    a = box.top(0.7, 0.3)
    cv.polygon([(a[0], a[1] - 1), (a[0] + 6, a[1] - 5), (a[0] + 4, a[1] + 2)], WHITE)
    return cv


def output_tray_picture():
    """411: a stack of printed paper on the output tray."""
    cv = new_picture()
    box = printer(cv, 14, 50, 64, 38, 20, -16, cassettes=1)
    for k in range(5):
        paper_sheet(cv, box, 0.18, 0.72, 0.3, 0.82, lift=2 + k * 3, lines=(k == 4))
    return cv


def feed_tray_picture():
    """412: the manual feed tray on the printer's front being opened (red arrow)."""
    cv = new_picture()
    box = printer(cv, 26, 40, 64, 40, 18, -14, cassettes=1)
    hy = box.y + 26
    cv.rect(box.x + 8, box.y + 14, box.x + box.w - 8, hy, GREY)
    tray = [(box.x + 8, hy), (box.x + box.w - 8, hy), (box.x + box.w - 22, hy + 22), (box.x - 6, hy + 22)]
    cv.polygon(tray, SILVER)
    paper = [(box.x + 14, hy + 3), (box.x + box.w - 14, hy + 3), (box.x + box.w - 24, hy + 18),
             (box.x + 4, hy + 18)]
    cv.polygon(paper, WHITE)
    arrow(cv, 10, 40, 12, 72, shaft=5, head=11)
    return cv


def envelope_feeder_picture():
    """413: a stack of paper with a red arrow onto it."""
    cv = new_picture()
    sheet = Box(14, 80, 66, 2, 22, -18)
    for k in range(8):
        s = Box(sheet.x, sheet.y - k * 3, sheet.w, 2, sheet.dx, sheet.dy)
        s.draw(cv, WHITE, WHITE, SILVER)
    top = Box(sheet.x, sheet.y - 24, sheet.w, 2, sheet.dx, sheet.dy)
    a, b = top.top(0.1, 0.55), top.top(0.6, 0.55)
    cv.line(a[0], a[1], b[0], b[1], GREY)
    arrow(cv, 58, 6, 56, 50, shaft=8, head=16)
    return cv


PICTURES = {
    400: generic_printer,
    405: paper_source_picture,
    406: consumable_picture,
    407: cover_picture,
    408: toner_picture,
    409: jam_picture,
    410: paper_inside_picture,
    411: output_tray_picture,
    412: feed_tray_picture,
    413: envelope_feeder_picture,
}
