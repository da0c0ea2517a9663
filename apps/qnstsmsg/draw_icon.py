#!/usr/bin/env python3
"""Draws the job-end popup's program icon (a printed page, 32 and 16 pixels) with the
drawings of the plug-in pictures and writes it as an ICO file.
Usage: draw_icon.py OUT.ico"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "plugins", "pictures"))

import icons  # noqa: E402
from generate_pictures import write_if_changed  # noqa: E402
from image_files import ico_bytes  # noqa: E402


def main():
    write_if_changed(sys.argv[1], ico_bytes([icons.page_icon(32), icons.page_icon(16)]))


if __name__ == "__main__":
    main()
