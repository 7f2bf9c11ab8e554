#!/usr/bin/env python3
"""Draws the demo medium's splash picture (examples/splash.bmp): a night-blue field with the
mouth of a tunnel and the name TARNEL in block letters. Pure Python, no libraries.
Usage: examples/make-splash.py [OUTPUT]"""
import struct
import sys

WIDTH, HEIGHT = 420, 240

# 5 x 7 block letters, one string per row, "#" is a lit cell.
GLYPHS = {
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "N": ["#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
}


def blend(a, b, t):
    return tuple(int(a[i] + (b[i] - a[i]) * t) for i in range(3))


def draw():
    top, bottom = (18, 32, 64), (40, 90, 120)
    pixels = [[blend(top, bottom, y / (HEIGHT - 1)) for _ in range(WIDTH)] for y in range(HEIGHT)]

    # The tunnel: rings of a half-ellipse standing on the ground line, darker inwards.
    cx, ground = WIDTH // 2, 170
    for ring, (rx, ry, colour) in enumerate([(150, 120, (70, 80, 92)), (130, 104, (48, 56, 66)),
                                             (110, 88, (28, 32, 40)), (90, 72, (12, 14, 20))]):
        for y in range(ground - ry, ground):
            for x in range(cx - rx, cx + rx):
                if ((x - cx) / rx) ** 2 + ((y - ground) / ry) ** 2 <= 1.0:
                    pixels[y][x] = colour
    # A warm light at the far end.
    for y in range(ground - 40, ground):
        for x in range(cx - 30, cx + 30):
            d = ((x - cx) / 30) ** 2 + ((y - ground) / 40) ** 2
            if d <= 1.0:
                pixels[y][x] = blend((250, 210, 120), (12, 14, 20), d)
    # The ground.
    for y in range(ground, HEIGHT):
        for x in range(WIDTH):
            pixels[y][x] = blend((60, 66, 52), (30, 34, 28), (y - ground) / (HEIGHT - ground))

    # The name, in cells of 5 pixels, centred below the tunnel's crown.
    word, cell, gap = "TARNEL", 5, 1
    width = len(word) * (5 + gap) * cell - gap * cell
    left, top_row = (WIDTH - width) // 2, 184
    for i, letter in enumerate(word):
        for row, line in enumerate(GLYPHS[letter]):
            for col, lit in enumerate(line):
                if lit != "#":
                    continue
                for dy in range(cell - 1):
                    for dx in range(cell - 1):
                        x = left + (i * (5 + gap) + col) * cell + dx
                        y = top_row + row * cell + dy
                        pixels[y][x] = (236, 232, 220)
    return pixels


def write_bmp(path, pixels):
    row_bytes = (WIDTH * 3 + 3) & ~3
    data = bytearray()
    for y in range(HEIGHT - 1, -1, -1):  # bottom-up rows
        row = bytearray()
        for r, g, b in pixels[y]:
            row += bytes((b, g, r))
        row += b"\0" * (row_bytes - len(row))
        data += row
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(path, "wb") as out:
        out.write(header + info + data)


if __name__ == "__main__":
    write_bmp(sys.argv[1] if len(sys.argv) > 1 else "examples/splash.bmp", draw())
