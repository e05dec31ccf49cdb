"""Hostile scene scripts played by the headless host: packages written with the package
writer (tools/krtpack) whose interactive square runs a script on every mouse event. Each run
must end in bounded time without crashing, and the script's error must be in the log (the
player's console log goes to standard error).

Environment: QUELM_HOST (the program).
"""

import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "..", "tools", "krtpack"))
from kpack.package import build_package  # noqa: E402

HOST = os.environ.get("QUELM_HOST", "")
# A run of one second takes a few seconds; a script that escaped its limits runs on.
TIMEOUT = 90

# Keeps its own chunk and calls it from every handler. Should the chunk ever run with
# globals other than its scene's own (no host functions there), it calls xpcall with an error
# handler that never ends. The press handler does the same directly, which the instruction
# limit must stop.
KEPT_CHUNK = """
if quelm_setSceneVariable == nil then
  xpcall(function() error("x") end, function() while true do end end)
  return
end
keep = keep or setfenv(1, getfenv(1))
function OnMouseEnter() keep() end
function OnMouseMove() keep() end
function OnLMouseDown()
  xpcall(function() error("x") end, function() while true do end end)
end
"""

# Lua 5.1's matcher recurses once per pattern item.
DEEP_PATTERN = """
function OnMouseEnter() string.find(string.rep("a", 1e6), string.rep("a?", 1e6)) end
"""

# Backtracking over 5,000 characters: more steps than any limit allows.
BACKTRACKING = """
function OnMouseEnter()
  string.find(string.rep("a", 5000), string.rep("(.-)", 8) .. "b")
end
"""


def scripted_package(script):
    """A square that fills the view, whose interactive function holds the script."""
    quad = {"indices": [0, 1, 2, 0, 2, 3],
            "vertices": [[-3, -3, 0], [3, -3, 0], [3, 3, 0], [-3, 3, 0]],
            "normals": [[0, 0, 1]] * 4}
    return build_package({"records": [
        {"kind": "SCENE", "id": 1, "items": [
            ["CAMERA_FGL", 100], ["ACTIVE_CAMERA_INDEX_FUNC", 101], ["DIRECTOR", 180],
            ["ROOT_CONTAINER", 10]]},
        {"kind": "CAMERA_FGL", "id": 100, "position": [0, 0, 2.4], "zoom": 45.0},
        {"kind": "ACTIVE_CAMERA_INDEX_FUNC", "id": 101, "index": 0},
        {"kind": "COLOR_F", "id": 105, "diffuse": [0.2, 0.6, 0.9], "alpha": 1.0},
        dict(kind="GEOMETRY_FGL", id=120, **quad),
        {"kind": "DIRECTOR_F3", "id": 180, "name": "Main"},
        {"kind": "INTERACTIVE_FUNCTION", "id": 190, "name": "square", "script": script},
        {"kind": "SCENETREE_START", "containers": [
            {"id": 10, "entries": [["GEOMETRY_FGL", 120], ["COLOR_F", 105],
                                   ["INTERACTIVE_FUNCTION", 190]]}]},
    ]})


@unittest.skipUnless(os.path.exists(HOST), "QUELM_HOST names no program")
class HostileScripts(unittest.TestCase):
    def play(self, script):
        """Plays the package for one second with the mouse over the square; the run's
        exit status, standard error and duration."""
        with tempfile.TemporaryDirectory() as folder:
            package = os.path.join(folder, "hostile.krt")
            with open(package, "wb") as f:
                f.write(scripted_package(script))
            calls = os.path.join(folder, "calls.jsonl")
            with open(calls, "w") as f:
                f.write('{"time": 0.2, "view": 0, "mouse": "mouseMoved", "x": 80, "y": 45}\n'
                        '{"time": 0.3, "view": 0, "mouse": "mouseMoved", "x": 81, "y": 46}\n'
                        '{"time": 0.4, "view": 0, "mouse": "mouseDown", "x": 81, "y": 46}\n'
                        '{"time": 0.5, "view": 0, "mouse": "mouseUp", "x": 81, "y": 46}\n')
            start = time.monotonic()
            try:
                result = subprocess.run(
                    [HOST, "--attr", "file=" + package, "--attr", "width=160",
                     "--attr", "height=90", "--seconds", "1", "--calls", calls],
                    capture_output=True, text=True, timeout=TIMEOUT,
                    env=dict(os.environ, QUELM_CACHE_DIR=os.path.join(folder, "cache")))
            except subprocess.TimeoutExpired:
                self.fail("the host ran past %d s" % TIMEOUT)
            return result.returncode, result.stderr, time.monotonic() - start

    def test_each_hostile_script_is_stopped_with_a_logged_error(self):
        table = [
            ("a kept chunk reaching an endless error handler", KEPT_CHUNK,
             "script stopped: instruction limit reached"),
            ("a pattern of a million optional items", DEEP_PATTERN, "pattern too complex"),
            ("a backtracking pattern", BACKTRACKING, "instruction limit reached"),
        ]
        for name, script, logged in table:
            with self.subTest(name):
                status, log, took = self.play(script)
                self.assertEqual(status, 0, log[-2000:])
                self.assertIn("[ScriptEngine]", log)
                self.assertIn(logged, log)
                # A run takes under 30 s even on a machine busy with three times as many
                # processes as cores; one whose script escaped its limits runs on, past this
                # bound (and is ended at the time-out).
                self.assertLess(took, TIMEOUT / 2, "the run went on long after its second")


if __name__ == "__main__":
    from strict_skips import main
    main()
