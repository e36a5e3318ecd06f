#!/usr/bin/env python3
"""Checks an XSPF written by Tovalis with another XML reader: Python's xml.etree.

usage: check_xspf.py WRITE_SAMPLE_PLAYLIST
Runs the program to write the sample queue (tests/core/playlist_samples.h) and compares what
ElementTree reads with the queue's texts.
"""
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

NS = "http://xspf.org/ns/0/"
EXPECTED = [
    {"location": "http://192.168.1.2:8200/MediaItems/21.mp3", "title": "Blue - Green - Red",
     "creator": "Ann Arbor", "image": "http://192.168.1.2:8200/AlbumArt/21-7.jpg",
     "album": "Colours", "trackNum": "3", "duration": "225000"},
    {"location": "http://192.168.1.2:8200/MediaItems/22.flac", "title": "Ÿ Straße 東京 ☃",
     "creator": "Björk", "album": "Homogenic", "trackNum": "12", "duration": "3723500"},
    {"location": "https://music.example:8443/a.ogg?x=1&y=2",
     "title": "<a href=\"x\">&amp; 'quoted'</a>", "creator": "Tom & Jerry",
     "image": "https://music.example/cover.png?s=1&t=2", "album": "Salt <&> Pepper"},
    {"location": "http://192.168.1.2:8200/MediaItems/24.wav", "title": "Untitled",
     "trackNum": "1", "duration": "7000"},
]
# The order XSPF's schema gives a track's children.
ORDER = ["location", "identifier", "title", "creator", "annotation", "info", "image", "album",
         "trackNum", "duration"]


def main():
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "sample.xspf")
        subprocess.run([sys.argv[1], path], check=True)
        root = ET.parse(path).getroot()
    failures = []
    if root.tag != "{%s}playlist" % NS:
        failures.append("root is %s" % root.tag)
    if root.get("version") != "1":
        failures.append("version is %r" % root.get("version"))
    tracks = root.findall("{%s}trackList/{%s}track" % (NS, NS))
    if len(tracks) != len(EXPECTED):
        failures.append("%d tracks, not %d" % (len(tracks), len(EXPECTED)))
    for number, (track, expected) in enumerate(zip(tracks, EXPECTED), 1):
        fields = {child.tag: child.text for child in track}
        wanted = {"{%s}%s" % (NS, name): text for name, text in expected.items()}
        if fields != wanted:
            failures.append("track %d: %r, not %r" % (number, fields, wanted))
        names = [child.tag.split("}")[1] for child in track]
        if names != sorted(names, key=ORDER.index):
            failures.append("track %d: children in the order %s" % (number, names))
    for failure in failures:
        print(failure)
    print("%d tracks checked, %d failures" % (len(tracks), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
