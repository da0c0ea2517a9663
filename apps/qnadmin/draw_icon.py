#!/usr/bin/env python3
"""Draws the manager's program and tray icon (a network printer with an information disc,
32 and 16 pixels) with the drawings of the plug-in pictures and writes it as an ICO file.
Usage: draw_icon.py OUT.ico"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "plugins", "pictures"))

import icons  # noqa: E402
from generate_pictures import write_if_changed  # noqa: E402
from image_files import ico_bytes  # noqa: E402


def main():
    write_if_changed(sys.argv[1], ico_bytes([
        icons.severity_icon(32, "info", base=icons.network_printer),
        icons.severity_icon(16, "info", base=icons.network_printer)]))


if __name__ == "__main__":
    main()
