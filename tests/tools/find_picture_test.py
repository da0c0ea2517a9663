#!/usr/bin/env python3
"""tools/lib/find-picture: a screenshot it cannot read (empty, its header cut short, its
pixels cut short) ends at once with status 2 and says why; a picture drawn into a
screenshot is found (0), one that is not there is not (1)."""
import os
import struct
import subprocess
import sys
import tempfile
import unittest

FIND_PICTURE = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(
    os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "lib", "find-picture")
MAGENTA = (255, 0, 255)


def bmp24(rows):
    """A bottom-up 24-bit BMP of rows of (r, g, b)."""
    height, width = len(rows), len(rows[0])
    stride = (width * 3 + 3) // 4 * 4
    pixels = b"".join(
        b"".join(bytes((b, g, r)) for r, g, b in row).ljust(stride, b"\0") for row in reversed(rows))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 0, 0, 0, 0)
    return b"BM" + struct.pack("<IHHI", 54 + len(pixels), 0, 0, 54) + info + pixels


def ppm(width, height, pixel_at):
    body = b"".join(bytes(pixel_at(x, y)) for y in range(height) for x in range(width))
    return b"P6\n# screenshot\n%d %d\n255\n" % (width, height) + body


# A 4x3 picture with a transparent corner, and a 20x10 grey screen with it at 7,4.
PICTURE = [[MAGENTA, (200, 30, 30), (30, 200, 30), (30, 30, 200)],
           [(250, 250, 0), (0, 0, 0), (255, 255, 255), (0, 250, 250)],
           [(100, 50, 0), (0, 100, 50), (50, 0, 100), (180, 180, 20)]]


def screen_with_picture(x, y):
    inside = 7 <= x < 11 and 4 <= y < 7 and PICTURE[y - 4][x - 7] != MAGENTA
    return PICTURE[y - 4][x - 7] if inside else (128, 128, 128)


class FindPictureTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.picture = self.file("picture.bmp", bmp24(PICTURE))

    def tearDown(self):
        self.dir.cleanup()

    def file(self, name, data):
        path = os.path.join(self.dir.name, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def run_on(self, screen):
        return subprocess.run([sys.executable, FIND_PICTURE, self.picture, screen],
                              capture_output=True, text=True, timeout=20)

    def test_an_unreadable_screenshot_ends_with_its_error(self):
        cases = [
            ("empty", b"", "header ends after 0 of its 4 fields"),
            ("header without its depth", b"P6\n10 10", "header ends after 3 of its 4 fields"),
            ("header ending in a comment", b"P6\n# no end", "header ends in a comment"),
            ("pixels cut short", b"P6\n10 10\n255\n" + b"\0" * 30, "short PPM"),
        ]
        for name, data, said in cases:
            with self.subTest(name):
                done = self.run_on(self.file(name.replace(" ", "_") + ".ppm", data))
                self.assertEqual(done.returncode, 2, done.stdout + done.stderr)
                self.assertIn(said, done.stderr)

    def test_a_picture_is_found_where_it_is_drawn_and_only_there(self):
        done = self.run_on(self.file("with.ppm", ppm(20, 10, screen_with_picture)))
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertIn("best place 7,4, 100.0 %", done.stdout)
        done = self.run_on(self.file("without.ppm", ppm(20, 10, lambda x, y: (128, 128, 128))))
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)


if __name__ == "__main__":
    unittest.main()
