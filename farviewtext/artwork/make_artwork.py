#!/usr/bin/env python3
"""Draws the language bundle's pictures: toolbar strips, status icons, the
no-control cursor and the two animations of the progress dialog. The program
icon (farview.svg) and the option pages' icons (option-pages.svg) are drawn
by hand and go into the bundle as they are.
Run it from this folder after changing a picture; its output is kept in the
tree so that a build needs no drawing tools. The animations are drawn as SVG
frames and put together by ImageMagick's convert, since the picture control
plays GIF animations."""
import os
import struct
import subprocess
import tempfile
import zlib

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


ANIMATION_SIZE = (160, 48)
ANIMATION_FRAMES = 12
ANIMATION_DELAY_CS = 8


def transfer_frame(index, towards_pc):
    # The PC on the left, the panel on the right and the link between them,
    # along which packets move one slot a frame, a packet every four slots.
    w, h = ANIMATION_SIZE
    parts = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" viewBox="0 0 {w} {h}">',
        f'<rect x="0.5" y="0.5" width="{w - 1}" height="{h - 1}" fill="#ffffff" stroke="#c4ccd4"/>',
        '<rect x="8" y="9" width="30" height="22" rx="2" fill="#2f6fa8"/>',
        '<rect x="11" y="12" width="24" height="16" fill="#cfe6ff"/>',
        '<rect x="19" y="31" width="8" height="4" fill="#2f6fa8"/>',
        '<rect x="14" y="35" width="18" height="3" rx="1.5" fill="#2f6fa8"/>',
        '<rect x="120" y="8" width="32" height="32" rx="3" fill="#3b4650"/>',
        '<rect x="123" y="11" width="26" height="19" fill="#7cc6f2"/>',
        '<polyline points="126,26 131,20 135,23 140,16 146,19" fill="none" stroke="#ffffff" '
        'stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/>',
        '<circle cx="127" cy="35" r="1.6" fill="#6bd36f"/>',
        '<circle cx="132" cy="35" r="1.6" fill="#f2b233"/>',
    ]
    slots, x0, x1, y = 17, 46, 114, 24
    place = [x0 + (x1 - x0) * s / (slots - 1) for s in range(slots)]
    for x in place:
        parts.append(f'<circle cx="{x:.1f}" cy="{y}" r="1.3" fill="#c4ccd4"/>')
    for s, x in enumerate(place):
        step = slots - 1 - s if towards_pc else s
        phase = (step - index) % 4
        if phase == 0:
            parts.append(f'<circle cx="{x:.1f}" cy="{y}" r="2.8" fill="#f28c1c"/>')
        elif phase == 1:
            parts.append(f'<circle cx="{x:.1f}" cy="{y}" r="1.9" fill="#f8c48a"/>')
    parts.append("</svg>")
    return "\n".join(parts)


def animation(path, towards_pc):
    with tempfile.TemporaryDirectory() as folder:
        frames = []
        for i in range(ANIMATION_FRAMES):
            frame = os.path.join(folder, f"frame{i:02d}.svg")
            with open(frame, "w") as f:
                f.write(transfer_frame(i, towards_pc))
            frames.append(frame)
        subprocess.run(["convert", "-delay", str(ANIMATION_DELAY_CS), "-loop", "0", *frames,
                        "-layers", "Optimize", path], check=True)


if __name__ == "__main__":
    strip("bitmap128.png", 12)
    strip("bitmap149.png", 12, bright=1.2)
    strip("bitmap150.png", 7)
    strip("bitmap32808.png", 7)
    png("bitmap145.png", 16, 16, lambda x, y: button(x, y, (0, 170, 0), WHITE, 16))
    png("bitmap146.png", 16, 16, lambda x, y: button(x, y, (200, 0, 0), WHITE, 16))
    png("cursor106.png", 32, 32,
        lambda x, y: (200, 0, 0) if abs(x - y) < 2 or abs(x + y - 31) < 2 else WHITE)
    # Busy: the panel's files come to the PC; idle: the other way.
    animation("picture137.gif", towards_pc=True)
    animation("picture135.gif", towards_pc=False)
