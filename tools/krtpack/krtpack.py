#!/usr/bin/env python3
"""krtpack: writes scene packages (".krt"), their index files and lying variants of both.

Written from the file formats alone, apart from the C++ reader, so that the two cannot
share a mistake. Standard library only.

Command line
------------
  krtpack.py package scene.json out.krt [--compress] [--block-size N]
  krtpack.py index scene.json out.idx [--layout KRTX|KRAX|bare] [--id-width 2|4]
  krtpack.py request N [--cached 4,6] [--scene-missing] [--layout KRTX|KRAX]
  krtpack.py request --index file.idx [--cached-hashes 0x1a2b,...]
  krtpack.py sample minimal|every_kind out.json
  krtpack.py hostile scene.json folder/       (one lying package per file)
"request" prints the request text on one line and the count on the next.

Python
------
  sys.path.insert(0, "<source>/tools/krtpack"); import krtpack
  krtpack.build_package(desc, compress=False) -> bytes
  krtpack.build_index(desc, layout="KRTX", id_width=4, count=, width_byte=, trailer=) -> bytes
  krtpack.Package(desc): .records (Record: kind, kind_word, id, hash, payload, size),
      .scene, .entries(), .record(id), .blocks(), .to_bytes(blocks=None); edit, then write
  krtpack.record_payload(record, desc=None) / record_hash(record, desc=None)
  krtpack.request_for(n, cached_entries, scene_cached, layout) -> (text, count)
  krtpack.request_text(entry_hashes, scene_hash or None, cached_hashes) -> (text, count)
  krtpack.request_for_index(index_bytes, cached_hashes) -> (text, count)
  krtpack.blockstream.encode/decode/split_blocks; krtpack.png_bytes; krtpack.half_bits
  krtpack.variants: wrong_trailer, truncated, patched, with_record, oversized_payload,
      retagged, duplicate_id, unsorted_times, record_offset, lying_blocks (+ block_*),
      index_with, hostile_packages, hostile_text_records
  krtpack.samples: minimal_scene, every_kind_scene, container_cycle_scene,
      container_self_scene, director_cycle_scene

Description
-----------
A package description is a dict (the same as JSON):

  {"header": {"file_version": 0x15080000, "second_version": 0,
              "required_version": 0x15080000, "compression": <word>, "reserved": 0,
              "magic": "KRTV"},                   every key optional; numbers or "0x.." texts
   "compress": false,                  records as a block stream (compression word 1)
   "block_size": 204800, "block_mode": "auto" | "raw" | "zlib",
   "records": [record, ...],           written in this order
   "tail": {"hex": ...},               bytes after the last record (to lie)
   "trailer": <u32>}                   a wrong trailer on purpose (default: the CRC-32)

A record is {"kind": name or number, "id": u32, ...fields of its kind}. Every record also
takes: "hash" (default: CRC-32 of the u16 kind and the payload), "kind_word" (the kind
written in the head, to lie), "payload" (bytes replacing the encoded payload; required for
kinds without an encoder), "append" (bytes after the payload), "payload_size" (the size
written in the head). Bytes are given as hex text, {"hex": ..}, {"b64": ..}, {"utf8": ..}
or {"repeat": hex, "times": n}. The scene object is the first record of kind 0; the index
lists every other record in package order.

References to records (texture image, DVE image and clips, director channels, child,
next) are an id, whose hash is looked up in the description (0 when absent), or
[id, hash]. Container entries and scene items are [kind, id] pairs and carry no hash.
Floats accept "nan", "inf", "-inf" and "0x.." raw bits of the stored width.

Fields by kind (defaults in parentheses):
  SCENE             items: [[kind, id], ...] ([60] has no id)
  SCENETREE_START   containers: [container, ...] children and next siblings first; id
                    defaults to the last (root) container's; end (true) writes kind 62;
                    each container may set kind_word (60)
  CHARACTER_CONTAINER and tree containers
                    entries: [[kind, id]]; own_id (id); own_hash; end (true) writes kind 61
  CAMERA_FGL        orientation, position, aspect, far, near, zoom, type (1),
                    track_orientation, track_position
  INFINITELIGHT_F   color, position, direction, track_orientation, track_position
  LOCALLIGHT_F      color, position, track_orientation, track_position
  SPOTLIGHT_F       color, direction, position, angle, attenuation, tracking ids
  MATERIAL_F        diffuse, ambient, emission, specular, alpha, shininess
  COLOR_F           diffuse, alpha
  TRANSFORMATION_FGL position, rotation, scaling, center
  EXPERT            backface, blend_equation, two_sided, smooth, draw_mode,
                    wireframe_width, mirror_type, z_draw, inherited
  LOOKAT            auto_rotation, billboard_axis
  WINDOWMASK_F      x, y, height, width, track_position
  IMAGE             width, height, authored_width, authored_height, encoded, format,
                    flag, and data | pixels {fill | checker, cell} | png {width, height,
                    mode gray|rgb|rgba|palette, fill | checker | rows, palette,
                    transparency}; data_len lies
  VDOIMAGE          video_source
  TEXTURE_F         env_constant, env_mode, coord_gen, filter, reserved, wrap, center,
                    position, rotation, scaling, auto_scale, border_crop_width,
                    border_crop_height, image (reference)
  GEOMETRY_FGL, GEOMETRY2D_FGL, GEOMETRY_FGL_HALF, GEOMETRY2D_FGL_HALF
                    animated, transparent, indices, vertices ([x, y(, z)]), texcoords,
                    normals, colors ([r, g, b, a] bytes), outline_vertices,
                    outline_texcoords, outline_normals, outline_colors, meshes;
                    lies per array: NAME_count, NAME_block_len, NAME_block
  channels          frame_size, frame_count, step, start, end, pre_loop, pre_swing,
                    post_loop, post_swing, target [id, property]; then
    FLOAT/INT/UNSIGNEDINTCHANNEL   values (numbers, or a list per key); times, evenly
                    spaced, in place of start, end and step (uneven ones are refused)
    BOOLCHANNEL, INTCHANNELNOINTERPOLATION   values, times
    CLIPCHANNEL     keys [{name, in, out, time}]
    ACTIONCHANNEL   keys [{action, time}]
    COMMANDCHANNEL  keys [{clip, param, time} or {raw, time}]
    GEOMCHANNEL     frames: a list of elements per key, by the target property
    MEDIACHANNEL    keys [{time, command, file}]
                    lies per block: NAME_block_len, NAME_block, lengths
  CONTROLTEXT, CONTROLIMAGE   name, value, control_target (name_len, value_len lie)
  ALPHAFUNC alpha; MASKFUNC mode, value; CLIPPERVALUEFUNC, MASKINVERTFUNC value;
  ZSORTOFFFUNC off; ACTIVEFUNC active; CHARADVANCEFUNC advance;
  ACTIVE_CAMERA_INDEX_FUNC index (0-based); INTERACTIVE_FUNCTION name, script
  DVE_CONTAINER     position [x, y], size [x, y], alpha, priority, crop [l, r, t, b],
                    layer, has_local_clip, and image (a reference: static picture) or
                    clips [references]; only_static_picture, clip_count lie
  DIRECTOR_F, DIRECTOR_F2, DIRECTOR_F3
                    channels [references], auto_start, need_to_process, tags, name,
                    child, next, reverse (written only when given); tags of DIRECTOR_F
                    are times, of the others {name, time, type, pause, direction,
                    data (F3)}; channel_count, tag_count, tag_block_len, name_len lie
  ARCHIVE           name, data; name_len, data_len lie
  VDOCLIP           name (UTF-8), auto_play, loop, rate, duration, position, in_position,
                    out_position, video_device_format, force_opaque, auto_scale,
                    border_crop_x, border_crop_y, audio_device_format, status_loaded,
                    status_eof, stream_width, stream_height, has_video, has_audio, local,
                    volume, video_source (-1); name_len lies
  AUDIOCLIP         byte (0)
  EXTERNALVDO       video_source (0), need_new_address (true)
  CLIPPER_F         position, rotation, active (true), reverse, tracking (container id)
  PARTICLE          the 45 parameters of kpack/records/particles.py by key, alpha_curve
                    (floats), color_band ([[r, g, b], ...] or bytes); alpha_len,
                    color_len lie
  BASEFONT          ascender, descender, unit_divisor, char_map [[code, glyph]], glyphs
                    [{advance, flags, points [[x, y]], tags, contours (last point of
                    each)}] (kpack.outlines makes squares, rings, conic domes and fonts);
                    map_count, glyph_count, per glyph point_count, contour_count and
                    points/tags/contours _block_len, _block lie
  TEXTCONTAINER, TEXTCONTAINER2, KRTTOKEN_TEXTCONTAINER3
                    shadow, text (UTF-8), shadow_characters, characters (references),
                    effects (first layout: nine references by slot name or a list; the
                    others: a list of ids); text_len, character_count, effect_count lie
  TEXT, KRTTOKEN_TEXT2
                    text (UTF-16LE), char_spacing, line_height, word_spacing, h_align,
                    v_align, further, shadow, shadow_angle, shadow_distance, shadow_depth,
                    (TEXT2) shadow_color, shadow_alpha, shadow_material, styles [[font id,
                    render kind]], word_wrap, wrap_width, wrap_height, (TEXT2) effects
                    [ids]; text_len, effect_count lie
  TEXT_EFFECT_*     the base block (progress, timing, order, soft_ramp, band_width,
                    band_fill, seed, skip_spaces, skip_line_feeds) and the fields of
                    kpack/records/text_effects.py; ARRANGE: its fields, positions_x,
                    advances (float lists; _len and _block lie), shadow_offset
A new kind is one encoder function registered in kpack/records (see registry.py).
"""

import argparse
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from kpack import blockstream, samples, variants  # noqa: E402,F401
from kpack.binary import float_to_half_bits, half_bits, half_bits_to_float  # noqa: E402,F401
from kpack.index import build_index, index_bytes  # noqa: E402,F401
from kpack.kinds import kind_name, kind_number, link_kind  # noqa: E402,F401
from kpack.package import (Context, Package, build_package, crc32,  # noqa: E402,F401
                           with_trailer)
from kpack.png import png_bytes, png_from_description  # noqa: E402,F401
from kpack.records import ENCODERS, encoder  # noqa: E402,F401
from kpack.request import (IDX_CRC_ERROR, REQUEST_FULL, REQUEST_NONE,  # noqa: E402,F401
                           parse_index, request_for, request_for_index, request_text)


def record_payload(record, description=None):
    """The payload bytes of one record description (references resolved in description)."""
    return Context((description or {}).get("records", [record])).encode(record).payload


def record_hash(record, description=None):
    return Context((description or {}).get("records", [record])).encode(record).hash


SAMPLES = {"minimal": samples.minimal_scene, "every_kind": samples.every_kind_scene}


def _load(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def _write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def _numbers(text):
    return [int(item, 0) for item in text.split(",") if item.strip()] if text else []


def _cmd_package(args):
    description = _load(args.scene)
    package = Package(description)
    if args.compress:
        package.compress = True
    if args.block_size:
        package.block_size = args.block_size
    _write(args.out, package.to_bytes())


def _cmd_index(args):
    _write(args.out, build_index(_load(args.scene), args.layout, args.id_width))


def _cmd_request(args):
    if args.index:
        with open(args.index, "rb") as f:
            text, count = request_for_index(f.read(), _numbers(args.cached_hashes))
    else:
        if args.n is None:
            raise SystemExit("request needs N or --index")
        text, count = request_for(args.n, _numbers(args.cached), not args.scene_missing,
                                  args.layout)
    print(text)
    print(count)


def _cmd_sample(args):
    with open(args.out, "w", encoding="utf-8") as f:
        json.dump(SAMPLES[args.name](), f, indent=1)


def _cmd_hostile(args):
    os.makedirs(args.folder, exist_ok=True)
    for name, data in sorted(variants.hostile_packages(_load(args.scene)).items()):
        _write(os.path.join(args.folder, name + ".krt"), data)


def main(argv=None):
    parser = argparse.ArgumentParser(prog="krtpack.py", description=__doc__.split("\n")[0])
    commands = parser.add_subparsers(dest="command", required=True)

    p = commands.add_parser("package", help="a package from a scene description")
    p.add_argument("scene")
    p.add_argument("out")
    p.add_argument("--compress", action="store_true")
    p.add_argument("--block-size", type=int)
    p.set_defaults(run=_cmd_package)

    p = commands.add_parser("index", help="the index of a scene description")
    p.add_argument("scene")
    p.add_argument("out")
    p.add_argument("--layout", choices=("KRTX", "KRAX", "bare"), default="KRTX")
    p.add_argument("--id-width", type=int, choices=(2, 4), default=4)
    p.set_defaults(run=_cmd_index)

    p = commands.add_parser("request", help="the request text of an index read")
    p.add_argument("n", type=int, nargs="?")
    p.add_argument("--cached", help="1-based entry numbers in the cache, comma-separated")
    p.add_argument("--scene-missing", action="store_true")
    p.add_argument("--layout", choices=("KRTX", "KRAX"), default="KRTX")
    p.add_argument("--index", help="an index file to read instead of N")
    p.add_argument("--cached-hashes", help="content hashes in the cache, comma-separated")
    p.set_defaults(run=_cmd_request)

    p = commands.add_parser("sample", help="a ready-made description as JSON")
    p.add_argument("name", choices=sorted(SAMPLES))
    p.add_argument("out")
    p.set_defaults(run=_cmd_sample)

    p = commands.add_parser("hostile", help="lying packages built on a description")
    p.add_argument("scene")
    p.add_argument("folder")
    p.set_defaults(run=_cmd_hostile)

    args = parser.parse_args(argv)
    args.run(args)


if __name__ == "__main__":
    main()
