#!/usr/bin/python3
"""Pillow's side of bench_covers: the same covers squared by Pillow, timed, and its squares.

Started by bench_covers with the folder of cover files (NNN.jpg, NNN.png) and the edge. It reads
every file into memory first, then answers one command a line on stdin, one line on stdout:

  time KIND WAY  squares every cover of KIND (jpg or png) on two threads (Pillow lets go of the
                 interpreter while it decodes and resamples) and prints the seconds taken;
                 WAY "plain" is open + LANCZOS resize + centre crop, "draft" first asks the JPEG
                 decoder for a 1/2, 1/4 or 1/8 scale that keeps twice the size needed, as
                 Image.thumbnail does
  ref KIND DIR   writes each plain square's raw bytes to DIR/NNN.KIND.raw and prints "ok"
  drift KIND     prints the mean difference (out of 255) of the draft squares from the plain ones
  quit
"""

import concurrent.futures
import io
import os
import sys
import time

from PIL import Image, ImageChops, ImageStat

WORKERS = 2


def plan(width, height, edge):
    """Tovalis's square plan: the shorter side to edge (half to even), the middle kept."""
    scale = max(edge / width, edge / height)
    new_width = max(edge, round(width * scale))
    new_height = max(edge, round(height * scale))
    return new_width, new_height, (new_width - edge) // 2, (new_height - edge) // 2


def square(data, edge, draft):
    image = Image.open(io.BytesIO(data))
    if draft and image.format == "JPEG":
        new_width, new_height, _, _ = plan(image.width, image.height, edge)
        image.draft("RGB", (2 * new_width, 2 * new_height))
    if image.mode not in ("RGB", "RGBA"):
        image = image.convert("RGB")
    new_width, new_height, left, top = plan(image.width, image.height, edge)
    image = image.resize((new_width, new_height), Image.LANCZOS)
    return image.crop((left, top, left + edge, top + edge))


def main():
    folder, edge = sys.argv[1], int(sys.argv[2])
    covers = {"jpg": [], "png": []}
    for name in sorted(os.listdir(folder)):
        stem, _, kind = name.rpartition(".")
        if kind in covers:
            with open(os.path.join(folder, name), "rb") as f:
                covers[kind].append((stem, f.read()))
    pool = concurrent.futures.ThreadPoolExecutor(WORKERS)
    for line in sys.stdin:
        words = line.split()
        if not words or words[0] == "quit":
            break
        if words[0] == "time":
            kind, draft = words[1], words[2] == "draft"
            start = time.perf_counter()
            list(pool.map(lambda item: square(item[1], edge, draft).tobytes(), covers[kind]))
            print(f"{time.perf_counter() - start:.6f}", flush=True)
        elif words[0] == "ref":
            kind, out = words[1], words[2]
            for stem, data in covers[kind]:
                with open(os.path.join(out, f"{stem}.{kind}.raw"), "wb") as f:
                    f.write(square(data, edge, False).tobytes())
            print("ok", flush=True)
        elif words[0] == "drift":
            means = []
            for _, data in covers[words[1]]:
                difference = ImageChops.difference(square(data, edge, False), square(data, edge, True))
                means.extend(ImageStat.Stat(difference).mean)
            print(f"{sum(means) / len(means):.6f}", flush=True)
    pool.shutdown()


if __name__ == "__main__":
    main()
