#!/usr/bin/env python3
"""Draws the printer list's program icon (a printer over a list, 32 and 16 pixels) and its
four toolbar strips (16 x 15 pixel buttons side by side on the button face colour) with the
drawings of the plug-in pictures.
Usage: draw_pictures.py OUT_FOLDER  (writes qnlist.ico and qnlist_151.bmp to qnlist_154.bmp)"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "plugins", "pictures"))

import icons  # noqa: E402
from canvas import (BLACK, BLUE, DARK_GREEN, GREEN, GREY, NAVY, RED, SILVER, TEAL, WHITE,  # noqa: E402
                    YELLOW, Canvas)
from generate_pictures import write_if_changed  # noqa: E402
from image_files import bmp_bytes, ico_bytes  # noqa: E402


def program_icon(size):
    g = icons.Grid(size)
    for i, y in enumerate((20, 24, 28)):
        g.rect(4, y, 28, y + 2, WHITE if i % 2 else YELLOW)
    icons.printer(g, 4, 10, 20, 8)
    return g.cv


def button_pause(cv, x):
    cv.rect(x + 4, 3, x + 6, 11, NAVY, BLACK)
    cv.rect(x + 9, 3, x + 11, 11, NAVY, BLACK)


def button_resume(cv, x):
    cv.polygon([(x + 5, 2), (x + 12, 7), (x + 5, 12)], DARK_GREEN, BLACK)


def button_purge(cv, x):
    cv.rect(x + 3, 2, x + 10, 12, WHITE, BLACK)
    cv.line(x + 6, 5, x + 13, 12, RED, 2)
    cv.line(x + 13, 5, x + 6, 12, RED, 2)


def button_large(cv, x):
    cv.rect(x + 2, 2, x + 7, 7, TEAL, BLACK)
    cv.rect(x + 9, 2, x + 14, 7, TEAL, BLACK)
    cv.rect(x + 2, 9, x + 7, 13, TEAL, BLACK)
    cv.rect(x + 9, 9, x + 14, 13, TEAL, BLACK)


def button_small(cv, x):
    for y in (3, 8):
        for left in (2, 9):
            cv.rect(x + left, y, x + left + 2, y + 2, TEAL, BLACK)
            cv.line(x + left + 4, y + 1, x + left + 5, y + 1, BLACK)


def button_list(cv, x):
    for y in (2, 6, 10):
        cv.rect(x + 2, y, x + 4, y + 2, TEAL, BLACK)
        cv.line(x + 6, y + 1, x + 13, y + 1, BLACK)


def button_details(cv, x):
    for y in (2, 6, 10):
        cv.rect(x + 2, y, x + 4, y + 2, TEAL, BLACK)
        cv.line(x + 6, y + 1, x + 8, y + 1, BLACK)
        cv.line(x + 10, y + 1, x + 14, y + 1, GREY)


def button_refresh(cv, x):
    cv.ellipse(x + 8, 7, 5, 5, None, GREEN)
    cv.ellipse(x + 8, 7, 4, 4, None, GREEN)
    cv.polygon([(x + 11, 1), (x + 14, 4), (x + 10, 5)], GREEN, GREEN)


def button_monitor(cv, x):
    cv.rect(x + 1, 2, x + 14, 11, SILVER, BLACK)
    cv.rect(x + 3, 4, x + 12, 9, NAVY, None)
    cv.line(x + 5, 13, x + 10, 13, BLACK)


def button_properties(cv, x):
    cv.rect(x + 2, 1, x + 12, 13, WHITE, BLACK)
    for y in (4, 7, 10):
        cv.line(x + 4, y, x + 10, y, BLUE)


def button_help(cv, x):
    cv.ellipse(x + 8, 7, 6, 6, YELLOW, BLACK)
    cv.text(x + 6, 4, "?", BLACK)


def button_about(cv, x):
    cv.ellipse(x + 8, 7, 6, 6, WHITE, NAVY)
    cv.rect(x + 7, 6, x + 8, 11, NAVY, None)
    cv.rect(x + 7, 3, x + 8, 4, NAVY, None)


# In the order of each toolbar's buttons (separators take no image).
STRIPS = {
    151: [button_pause, button_resume, button_purge],
    152: [button_large, button_small, button_list, button_details, button_refresh],
    153: [button_monitor, button_properties],
    154: [button_about, button_help],
}


def strip(drawings):
    cv = Canvas(16 * len(drawings), 15, SILVER)
    for i, draw in enumerate(drawings):
        draw(cv, 16 * i)
    return cv


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    write_if_changed(os.path.join(out, "qnlist.ico"),
                     ico_bytes([program_icon(32), program_icon(16)]))
    for number, drawings in STRIPS.items():
        write_if_changed(os.path.join(out, f"qnlist_{number}.bmp"), bmp_bytes(strip(drawings)))


if __name__ == "__main__":
    main()
