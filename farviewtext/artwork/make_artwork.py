#!/usr/bin/env python3
"""Draws the language bundle's pictures: toolbar strips, page and status
icons, the program icon, the no-control cursor and two animated pictures.
Run it from this folder after changing a picture; its output is kept in the
tree so that a build needs no drawing tools."""
import struct
import zlib

MAGENTA = (255, 0, 255)
WHITE = (255, 255, 255)


def png(path, width, height, pixel):
    rows = b""
    for y in range(height):
        rows += b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(rows, 9)))
        f.write(chunk(b"IEND", b""))


def hue(i, count, bright=1.0):
    # A colour wheel without the key colours.
    h = (i * 360 // max(count, 1)) % 360
    c = 200 * bright
    x = c * (1 - abs((h / 60) % 2 - 1))
    r, g, b = [(c, x, 0), (x, c, 0), (0, c, x), (0, x, c), (x, 0, c), (c, 0, x)][h // 60]
    return tuple(min(255, int(v) + 30) for v in (r, g, b))


def button(x, y, colour, background, size=32):
    # A filled disc with a darker rim on the given background.
    cx = cy = (size - 1) / 2
    d2 = (x - cx) ** 2 + (y - cy) ** 2
    r = size * 0.42
    if d2 > r * r:
        return background
    if d2 > (r - 2) ** 2:
        return tuple(v // 2 for v in colour)
    return colour


def strip(path, count, bright=1.0, background=(192, 192, 192)):
    png(path, 32 * count, 32, lambda x, y: button(x % 32, y, hue(x // 32, count, bright), background))


def gif(path, width, height, frames, delay_cs):
    palette = [(255, 255, 255), (0, 0, 160), (120, 160, 255)] + [(0, 0, 0)] * 125
    out = bytearray(b"GIF89a" + struct.pack("<HHBBB", width, height, 0xF6, 0, 0))
    for c in palette:
        out += bytes(c)
    out += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
    for frame in frames:
        out += b"\x21\xf9\x04\x00" + struct.pack("<H", delay_cs) + b"\x00\x00"
        out += b"\x2c" + struct.pack("<HHHHB", 0, 0, width, height, 0)
        out += bytes([7]) + lzw(frame, 7)
    out += b"\x3b"
    with open(path, "wb") as f:
        f.write(out)


def lzw(pixels, min_size):
    # Literal codes only, with a clear code often enough that the code width
    # never grows: valid LZW that any decoder reads.
    clear, end, width = 1 << min_size, (1 << min_size) + 1, min_size + 1
    codes = []
    for i, p in enumerate(pixels):
        if i % 100 == 0:
            codes.append(clear)
        codes.append(p)
    codes.append(end)
    bits = nbits = 0
    data = bytearray()
    for code in codes:
        bits |= code << nbits
        nbits += width
        while nbits >= 8:
            data.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
    if nbits:
        data.append(bits)
    blocks = bytearray()
    for i in range(0, len(data), 255):
        part = data[i:i + 255]
        blocks += bytes([len(part)]) + part
    return bytes(blocks) + b"\0"


def progress_frames(width, height, count, shift):
    frames = []
    for f in range(count):
        px = []
        for y in range(height):
            for x in range(width):
                on = 8 <= y < height - 8 and ((x // 12 + f + shift) % count == 0)
                px.append(1 if on else (2 if 8 <= y < height - 8 and x % 12 < 10 else 0))
        frames.append(px)
    return frames


if __name__ == "__main__":
    strip("bitmap128.png", 12)
    strip("bitmap149.png", 12, bright=1.2)
    strip("bitmap150.png", 7)
    strip("bitmap32808.png", 7)
    strip("bitmap140.png", 3, background=MAGENTA)
    png("bitmap145.png", 16, 16, lambda x, y: button(x, y, (0, 170, 0), WHITE, 16))
    png("bitmap146.png", 16, 16, lambda x, y: button(x, y, (200, 0, 0), WHITE, 16))
    for size in (16, 32, 48, 128):
        png(f"icon128_{size}.png", size, size, lambda x, y, s=size: button(x, y, (40, 90, 200), WHITE, s))
    png("cursor106.png", 32, 32,
        lambda x, y: (200, 0, 0) if abs(x - y) < 2 or abs(x + y - 31) < 2 else WHITE)
    gif("picture135.gif", 96, 32, progress_frames(96, 32, 8, 0), 10)
    gif("picture137.gif", 96, 32, progress_frames(96, 32, 8, 4), 10)
