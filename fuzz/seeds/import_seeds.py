#!/usr/bin/env python3
"""Writes seed packages for fuzz/import_fuzz.cpp: whole package files (".krt") that the
package writer (tools/krtpack) builds, plain and block-stream compressed, with small blocks
so that the fuzzer meets many block heads, and the writer's catalogue of lying packages.

Usage: import_seeds.py OUTPUT_FOLDER
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools", "krtpack"))
from kpack import samples, variants  # noqa: E402
from kpack.package import Package  # noqa: E402


def packed(description, block_size):
    package = Package(description)
    package.compress = True
    package.block_size = block_size
    return package.to_bytes()


def seeds():
    scenes = {
        "minimal": samples.minimal_scene(),
        "every_kind": samples.every_kind_scene(),
        "container_cycle": samples.container_cycle_scene(),
        "container_self": samples.container_self_scene(),
        "director_cycle": samples.director_cycle_scene(),
    }
    for name, description in scenes.items():
        yield name, Package(description).to_bytes()
        yield name + "_zip", packed(description, 256)
    for name, data in variants.hostile_packages(samples.every_kind_scene()).items():
        yield "hostile_" + name, data


def main(folder):
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds():
        with open(os.path.join(folder, name + ".krt"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
