"""Scene scripts whose time goes into one library call, one host call or one instruction,
played by the headless host as a package from the package writer (tools/krtpack): a square
that fills the view runs the script when the mouse enters it. Each handler must be stopped by
the script's limits, so that the host's one-second run ends in a few seconds of processor time
where the unbounded work took from half a minute to hours. The host's processor time is read
from the operating system (the run's resource usage), which a busy machine does not stretch as
it stretches the time on the clock.

Also: xpcall answers an error handler that raises, or is not a function, as Lua 5.1 does.

Environment: QUELM_HOST (the program).
"""

import os
import resource
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hostile_script_test import scripted_package  # noqa: E402

HOST = os.environ.get("QUELM_HOST", "")
# The host's processor time for a run whose handler was stopped: the one-second run and the
# handler's two seconds. Pinned to two cores, quiet or busy, the cases took up to 1.8 s in a
# Release build and up to 6.4 s in the sanitizer build (2.5-3.6 s there on eight cores); each
# fault below took 13 s and more. The bound sits between 6.4 s taken a quarter slower (8 s:
# this machine's speed moves so from minute to minute) and 13 s taken a quarter faster
# (10.4 s). Beside the test command's other tests the sanitizer build's runs took up to
# 12.6 s, so the test command runs this test alone.
PROCESSOR_BOUND = 10
# Only a guard against a run that never ends: far above the bound, so that a slow run fails
# on the bound with its time in the message.
TIMEOUT = 600

# A set of a million characters, scanned at each of 20,000 places.
LONG_SET = """
function OnMouseEnter()
  string.find(("c"):rep(2e4), "[" .. ("b"):rep(1e6) .. "a]")
end
"""

# Every comparison of two long texts of zero bytes is a C call per byte.
SORT_OF_ZERO_TEXTS = """
function OnMouseEnter()
  local text = ("\\0"):rep(1e6)
  local list = {}
  for i = 1, 2000 do list[i] = text end
  table.sort(list)
end
"""

# A megabyte of text handed to the page, again and again.
HOST_CALLS = """
function OnMouseEnter()
  local text = ("x"):rep(1e6)
  for i = 1, 1e6 do quelm_callHostScript("f", text) end
end
"""

# One instruction each, and the state small when the handler starts.
COMPARISONS = """
function OnMouseEnter()
  local text = ("\\0"):rep(8e6)
  local less
  for i = 1, 1e6 do less = text < text end
end
"""

# Lua 5.1 answers both with false and "error in error handling".
XPCALL_HANDLERS = """
function OnMouseEnter()
  local a, b = xpcall(function() error("first") end, function() error("again") end)
  local c, d = xpcall(function() error("first") end, 42)
  print("xpcall answered", a, b, c, d)
end
"""


def play_package(data, calls=None):
    """Plays the package (its bytes) for one second, with the page calls (lines of JSON) if
    any; the run's exit status, standard error and processor time (user and system)."""
    with tempfile.TemporaryDirectory() as folder:
        package = os.path.join(folder, "play.krt")
        with open(package, "wb") as f:
            f.write(data)
        arguments = [HOST, "--attr", "file=" + package, "--attr", "width=160",
                     "--attr", "height=90", "--seconds", "1"]
        if calls:
            arguments += ["--calls", os.path.join(folder, "calls.jsonl")]
            with open(arguments[-1], "w") as f:
                f.writelines(calls)
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        try:
            result = subprocess.run(
                arguments, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                errors="replace", timeout=TIMEOUT,
                env=dict(os.environ, QUELM_CACHE_DIR=os.path.join(folder, "cache")))
        except subprocess.TimeoutExpired:
            raise AssertionError("the host ran past %d s" % TIMEOUT)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        processor = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        return result.returncode, result.stderr, processor


def play(script):
    """Plays the package for one second and moves the mouse onto the square."""
    return play_package(scripted_package(script),
                        ['{"time": 0.2, "view": 0, "mouse": "mouseMoved", "x": 80, "y": 45}\n'])


@unittest.skipUnless(os.path.exists(HOST), "QUELM_HOST names no program")
class ScriptLimitsInsideCalls(unittest.TestCase):
    def test_work_inside_one_call_or_instruction_is_stopped_at_the_limits(self):
        table = [
            ("string.find with a set of a million characters", LONG_SET,
             "script stopped: instruction limit reached"),
            ("table.sort of 2,000 references to a megabyte of zero bytes", SORT_OF_ZERO_TEXTS,
             "script stopped: instruction limit reached"),
            ("quelm_callHostScript with a megabyte of text, in a loop", HOST_CALLS,
             "script stopped: instruction limit reached"),
            ("comparisons of 8 MB of zero bytes, one instruction each", COMPARISONS,
             "script stopped: time limit reached"),
        ]
        for name, script, logged in table:
            with self.subTest(name):
                status, log, processor = play(script)
                self.assertEqual(status, 0, log[-2000:])
                self.assertIn("[ScriptEngine]", log)
                self.assertIn(logged, log)
                self.assertLess(processor, PROCESSOR_BOUND,
                                "%s: %.1f s of processor time" % (name, processor))

    def test_xpcall_with_a_handler_that_fails_answers_as_lua_does(self):
        status, log, _ = play(XPCALL_HANDLERS)
        self.assertEqual(status, 0, log[-2000:])
        # print separates its values with tabs, which a log line writes as escapes.
        self.assertIn("xpcall answered\\tfalse\\terror in error handling\\t"
                      "false\\terror in error handling", log)


if __name__ == "__main__":
    from strict_skips import main
    main()
