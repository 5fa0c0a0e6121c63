#!/usr/bin/env python3
"""Packs the PNG icons of resources/icons into the .ico files that molk.exe carries (resources/molk.rc):
molk.ico (the application), molk-job.ico (job files), molk-about.ico (the About box). An .ico entry
may hold a PNG as it is. Run again after the PNGs change:  scripts/windows-icons.py"""
import os
import struct

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "icons")


def size_of(png):
    width, height = struct.unpack(">II", png[16:24])
    return width, height


def pack(names, out):
    images = []
    for name in names:
        with open(os.path.join(here, name), "rb") as f:
            images.append(f.read())
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for png in images:
        w, h = size_of(png)
        entries += struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, 32, len(png), offset)
        offset += len(png)
    with open(os.path.join(here, out), "wb") as f:
        f.write(header + entries + b"".join(images))


pack(["molk-16.png", "molk-32.png", "molk-48.png", "molk-64.png", "molk-256.png"], "molk.ico")
pack(["molk-job-16.png", "molk-job-32.png", "molk-job-48.png", "molk-job-64.png"], "molk-job.ico")
pack(["molk-about.png"], "molk-about.ico")
