#!/usr/bin/env python3
"""Writes seed inputs for fuzz/playlist_fuzz.cpp: small playlist files, one a seed, that
load (and a few that are refused), in UTF-8 and with a byte-order mark in UTF-16.

Usage: playlist_seeds.py OUTPUT_FOLDER
"""
import os
import sys

DECLARATION = ('<Declaration><Scenes><Scene id="a" url="a.krt"/><Scene id="b" url="b.krt"/>'
               '</Scenes><Videos><Video id="v" url="v.mp4"/></Videos></Declaration>')


def playlist(attributes, body):
    return '<?xml version="1.0"?>\n<Playlist %s>%s</Playlist>\n' % (attributes, body)


def seeds():
    tracks = ('<Tracks><Track id="0"><TrackInfo start="0" end="4" sceneid="a"/>'
              '<TrackInfo start="4" end="9" sceneid="b"/></Track>'
              '<Track id="1"><TrackInfo start="1" end="2" sceneid="a"/></Track>'
              '<Track id="2"/></Tracks>')
    inputs = ('<VideoInputs><VideoInput input="1"><VideoInfo start="0" end="5" videoid="v"/>'
              '</VideoInput><VideoInput input="4"/></VideoInputs>')
    yield playlist('version="1.0" Duration="10" Preload="2" Loop="true"',
                   DECLARATION + tracks + inputs)
    yield playlist('Duration="3.5"', DECLARATION + tracks)
    yield playlist('Duration="10" Loop="false" Preload="-1"', DECLARATION + tracks + inputs)
    yield playlist('Duration="0"', DECLARATION + tracks)
    yield playlist('Duration="10"', DECLARATION + '<Tracks><Track id="0">'
                   '<TrackInfo start="3" end="2" sceneid="a"/></Track></Tracks>')
    yield playlist('Duration="10"', DECLARATION + '<Tracks><Track id="0">'
                   '<TrackInfo start="0" end="2" sceneid="zz"/></Track></Tracks>')


def main(folder):
    os.makedirs(folder, exist_ok=True)
    for number, text in enumerate(seeds()):
        with open(os.path.join(folder, "seed%02d" % number), "wb") as f:
            f.write(text.encode("utf-8"))
    with open(os.path.join(folder, "seed_utf16"), "wb") as f:
        f.write(next(seeds()).encode("utf-16"))


if __name__ == "__main__":
    main(sys.argv[1])
