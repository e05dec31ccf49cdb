"""Packages whose links nest thousands of levels deep, written by tools/krtpack and played by
the headless host: directors chained through first children or next siblings, containers
chained through children, texts whose characters hold texts. Each such scene is refused with
a log line naming the bound (the host then ends with status 1, its file did not load), or
plays (status 0); the host never runs out of stack. Chains of next siblings (of directors
and of containers) are read and walked in loops and play whole.

Environment: QUELM_HOST (the program).
"""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tools", "krtpack"))
from kpack.package import build_package  # noqa: E402
from kpack.samples import ROOT  # noqa: E402

HOST = os.environ.get("QUELM_HOST", "")
TIMEOUT = 300
DEPTH = 10000
# The nesting the engine builds, as documented in docs/limits.md.
MAX_NESTING = 1000
REFUSAL = "nested deeper than %d levels" % MAX_NESTING
FIRST = 1000


def scene(items, *records, containers=({"id": ROOT},)):
    return {"records": [{"kind": "SCENE", "id": 1, "items": items + [["ROOT_CONTAINER", ROOT]]},
                        *records,
                        {"kind": "SCENETREE_START", "containers": list(containers)}]}


def director_chain(link, count):
    """count directors, each the link (child or next) of the one before."""
    directors = [{"kind": "DIRECTOR_F3", "id": FIRST + i, "name": "D%d" % i}
                 for i in range(count)]
    # [id, hash]: the engine finds linked directors by id; a hash left to the writer would
    # have it encode the whole chain below each link.
    for before, after in zip(directors, directors[1:]):
        before[link] = [after["id"], 0]
    return scene([["DIRECTOR", FIRST]], *directors)


def container_chain(link, count):
    """count containers below the root, each the child (or next) of the one after it."""
    containers = [{"id": FIRST}]
    for i in range(1, count):
        containers.append({"id": FIRST + i, "entries": [[link, FIRST + i - 1]]})
    containers.append({"id": ROOT, "entries": [["CHILD_CONTAINER", FIRST + count - 1]]})
    return scene([], containers=containers)


def text_chain(count):
    """count texts under the root, each the drawable of the one character of the one
    before: text, character, text, character, ..."""
    records = []
    for i in range(count):
        text, character = FIRST + 2 * i, FIRST + 2 * i + 1
        records.append({"kind": "KRTTOKEN_TEXTCONTAINER3", "id": text, "text": "A",
                        "characters": [[character, 0]], "effects": []})
        entries = [["DRAWABLE", text + 2]] if i + 1 < count else []
        records.append({"kind": "CHARACTER_CONTAINER", "id": character, "entries": entries})
    return scene([], *records,
                 containers=[{"id": ROOT, "entries": [["DRAWABLE", FIRST]]}])


def joined_text_chain(pieces, count):
    """pieces chains of count texts, each as text_chain makes them; the last character of
    a piece shows the first text of the piece before, which is read by then: each piece is
    the drawable of a container of the scene tree, the last one of the root."""
    records, containers = [], []
    for piece in range(pieces):
        first = FIRST + 2 * count * piece
        for i in range(count):
            text, character = first + 2 * i, first + 2 * i + 1
            records.append({"kind": "KRTTOKEN_TEXTCONTAINER3", "id": text, "text": "A",
                            "characters": [[character, 0]], "effects": []})
            below = text + 2 if i + 1 < count else first - 2 * count if piece else None
            entries = [["DRAWABLE", below]] if below else []
            records.append({"kind": "CHARACTER_CONTAINER", "id": character,
                            "entries": entries})
        containers.append({"id": ROOT if piece + 1 == pieces else FIRST - 1 - piece,
                           "entries": [["DRAWABLE", first]]})
    return scene([], *records, containers=containers)


def play(package_bytes):
    """Plays the package for 5 frames; the finished process."""
    with tempfile.TemporaryDirectory() as folder:
        package = os.path.join(folder, "deep.krt")
        with open(package, "wb") as f:
            f.write(package_bytes)
        cache = os.path.join(folder, "cache")
        os.mkdir(cache, 0o700)
        return subprocess.run([HOST, "--attr", "file=" + package, "--attr", "width=64",
                               "--attr", "height=36", "--frames", "5"],
                              capture_output=True, text=True, timeout=TIMEOUT,
                              env=dict(os.environ, QUELM_CACHE_DIR=cache))


@unittest.skipUnless(os.path.exists(HOST), "QUELM_HOST names no program")
class DeepLinks(unittest.TestCase):
    def test_scenes_nested_past_the_bound_are_refused_and_the_host_goes_on(self):
        table = [
            ("directors through first children", director_chain("child", DEPTH)),
            ("containers through children", container_chain("CHILD_CONTAINER", DEPTH)),
            ("texts inside characters", text_chain(DEPTH // 2)),
            ("texts inside characters, read in pieces", joined_text_chain(20, 400)),
        ]
        for name, description in table:
            with self.subTest(name):
                result = play(build_package(description))
                self.assertEqual(result.returncode, 1, result.stderr[-3000:])
                self.assertNotIn("AddressSanitizer", result.stderr)
                self.assertIn(REFUSAL, result.stderr, result.stderr[-3000:])
                self.assertIn("did not load: error 102", result.stderr)

    def test_scenes_at_the_bound_or_long_only_in_siblings_play(self):
        # The scene's record is the first level of what it names, the root container the
        # first level of the tree.
        table = [
            ("directors through first children", director_chain("child", MAX_NESTING - 1)),
            ("containers through children", container_chain("CHILD_CONTAINER", MAX_NESTING - 1)),
            ("containers through next siblings", container_chain("NEXT_CONTAINER", DEPTH)),
            # A show's top-level directors: siblings are no nesting.
            ("directors through next siblings", director_chain("next", DEPTH)),
        ]
        for name, description in table:
            with self.subTest(name):
                result = play(build_package(description))
                self.assertEqual(result.returncode, 0, result.stderr[-3000:])
                self.assertNotIn("AddressSanitizer", result.stderr)
                self.assertNotIn(REFUSAL, result.stderr)
                self.assertNotIn("Loading Error", result.stderr, result.stderr[-3000:])


if __name__ == "__main__":
    from strict_skips import main
    main()
