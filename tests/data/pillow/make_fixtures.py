#!/usr/bin/python3
"""Makes the fixtures of the Pillow agreement test: small pictures with stripes and gradients,
kept off the ends of the byte range as photographs are, (for RGBA) under a soft round mask
with holes, and Pillow's 24 px squares of them (LANCZOS resize to the shorter side, centre
crop). Needs python3-pil; run in this folder."""

import math

from PIL import Image


def plan(w, h, e):
    s = max(e / w, e / h)
    nw, nh = max(e, round(w * s)), max(e, round(h * s))
    return nw, nh, (nw - e) // 2, (nh - e) // 2


def square(im, e):
    nw, nh, l, t = plan(im.width, im.height, e)
    return im.resize((nw, nh), Image.LANCZOS).crop((l, t, l + e, t + e))


CASES = [("wide_rgb", 97, 61, "RGB"), ("tall_rgba", 45, 70, "RGBA"), ("small_rgb", 10, 13, "RGB"),
         ("small_rgba", 14, 9, "RGBA")]

for name, w, h, mode in CASES:
    im = Image.new(mode, (w, h))
    px = []
    for y in range(h):
        for x in range(w):
            r = min(255, x * 200 // w + ((x // 3 + y // 4) % 2) * 50)
            g = min(255, y * 180 // h + ((x * y) % 7) * 10 + 20)
            b = min(255, (x + y) * 4 + 30)
            if mode == "RGBA":
                a = max(0, min(255, int(255 * (1.2 - math.hypot(x - w / 2, y - h / 2) / (min(w, h) / 2)))))
                if (x + y) % 11 == 0:
                    a = 0
                px.append((r, g, b, a))
            else:
                px.append((r, g, b))
    im.putdata(px)
    im.save(name + ".png")
    square(im, 24).save(name + "_24.png")
