#!/usr/bin/python3
"""Makes the fixtures of the Pillow agreement test (images_test.cpp, PillowAgreementTest): Pillow's
24 px squares (LANCZOS resize of the shorter side to 24, centre crop) of small pictures with
stripes and gradients, kept off the ends of the byte range as photographs are, under a soft
round mask with holes for RGBA. The test paints the same pictures with the same integer formula.
Each NAME.txt holds "WIDTH HEIGHT BANDS" of the source, then the square's bytes, one row a line.
Needs python3-pil; run in this folder."""

from PIL import Image

CASES = [("wide_rgb", 97, 61, 3), ("tall_rgba", 45, 70, 4), ("small_rgb", 10, 13, 3), ("small_rgba", 14, 9, 4)]
EDGE = 24


def colour(x, y, w, h, bands):
    r = min(255, x * 200 // w + ((x // 3 + y // 4) % 2) * 50)
    g = min(255, y * 180 // h + ((x * y) % 7) * 10 + 20)
    b = min(255, (x + y) * 4 + 30)
    if bands == 3:
        return (r, g, b)
    dx, dy = 2 * x - w, 2 * y - h
    a = 0 if (x + y) % 11 == 0 else max(0, min(255, 306 - 306 * (dx * dx + dy * dy) // (min(w, h) ** 2)))
    return (r, g, b, a)


def square(im, e):
    s = max(e / im.width, e / im.height)
    nw, nh = max(e, round(im.width * s)), max(e, round(im.height * s))
    l, t = (nw - e) // 2, (nh - e) // 2
    return im.resize((nw, nh), Image.LANCZOS).crop((l, t, l + e, t + e))


for name, w, h, bands in CASES:
    im = Image.new("RGB" if bands == 3 else "RGBA", (w, h))
    im.putdata([colour(x, y, w, h, bands) for y in range(h) for x in range(w)])
    data = square(im, EDGE).tobytes()
    row = EDGE * bands
    with open(name + ".txt", "w") as f:
        f.write(f"{w} {h} {bands}\n")
        for y in range(EDGE):
            f.write(" ".join(str(v) for v in data[y * row:(y + 1) * row]) + "\n")
