#!/usr/bin/env python3
"""Draws the TESKAN product mark: a white "T" on a rounded square of strong blue.

    draw_icons.py icons DIRECTORY   writes the five packaging icons (PNG, ICNS, ICO)
    draw_icons.py rgba FILE         writes the 32x32 default window icon as raw RGBA (4,096 bytes)

Standard library only, and the output is byte-for-byte reproducible, so the committed icons can be
regenerated and compared.
"""

import struct
import sys
import zlib
from pathlib import Path

# The mark on a 32-unit grid, so that its edges fall on pixel boundaries at 32 px and every multiple.
GRID = 32.0
SQUARE = (1.0, 1.0, 31.0, 31.0)  # left, top, right, bottom
CORNER_RADIUS = 7.0
T_BAR = (8.0, 7.0, 24.0, 11.0)
T_STEM = (14.0, 7.0, 18.0, 25.0)
BLUE = (0x1D, 0x4E, 0xD8)
WHITE = (0xFF, 0xFF, 0xFF)
SUBSAMPLES = 4  # per axis; enough to smooth the corners at 16 px


def inside_rect(x, y, rect):
    left, top, right, bottom = rect
    return left <= x < right and top <= y < bottom


def inside_rounded_square(x, y):
    left, top, right, bottom = SQUARE
    if not inside_rect(x, y, SQUARE):
        return False
    r = CORNER_RADIUS
    cx = min(max(x, left + r), right - r)
    cy = min(max(y, top + r), bottom - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def colour_at(x, y):
    """The colour of the mark at a point of the grid, or None outside it."""
    if not inside_rounded_square(x, y):
        return None
    if inside_rect(x, y, T_BAR) or inside_rect(x, y, T_STEM):
        return WHITE
    return BLUE


def render(size):
    """size x size RGBA pixels, rows top to bottom, straight (not premultiplied) alpha."""
    scale = GRID / size
    step = 1.0 / SUBSAMPLES
    offsets = [(i + 0.5) * step for i in range(SUBSAMPLES)]
    total = SUBSAMPLES * SUBSAMPLES
    out = bytearray()
    for py in range(size):
        for px in range(size):
            r = g = b = covered = 0
            for oy in offsets:
                for ox in offsets:
                    colour = colour_at((px + ox) * scale, (py + oy) * scale)
                    if colour is not None:
                        r += colour[0]
                        g += colour[1]
                        b += colour[2]
                        covered += 1
            if covered == 0:
                out += b"\0\0\0\0"
            else:
                out += bytes((
                    (r + covered // 2) // covered,
                    (g + covered // 2) // covered,
                    (b + covered // 2) // covered,
                    (covered * 255 + total // 2) // total,
                ))
    return bytes(out)


def png(size, rgba):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    stride = size * 4
    raw = b"".join(b"\0" + rgba[row * stride:(row + 1) * stride] for row in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA, no interlace
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def ico(images):
    """An ICO container around PNG images, given as (size, png bytes) pairs."""
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries = b""
    data = b""
    for size, image in images:
        dimension = 0 if size >= 256 else size  # 0 stands for 256
        entries += struct.pack("<BBBBHHII", dimension, dimension, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
        data += image
    return header + entries + data


# ICNS element types that hold PNG data, by pixel size.
ICNS_TYPES = {16: b"icp4", 32: b"icp5", 64: b"icp6", 128: b"ic07", 256: b"ic08", 512: b"ic09"}


def icns(images):
    """An ICNS container around PNG images, given as (size, png bytes) pairs."""
    body = b"".join(ICNS_TYPES[size] + struct.pack(">I", 8 + len(image)) + image for size, image in images)
    return b"icns" + struct.pack(">I", 8 + len(body)) + body


def write_icons(directory):
    directory = Path(directory)
    directory.mkdir(parents=True, exist_ok=True)
    pngs = {size: png(size, render(size)) for size in (16, 24, 32, 48, 64, 128, 256, 512)}
    files = {
        "32x32.png": pngs[32],
        "128x128.png": pngs[128],
        "128x128@2x.png": pngs[256],
        "icon.icns": icns([(size, pngs[size]) for size in (16, 32, 64, 128, 256, 512)]),
        "icon.ico": ico([(size, pngs[size]) for size in (16, 24, 32, 48, 64, 256)]),
    }
    for name, data in files.items():
        (directory / name).write_bytes(data)


def main(argv):
    if len(argv) == 3 and argv[1] == "icons":
        write_icons(argv[2])
    elif len(argv) == 3 and argv[1] == "rgba":
        Path(argv[2]).write_bytes(render(32))
    else:
        sys.stderr.write(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
