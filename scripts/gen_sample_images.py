#!/usr/bin/env python3
"""Writes the four pictures of the sample site's pantry page (examples/pantry.html), drawn here
pixel by pixel and encoded by netpbm (installed by scripts/setup):

  examples/jar.bmp    a jar of jam, 24-bit BMP (ppmtobmp -bpp=24)
  examples/leaf.gif   a leaf on a transparent background, GIF (pamtogif -transparent)
  examples/flour.png  a sack of flour in greys, 8-bit grey PNG, no palette (pnmtopng -force)
  examples/bread.jpg  a loaf of bread, baseline JPEG (pnmtojpeg)

A one-off tool, not a build step. Run from the repository's root:
  python3 scripts/gen_sample_images.py
"""
import math
import subprocess


def ppm(width, height, pixel):
    """A binary PPM of width x height whose pixel (x, y) is pixel(x, y) = (r, g, b)."""
    rows = bytearray()
    for y in range(height):
        for x in range(width):
            rows.extend(pixel(x, y))
    return b"P6 %d %d 255\n" % (width, height) + bytes(rows)


def pgm(width, height, level):
    """A binary PGM of width x height whose pixel (x, y) is level(x, y)."""
    rows = bytearray(level(x, y) for y in range(height) for x in range(width))
    return b"P5 %d %d 255\n" % (width, height) + bytes(rows)


def inside_ellipse(x, y, cx, cy, rx, ry):
    return ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1.0


def jar(x, y):
    # A glass jar of red jam with a checked lid on a pale wall.
    if 10 <= x < 38 and 4 <= y < 11:
        return (200, 40, 40) if (x // 4 + y // 4) % 2 == 0 else (245, 245, 245)
    if 8 <= x < 40 and 11 <= y < 44:
        shade = 150 + (x - 8) * 2
        return (min(shade, 230), 20, 40) if y >= 16 else (210, 220, 225)
    return (238, 232, 215)


MAGENTA = (255, 0, 255)


def leaf(x, y):
    # A green leaf turned by 45 degrees with a darker vein, on magenta (the transparent colour).
    u = ((x - 24) + (y - 24)) / math.sqrt(2)
    v = ((x - 24) - (y - 24)) / math.sqrt(2)
    if (u / 21) ** 2 + (v / 11) ** 2 <= 1.0:
        return (30, 110, 40) if abs(v) < 1.0 else (60 + int(u) % 8, 170, 70)
    return MAGENTA


def flour(x, y):
    # A sack of flour: a grey sack shaded from the left, a tied neck, a light background.
    if 22 <= x < 34 and 2 <= y < 10:
        return 110
    if inside_ellipse(x, y, 28, 30, 20, 20):
        return min(255, 120 + (x - 8) * 3 + (y % 7))
    return 235


def bread(x, y):
    # A loaf with a crust shaded by height and three cuts, on a wooden board.
    if inside_ellipse(x, y, 32, 24, 28, 16):
        if y < 24 and any(abs(x - c - (y - 16) // 2) <= 1 for c in (16, 30, 44)):
            return (240, 210, 150)
        return (190 - abs(y - 20) * 3, 120 - abs(y - 20) * 2, 50)
    return (140 + (x * 7 + y * 3) % 20, 100 + (x * 3) % 15, 60)


def encode(command, data, path):
    with open(path, "wb") as out:
        subprocess.run(command, input=data, stdout=out, check=True)


encode(["ppmtobmp", "-bpp=24"], ppm(48, 48, jar), "examples/jar.bmp")
encode(["pamtogif", "-transparent=rgb:ff/00/ff"], ppm(48, 48, leaf), "examples/leaf.gif")
encode(["pnmtopng", "-force"], pgm(56, 52, flour), "examples/flour.png")
encode(["pnmtojpeg", "-quality=85"], ppm(64, 48, bread), "examples/bread.jpg")
