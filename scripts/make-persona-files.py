#!/usr/bin/env python3
"""Draws the product's icon, persona picture and greeting sound into content/.

Run from the repository's root when the artwork changes; the files it writes are committed, so a
build needs neither this script nor any image library (it uses only Python's standard library).

  content/QLIcons.dll        the icon resource: a Windows icon file holding the quill icon in the
                             freedesktop sizes (16 to 256 pixels), readable by desktop icon loaders
  content/icons/hicolor/NxN/apps/quillora.png   the same icon for the desktop's icon theme
  content/Pictures.gif       the persona's picture
  content/Persona/persona-E-S.png, persona-E-S@2x.png
                             the desktop persona's frames: expressions E 1 (normal), 2 (happy),
                             3 (sad), 4 (surprised), 5 (thinking), 6 (asking), each in the states
                             S "rest", "talk" (mouth open) and "wink", at 96x112 and 192x224
                             pixels; fully opaque or fully clear, so the window takes their shape
  content/hello.wav          the persona's greeting sound
"""
import math
import os
import struct
import wave
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "content")
SIZES = [16, 22, 24, 32, 48, 64, 128, 256]


def quill_pixel(x, y, n):
    """RGBA of the icon at pixel (x, y) of an n-by-n image: a round blue badge with a white quill."""
    cx = cy = (n - 1) / 2
    r = n * 0.47
    d = math.hypot(x - cx, y - cy)
    if d > r + 0.5:
        return (0, 0, 0, 0)
    alpha = 255 if d <= r - 0.5 else int(255 * (r + 0.5 - d))
    # The quill: a leaf-shaped vane along the diagonal from lower left to upper right.
    u = ((x - cx) + (cy - y)) / (n * 0.62)   # along the quill, -0.5..0.5
    v = ((x - cx) - (cy - y)) / (n * 0.62)   # across it
    half_width = 0.16 * math.cos(u * math.pi) if -0.5 < u < 0.5 else 0
    if -0.45 < u < 0.5 and abs(v) < half_width and u > -0.3:
        return (250, 250, 245, alpha)
    if -0.62 < u <= -0.3 and abs(v) < 0.03 + 0.5 / n:   # the nib
        return (250, 250, 245, alpha)
    shade = int(40 * (y / n))
    return (30, 90 - shade // 2, 170 - shade, alpha)


def png(n):
    rows = b"".join(b"\0" + b"".join(bytes(quill_pixel(x, y, n)) for x in range(n)) for y in range(n))
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", n, n, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def ico(images):
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, data = b"", b""
    for n, blob in images:
        entries += struct.pack("<BBBBHHII", n % 256, n % 256, 0, 0, 1, 32, len(blob), offset + len(data))
        data += blob
    return header + entries + data


def gif(n):
    """An n-by-n GIF of the icon on white, 8 colours, written with the simplest valid LZW stream
    (a clear code before every few pixels keeps every code 4 bits wide)."""
    palette = [(255, 255, 255), (250, 250, 245), (30, 90, 170), (30, 80, 150), (30, 70, 130),
               (0, 0, 0), (128, 128, 128), (200, 200, 200)]
    def index(p):
        if p[3] < 128:
            return 0
        return min(range(len(palette)), key=lambda i: sum((a - b) ** 2 for a, b in zip(palette[i], p[:3])))
    pixels = [index(quill_pixel(x, y, n)) for y in range(n) for x in range(n)]
    clear, end = 8, 9
    codes = []
    for i, p in enumerate(pixels):
        if i % 6 == 0:
            codes.append(clear)
        codes.append(p)
    codes.append(end)
    bits, nbits, out = 0, 0, bytearray()
    for c in codes:
        bits |= c << nbits
        nbits += 4
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
    if nbits:
        out.append(bits & 0xFF)
    blocks = b"".join(bytes([len(out[i:i + 255])]) + bytes(out[i:i + 255]) for i in range(0, len(out), 255))
    return (b"GIF89a" + struct.pack("<HHBBB", n, n, 0xF2, 0, 0) + b"".join(bytes(c) for c in palette) +
            b"\x2c" + struct.pack("<HHHHB", 0, 0, n, n, 0) + b"\x03" + blocks + b"\x00\x3b")


PERSONA_W, PERSONA_H = 96, 112
# The persona's colours.
SKIN, OUTLINE, INK, QUILL, QUILL_DARK, CHEEK = ((250, 218, 150), (30, 90, 170), (25, 25, 25),
                                                 (245, 245, 240), (30, 80, 150), (235, 140, 120))


def persona_pixel(u, v, expression, state):
    """The colour (r, g, b) of the persona at (u, v) in frame units (0..96, 0..112), or None where
    the frame is clear. A round face under a quill set in a band, eyes and a mouth that follow
    the expression; the talking mouth is open, the winking right eye closed."""
    cx, cy, r = 48.0, 64.0, 38.0
    # The quill: a leaf-shaped feather leaning right above the face.
    a = (u - 60) * 0.8 + (v - 22) * 0.6
    b = -(u - 60) * 0.6 + (v - 22) * 0.8
    if -22 < b < 22 and abs(a) < 7 * math.cos(b / 22 * math.pi / 2):
        return QUILL_DARK if abs(a) < 1.2 else QUILL
    d = math.hypot(u - cx, v - cy)
    if d > r:
        return None
    if d > r - 3.5:
        return OUTLINE
    if 30 < v < 36 and d < r:   # the band that holds the quill
        return OUTLINE
    # Eyes.
    for ex, right in ((34, False), (62, True)):
        ey = 56
        if state == "wink" and right:
            if abs(v - ey) < 1.6 and abs(u - ex) < 6:
                return INK
            continue
        if expression == 2:    # happy: arcs
            if abs(math.hypot(u - ex, v - ey - 3) - 5) < 1.3 and v < ey + 2:
                return INK
        elif expression == 3:  # sad: drooping lids
            if math.hypot(u - ex, v - ey) < 4 and v > ey - 1 + (u - ex) * (-0.4 if right else 0.4):
                return INK
        elif expression == 4:  # surprised: wide
            if abs(math.hypot(u - ex, v - ey) - 5.5) < 1.5:
                return INK
        elif expression == 5 and right:  # thinking: one eye half shut
            if abs(v - ey) < 1.6 and abs(u - ex) < 5:
                return INK
        else:
            if math.hypot(u - ex, v - ey) < 4.2:
                return INK
    # Mouth.
    mx, my = 48, 80
    if state == "talk":
        if ((u - mx) / 9) ** 2 + ((v - my) / 6) ** 2 < 1:
            return (150, 30, 40) if ((u - mx) / 7) ** 2 + ((v - my) / 4) ** 2 < 1 else INK
    elif expression == 2:
        if abs(math.hypot(u - mx, v - my + 8) - 11) < 1.5 and v > my - 2:
            return INK
    elif expression == 3:
        if abs(math.hypot(u - mx, v - my - 10) - 11) < 1.5 and v < my + 2:
            return INK
    elif expression == 4:
        if abs(math.hypot(u - mx, v - my) - 4.5) < 1.4:
            return INK
    elif expression == 6:
        if abs(v - my) < 1.5 and abs(u - mx) < 8:
            return INK
    else:
        if abs(v - my + 0.03 * (u - mx) ** 2) < 1.5 and abs(u - mx) < 10:
            return INK
    if (u - 26) ** 2 + (v - 72) ** 2 < 20 or (u - 70) ** 2 + (v - 72) ** 2 < 20:
        return CHEEK
    return SKIN


def persona_png(expression, state, scale):
    w, h = PERSONA_W * scale, PERSONA_H * scale
    rows = []
    for y in range(h):
        row = bytearray(b"\0")
        for x in range(w):
            c = persona_pixel((x + 0.5) / scale, (y + 0.5) / scale, expression, state)
            row += bytes((0, 0, 0, 0)) if c is None else bytes(c + (255,))
        rows.append(bytes(row))
    return png_image(w, h, b"".join(rows))


def png_image(w, h, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def hello_wav(path):
    rate = 22050
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate)
        frames = bytearray()
        for freq, length in ((660, 0.12), (880, 0.18)):
            for i in range(int(rate * length)):
                envelope = min(1.0, i / 300) * min(1.0, (rate * length - i) / 600)
                frames += struct.pack("<h", int(9000 * envelope * math.sin(2 * math.pi * freq * i / rate)))
        w.writeframes(bytes(frames))


def main():
    images = [(n, png(n)) for n in SIZES]
    with open(os.path.join(ROOT, "QLIcons.dll"), "wb") as f:
        f.write(ico(images))
    for n, blob in images:
        folder = os.path.join(ROOT, "icons", "hicolor", "%dx%d" % (n, n), "apps")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "quillora.png"), "wb") as f:
            f.write(blob)
    with open(os.path.join(ROOT, "Pictures.gif"), "wb") as f:
        f.write(gif(96))
    hello_wav(os.path.join(ROOT, "hello.wav"))
    folder = os.path.join(ROOT, "Persona")
    os.makedirs(folder, exist_ok=True)
    for expression in range(1, 7):
        for state in ("rest", "talk", "wink"):
            for scale in (1, 2):
                name = "persona-%d-%s%s.png" % (expression, state, "@2x" if scale == 2 else "")
                with open(os.path.join(folder, name), "wb") as f:
                    f.write(persona_png(expression, state, scale))


if __name__ == "__main__":
    main()
