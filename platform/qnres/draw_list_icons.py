#!/usr/bin/env python3
"""Writes the printer list's state icons of the stand-in QNRes.DLL (530-535 over a local
printer, 560-565 over a network printer, 32 and 16 pixels) with the drawings of the
plug-in icons, and the resource script that names them.
Usage: draw_list_icons.py OUT_FOLDER  (writes qnres_list_icons.rc and qnres_<id>.ico)"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "plugins", "pictures"))

import icons  # noqa: E402
from generate_pictures import write_if_changed  # noqa: E402
from image_files import ico_bytes  # noqa: E402

LIST_ICONS = list(range(530, 536)) + list(range(560, 566))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    groups = icons.resource_icons()
    lines = []
    for number in LIST_ICONS:
        name = f"qnres_{number}.ico"
        write_if_changed(os.path.join(out, name), ico_bytes(groups[number]))
        lines.append(f'{number} ICON "{name}"')
    write_if_changed(os.path.join(out, "qnres_list_icons.rc"),
                     ("\n".join(lines) + "\n").encode("ascii"))


if __name__ == "__main__":
    main()
