"""Hostile scene scripts played by the headless host: packages written with the package
writer (tools/krtpack) whose interactive square runs a script on every mouse event. Each run
must end in bounded time without crashing, and the script's error must be in the log (the
player's console log goes to standard error). Scripts that store large texts through the
host functions must leave the host's memory bounded (its peak resident set, measured).

Environment: QUELM_HOST (the program).
"""

import json
import os
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "krtpack"))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
from kpack.package import build_package  # noqa: E402
from measured_run import run_measured  # noqa: E402

HOST = os.environ.get("QUELM_HOST", "")
# A run of one second takes a few seconds; a script that escaped its limits runs on.
TIMEOUT = 90
# The most a host playing the one-square package may hold. It plays in about 260 MiB (under
# AddressSanitizer); scripts that stored their texts without bound took it past 1 GiB within
# a second of play (and to several GiB when let run).
MEMORY_CEILING = 1 << 30
# What no run needs: a host past it is stopped at once.
ANY_RUN_CEILING = 3 << 30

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


# Scripts that store large texts through host functions: each handler stores one text of
# 500,000 characters (as much as one handler's instructions pay for: a host function is
# charged for each byte it is given), on every mouse event, and the release reports "kept"
# to the page. Each store past its bound is refused with a script error, where without a
# bound each took 2 MB (the text as wide characters) and more, kept until the scene went.
# Scene variables under new names; the release stores and reads back a small one.
SCENE_VARIABLES = """
function Hoard()
  local big = string.rep("v", 5e5)
  stored = (stored or 0) + 1
  quelm_setSceneVariable("k" .. stored, big)
end
OnMouseEnter, OnMouseMove, OnLMouseDown = Hoard, Hoard, Hoard
function OnLMouseUp()
  quelm_setSceneVariable("small", "kept")
  quelm_callHostScript("Report", quelm_getSceneVariable("small"))
end
"""

# Page-function calls (records for the page) with a parameter of 500,000 characters.
CALL_HOST_SCRIPT = """
function Call()
  local big = string.rep("p", 5e5)
  quelm_callHostScript("Page", big)
end
OnMouseEnter, OnMouseMove, OnLMouseDown = Call, Call, Call
function OnLMouseUp() quelm_callHostScript("Report", "kept") end
"""

# Messages for the usage collector (the default one, which scripts may name): the first
# waits to be sent, the next that does not fit is refused.
SEND_MESSAGE = """
function Send()
  local big = string.rep("m", 5e5)
  quelm_sendMessage("http://collector.quelm.example/collector/services/clientservice.php", big)
end
OnMouseEnter, OnMouseMove, OnLMouseDown = Send, Send, Send
function OnLMouseUp() quelm_callHostScript("Report", "kept") end
"""

# Mouse events over the square: two moves, a press and a release; or sixteen moves first.
MOUSE_OVER = [{"time": 0.2, "mouse": "mouseMoved"}, {"time": 0.3, "mouse": "mouseMoved"},
              {"time": 0.4, "mouse": "mouseDown"}, {"time": 0.5, "mouse": "mouseUp"}]
MOUSE_AROUND = ([{"time": 0.05 * i, "mouse": "mouseMoved"} for i in range(1, 17)] +
                [{"time": 0.85, "mouse": "mouseDown"}, {"time": 0.9, "mouse": "mouseUp"}])


def square_package(script=None, director=None):
    """A square that fills the view, under a director "Main" (with the fields of director,
    such as its tags); with a script, the square's interactive function holds it."""
    quad = {"indices": [0, 1, 2, 0, 2, 3],
            "vertices": [[-3, -3, 0], [3, -3, 0], [3, 3, 0], [-3, 3, 0]],
            "normals": [[0, 0, 1]] * 4}
    entries = [["GEOMETRY_FGL", 120], ["COLOR_F", 105]]
    records = [
        {"kind": "SCENE", "id": 1, "items": [
            ["CAMERA_FGL", 100], ["ACTIVE_CAMERA_INDEX_FUNC", 101], ["DIRECTOR", 180],
            ["ROOT_CONTAINER", 10]]},
        {"kind": "CAMERA_FGL", "id": 100, "position": [0, 0, 2.4], "zoom": 45.0},
        {"kind": "ACTIVE_CAMERA_INDEX_FUNC", "id": 101, "index": 0},
        {"kind": "COLOR_F", "id": 105, "diffuse": [0.2, 0.6, 0.9], "alpha": 1.0},
        dict(kind="GEOMETRY_FGL", id=120, **quad),
        dict({"kind": "DIRECTOR_F3", "id": 180, "name": "Main"}, **(director or {})),
    ]
    if script is not None:
        records.append({"kind": "INTERACTIVE_FUNCTION", "id": 190, "name": "square",
                        "script": script})
        entries.append(["INTERACTIVE_FUNCTION", 190])
    records.append({"kind": "SCENETREE_START", "containers": [{"id": 10, "entries": entries}]})
    return build_package({"records": records})


def scripted_package(script):
    """A square that fills the view, whose interactive function holds the script."""
    return square_package(script=script)


@unittest.skipUnless(os.path.exists(HOST), "QUELM_HOST names no program")
class HostileScripts(unittest.TestCase):
    def play(self, script, mouse=MOUSE_OVER, ceiling=ANY_RUN_CEILING):
        """Plays the package for one second with the mouse over the square; the run
        (measured_run.MeasuredRun) and its duration."""
        with tempfile.TemporaryDirectory() as folder:
            package = os.path.join(folder, "hostile.krt")
            with open(package, "wb") as f:
                f.write(scripted_package(script))
            calls = os.path.join(folder, "calls.jsonl")
            with open(calls, "w") as f:
                f.writelines(json.dumps(dict(call, view=0, x=80 + i % 2, y=45)) + "\n"
                             for i, call in enumerate(mouse))
            start = time.monotonic()
            try:
                result = run_measured(
                    [HOST, "--attr", "file=" + package, "--attr", "width=160",
                     "--attr", "height=90", "--seconds", "1", "--calls", calls],
                    dict(os.environ, QUELM_CACHE_DIR=os.path.join(folder, "cache")),
                    ceiling, TIMEOUT)
            except subprocess.TimeoutExpired:
                self.fail("the host ran past %d s" % TIMEOUT)
            return result, time.monotonic() - start

    def test_each_hostile_script_is_stopped_with_a_logged_error(self):
        table = [
            ("a kept chunk reaching an endless error handler", KEPT_CHUNK,
             "script stopped: instruction limit reached"),
            ("a pattern of a million optional items", DEEP_PATTERN, "pattern too complex"),
            ("a backtracking pattern", BACKTRACKING, "instruction limit reached"),
        ]
        for name, script, logged in table:
            with self.subTest(name):
                run, took = self.play(script)
                self.assertEqual(run.returncode, 0, run.stderr[-2000:])
                self.assertIn("[ScriptEngine]", run.stderr)
                self.assertIn(logged, run.stderr)
                # A run takes under 30 s even on a machine busy with three times as many
                # processes as cores; one whose script escaped its limits runs on, past this
                # bound (and is ended at the time-out).
                self.assertLess(took, TIMEOUT / 2, "the run went on long after its second")

    def test_what_scripts_store_through_host_functions_is_bounded(self):
        table = [
            ("scene variables of 500,000 characters", SCENE_VARIABLES,
             "quelm_setSceneVariable: the scene's variables are full"),
            ("page-function calls with a parameter of 500,000 characters", CALL_HOST_SCRIPT,
             "quelm_callHostScript: a text longer than 16384 characters"),
            ("collector messages of 500,000 characters", SEND_MESSAGE,
             "quelm_sendMessage: the collector took no more messages"),
        ]
        for name, script, logged in table:
            with self.subTest(name):
                run, _ = self.play(script, MOUSE_AROUND, MEMORY_CEILING)
                self.assertFalse(run.killed_at_ceiling,
                                 "the host passed %d MiB" % (MEMORY_CEILING >> 20))
                self.assertLess(run.peak_bytes, MEMORY_CEILING)
                self.assertEqual(run.returncode, 0, run.stderr[-2000:])
                self.assertIn(logged, run.stderr)
                # The script and the page still work: the small store is kept and reported.
                reports = [json.loads(line)["arguments"] for line in run.stdout.splitlines()
                           if '"MacUserScript"' in line]
                self.assertIn("kept", json.dumps(reports), run.stdout[-2000:])


if __name__ == "__main__":
    from strict_skips import main
    main()
