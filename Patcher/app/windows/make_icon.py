#!/usr/bin/env python3
"""Makes the launcher's icon group from the page's logo: the logo centred on a
rounded square of the page's background colour, at six sizes, each image a
PNG inside one .ico file.

usage: make_icon.py logo.png out.ico
"""

import struct
import sys
import zlib

SIZES = (16, 24, 32, 48, 64, 256)
BACKGROUND = (13, 20, 38, 255)  # #0D1426, the page's background


def fail(message):
    print("make_icon: " + message, file=sys.stderr)
    sys.exit(1)


def read_png(path):
    """RGBA rows of an 8-bit, non-interlaced RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail(path + ": not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        fail(path + ": only 8-bit RGB or RGBA PNG without interlacing")
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            upper_left = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - upper_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - upper_left)
                predictor = left if pa <= pb and pa <= pc else (up if pb <= pc else upper_left)
                line[i] = (line[i] + predictor) & 0xFF
        previous = line
        if channels == 3:
            rows.append([tuple(line[x * 3:x * 3 + 3]) + (255,) for x in range(width)])
        else:
            rows.append([tuple(line[x * 4:x * 4 + 4]) for x in range(width)])
    return width, height, rows


def over(top, bottom):
    """`top` composited over `bottom`, both straight RGBA."""
    a = top[3] / 255.0
    b = bottom[3] / 255.0 * (1 - a)
    out = a + b
    if out == 0:
        return (0, 0, 0, 0)
    return tuple(int(round((top[i] * a + bottom[i] * b) / out)) for i in range(3)) + (int(round(out * 255)),)


def inside_rounded_square(x, y, size, radius):
    cx = min(max(x, radius), size - 1 - radius)
    cy = min(max(y, radius), size - 1 - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def canvas_from_logo(width, height, rows):
    """A square canvas with the logo centred and a margin around it."""
    size = int(width * 1.08)
    radius = size // 6
    offset_x = (size - width) // 2
    offset_y = (size - height) // 2
    canvas = []
    for y in range(size):
        line = []
        for x in range(size):
            pixel = BACKGROUND if inside_rounded_square(x, y, size, radius) else (0, 0, 0, 0)
            lx, ly = x - offset_x, y - offset_y
            if 0 <= lx < width and 0 <= ly < height:
                pixel = over(rows[ly][lx], pixel)
            line.append(pixel)
        canvas.append(line)
    return size, canvas


def resample(size, canvas, target):
    """Area average with premultiplied alpha."""
    scale = size / target
    out = []
    for ty in range(target):
        y0, y1 = int(ty * scale), max(int((ty + 1) * scale), int(ty * scale) + 1)
        line = []
        for tx in range(target):
            x0, x1 = int(tx * scale), max(int((tx + 1) * scale), int(tx * scale) + 1)
            r = g = b = a = 0
            count = 0
            for y in range(y0, y1):
                for pixel in canvas[y][x0:x1]:
                    alpha = pixel[3]
                    r += pixel[0] * alpha
                    g += pixel[1] * alpha
                    b += pixel[2] * alpha
                    a += alpha
                    count += 1
            if a == 0:
                line.append((0, 0, 0, 0))
            else:
                line.append((r // a, g // a, b // a, a // count))
        out.append(line)
    return out


def png_bytes(rows):
    height, width = len(rows), len(rows[0])
    raw = b"".join(b"\x00" + bytes(c for pixel in row for c in pixel) for row in rows)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico_bytes(images):
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, bodies = b"", b""
    for size, body in images:
        dimension = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dimension, dimension, 0, 0, 1, 32, len(body), offset)
        bodies += body
        offset += len(body)
    return header + entries + bodies


def main(argv):
    if len(argv) != 3:
        fail("usage: make_icon.py logo.png out.ico")
    width, height, rows = read_png(argv[1])
    size, canvas = canvas_from_logo(width, height, rows)
    images = [(target, png_bytes(resample(size, canvas, target))) for target in SIZES]
    with open(argv[2], "wb") as f:
        f.write(ico_bytes(images))


if __name__ == "__main__":
    main(sys.argv)
