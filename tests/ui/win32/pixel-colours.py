#!/usr/bin/env python3
"""Counts the pure red (255,0,0) and pure blue (0,0,255) pixels of a PNG
screenshot inside a rectangle: pixel-colours.py FILE.png LEFT TOP WIDTH HEIGHT
prints "red N blue M". For checking the colour a label is drawn in."""
import struct
import sys
import zlib


def read_png(path):
    data = open(path, "rb").read()
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    if depth != 8 or colour not in (2, 6):
        sys.exit("pixel-colours: only 8-bit RGB or RGBA screenshots")
    step = 3 if colour == 2 else 4
    raw, stride = zlib.decompress(idat), width * step
    rows, previous, pos = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for x in range(stride):
            a = line[x - step] if x >= step else 0
            b = previous[x]
            c = previous[x - step] if x >= step else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        previous = line
    return step, rows


def main():
    path, left, top, width, height = sys.argv[1], *map(int, sys.argv[2:6])
    step, rows = read_png(path)
    red = blue = 0
    for y in range(top, top + height):
        for x in range(left, left + width):
            pixel = tuple(rows[y][x * step:x * step + 3])
            red += pixel == (255, 0, 0)
            blue += pixel == (0, 0, 255)
    print(f"red {red} blue {blue}")


if __name__ == "__main__":
    main()
