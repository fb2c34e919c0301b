#!/usr/bin/env python3
"""Draws the tool's 32 x 32, 16-colour icon and writes it as velko-firmware.png
(for the Qt window and the Linux desktop) and velko-firmware.ico (for the
Windows executable), so both builds show the same picture; and, each pixel
drawn as a square of 2 x 2 and 4 x 4, as velko-firmware-64.png and
velko-firmware-128.png for desktops that show larger icons.

The build never runs this; run it after changing the picture and commit both
files: python3 ui/icon/make_icon.py
"""
import os
import struct
import zlib

SIZE = 32

# The classic 16-colour palette; the picture uses colour indexes only.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, MAROON, GREEN, OLIVE, NAVY, PURPLE, TEAL, SILVER = range(8)
GREY, RED, LIME, YELLOW, BLUE, FUCHSIA, AQUA, WHITE = range(8, 16)


def draw():
    pixels = [[NAVY] * SIZE for _ in range(SIZE)]

    def fill(left, top, width, height, colour):
        for y in range(top, top + height):
            for x in range(left, left + width):
                pixels[y][x] = colour

    # A chip with its legs, seen from above.
    fill(6, 10, 20, 16, BLACK)
    fill(7, 11, 18, 14, GREY)
    for x in range(8, 25, 3):
        fill(x, 7, 2, 3, SILVER)
        fill(x, 26, 2, 3, SILVER)
    fill(8, 12, 2, 2, WHITE)  # pin-1 mark

    # A yellow arrow pointing into the chip: new firmware going in.
    fill(15, 1, 3, 9, YELLOW)
    for row in range(4):
        fill(12 + row, 10 + row, 9 - 2 * row, 1, YELLOW)
    fill(12, 19, 9, 2, LIME)
    fill(12, 22, 9, 1, GREEN)
    return pixels


def png(pixels, scale=1):
    size = SIZE * scale
    pixels = [[row[x // scale] for x in range(size)] for row in pixels for _ in range(scale)]

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    rows = b"".join(
        b"\0" + bytes((row[x] << 4) | row[x + 1] for x in range(0, size, 2)) for row in pixels)
    header = struct.pack(">IIBBBBB", size, size, 4, 3, 0, 0, 0)  # 4-bit palette
    palette = b"".join(bytes(colour) for colour in PALETTE)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"PLTE", palette)
            + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def ico(pixels):
    # One 4-bit bitmap image: header, palette as BGRX, colour rows bottom-up,
    # then an all-opaque mask of 1-bit rows padded to 32 bits.
    colour_rows = b"".join(
        bytes((row[x] << 4) | row[x + 1] for x in range(0, SIZE, 2)) for row in reversed(pixels))
    mask_rows = bytes(SIZE // 8 * SIZE)
    bitmap_header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 4, 0,
                                len(colour_rows) + len(mask_rows), 0, 0, 16, 0)
    palette = b"".join(bytes((b, g, r, 0)) for r, g, b in PALETTE)
    image = bitmap_header + palette + colour_rows + mask_rows
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, len(image), 22)
    return directory + image


def main():
    folder = os.path.dirname(os.path.abspath(__file__))
    pixels = draw()
    with open(os.path.join(folder, "velko-firmware.png"), "wb") as out:
        out.write(png(pixels))
    for scale in (2, 4):
        with open(os.path.join(folder, f"velko-firmware-{SIZE * scale}.png"), "wb") as out:
            out.write(png(pixels, scale))
    with open(os.path.join(folder, "velko-firmware.ico"), "wb") as out:
        out.write(ico(pixels))


if __name__ == "__main__":
    main()
