#!/usr/bin/env python3
"""Writes the chooser's 11x11 monochrome bitmaps and the program icon.

The pictures are drawn below as text ('#' = ink, '.' = background); the
build runs this script and the resource compiler embeds its output.
Usage: make_images.py OUTPUT_DIR
"""
import os
import struct
import sys

BITMAPS = {
    # The action (cycle) icon: a circular arrow.
    "spin.bmp": """
        ...#####...
        ..#.....#..
        .#.......#.
        .#.........
        .#.....###.
        .#......##.
        .#.....#.#.
        ..#........
        ...#####...
        ...........
        ...........
    """,
    "check_yes.bmp": """
        ###########
        #.........#
        #.......#.#
        #......##.#
        #.#...###.#
        #.##.###..#
        #.#####...#
        #..###....#
        #...#.....#
        #.........#
        ###########
    """,
    "check_no.bmp": """
        ###########
        #.........#
        #.........#
        #.........#
        #.........#
        #.........#
        #.........#
        #.........#
        #.........#
        #.........#
        ###########
    """,
    "check_na.bmp": """
        ###########
        #.#.#.#.#.#
        ##.#.#.#.##
        #.#.#.#.#.#
        ##.#.#.#.##
        #.#.#.#.#.#
        ##.#.#.#.##
        #.#.#.#.#.#
        ##.#.#.#.##
        #.#.#.#.#.#
        ###########
    """,
    "tree_plus.bmp": """
        ###########
        #.........#
        #....#....#
        #....#....#
        #....#....#
        #.#######.#
        #....#....#
        #....#....#
        #....#....#
        #.........#
        ###########
    """,
    "tree_minus.bmp": """
        ###########
        #.........#
        #.........#
        #.........#
        #.........#
        #.#######.#
        #.........#
        #.........#
        #.........#
        #.........#
        ###########
    """,
}

# 16x16 picture of the icon; the 32x32 image doubles every pixel.
# 'o' = outline, 'b' = blue face, 'w' = white letter, '.' = transparent.
ICON = """
    ..oooooooooooo..
    .obbbbbbbbbbbbo.
    obbbbbbbbbbbbbbo
    obbwwbbbbbwwbbbo
    obbwwbbbbwwbbbbo
    obbwwbbbwwbbbbbo
    obbwwbbwwbbbbbbo
    obbwwbwwbbbbbbbo
    obbwwwwbbbbbbbbo
    obbwwbwwbbbbbbbo
    obbwwbbwwbbbbbbo
    obbwwbbbwwbbbbbo
    obbwwbbbbwwbbbbo
    obbbbbbbbbbbbbbo
    .obbbbbbbbbbbbo.
    ..oooooooooooo..
"""

COLOURS = {"o": (0x20, 0x30, 0x60, 0xFF), "b": (0x30, 0x60, 0xC0, 0xFF),
           "w": (0xFF, 0xFF, 0xFF, 0xFF), ".": (0, 0, 0, 0)}


def rows_of(picture):
    return [line.strip() for line in picture.strip().splitlines()]


def monochrome_bmp(picture):
    rows = rows_of(picture)
    height, width = len(rows), len(rows[0])
    stride = ((width + 31) // 32) * 4
    pixels = b""
    for row in reversed(rows):  # bottom-up
        bits = 0
        for x, ch in enumerate(row):
            if ch != "#":  # palette index 1 = white background
                bits |= 1 << (stride * 8 - 1 - x)
        pixels += bits.to_bytes(stride, "big")
    palette = bytes((0, 0, 0, 0, 255, 255, 255, 0))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 1, 0, len(pixels), 2835, 2835, 2, 2)
    offset = 14 + len(info) + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return header + info + palette + pixels


def icon_image(scale):
    rows = rows_of(ICON)
    size = len(rows) * scale
    xor = b""
    mask_stride = ((size + 31) // 32) * 4
    mask = b""
    for y in reversed(range(size)):
        row = rows[y // scale]
        bits = 0
        for x in range(size):
            ch = row[x // scale]
            r, g, b, a = COLOURS[ch]
            xor += bytes((b, g, r, a))
            if a == 0:
                bits |= 1 << (mask_stride * 8 - 1 - x)
        mask += bits.to_bytes(mask_stride, "big")
    info = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0,
                       0)
    return size, info + xor + mask


def icon_file():
    images = [icon_image(1), icon_image(2)]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    return out


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, picture in BITMAPS.items():
        write(os.path.join(out, name), monochrome_bmp(picture))
    write(os.path.join(out, "kartova.ico"), icon_file())


if __name__ == "__main__":
    main()
