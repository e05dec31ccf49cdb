"""The time a scene's work takes in a frame, played by the headless host as packages from the
package writer (tools/krtpack): a director whose tags of one moment all fire in the frame that
passes it. Each script the tags run may take the script's own time limit (2 s), and each
trigger is reported to the page; together they held one frame for a minute. A script call is
given the wall time left below the scene's cap; past the cap the rest of that frame's scripts
and triggers are left out, with one log line for the scene. A show whose tags do ordinary work
plays whole.

The runs are measured in the host's processor time, read from the operating system (the
run's resource usage), which a busy machine does not stretch as it stretches the clock.

Environment: QUELM_HOST (the program).
"""

import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from hostile_script_test import square_package  # noqa: E402
from script_limits_in_calls_test import play_package  # noqa: E402

HOST = os.environ.get("QUELM_HOST", "")
# The log line of a scene whose work was cut, and its module.
LEFT_OUT = "The rest of the scene's work in this frame is left out"

SCRIPT_TAG = 102
TRIGGER_TAG = 101

# One instruction each, so only the time limit stops it: two seconds a run.
HEAVY_SCRIPT = """
local text = ("\\0"):rep(4e6)
local less
while true do less = text < text end
"""

# The 30 heavy scripts: 30 x 2 s of processor time for one frame without the cap. A run with
# it takes the one-second run, the scene's one-second cap and the start-up, a few seconds (a
# sanitizer build on a busy machine a few more).
HEAVY_SCRIPTS_BOUND = 20
# Triggers of one moment: reported one by one (a log line, a page record each), tens of
# microseconds apiece, so many that the frame took tens of seconds.
TRIGGERS = 300000
TRIGGER_LINE = "CallTimelineTrigger History"


def play(tags):
    """Plays a square under a director, started with the scene, that passes every tag at
    0.1 s, for one second; the exit status, standard error and processor time of the run."""
    return play_package(square_package(director={"tags": tags}))


def tags_at_one_moment(count, kind, data):
    return [{"name": "T%d" % i, "time": 0.1, "type": kind, "data": data(i)}
            for i in range(count)]


def ordinary_show(count):
    """Scripts and as many triggers of one moment, each doing what a show's tags do: each
    script logs "tag <i> ran"."""
    return (tags_at_one_moment(count, SCRIPT_TAG,
                               lambda i: 'quelm_setSceneVariable("step", "%d")\n'
                                         'print("tag %d ran")' % (i, i))
            + tags_at_one_moment(count, TRIGGER_TAG, lambda i: "cue %d" % i))


@unittest.skipUnless(os.path.exists(HOST), "QUELM_HOST names no program")
class FrameTime(unittest.TestCase):
    def test_scripts_fired_together_share_the_scenes_time_of_the_frame(self):
        status, log, processor = play(tags_at_one_moment(30, SCRIPT_TAG, lambda i: HEAVY_SCRIPT))
        self.assertEqual(status, 0, log[-2000:])
        self.assertLess(processor, HEAVY_SCRIPTS_BOUND,
                        "30 scripts of 2 s fired together: %.1f s of processor time" % processor)
        # The first runs until the scene's cap is reached on the clock, and the others of the
        # frame are left out.
        self.assertGreater(log.count("script stopped: time limit reached"), 0, log[-3000:])
        self.assertEqual(log.count(LEFT_OUT), 1, log[-3000:])

    def test_triggers_fired_together_share_the_scenes_time_of_the_frame(self):
        status, log, processor = play(tags_at_one_moment(TRIGGERS, TRIGGER_TAG, lambda i: ""))
        self.assertEqual(status, 0, log[-2000:])
        reported = log.count(TRIGGER_LINE)
        self.assertGreater(reported, 0)
        self.assertLess(reported, TRIGGERS,
                        "every trigger reported in one frame: %.1f s of processor time" % processor)
        self.assertEqual(log.count(LEFT_OUT), 1, log[-3000:])

    def test_a_show_of_many_ordinary_tags_plays_whole(self):
        # Two hundred scripts and as many triggers of one moment, each doing what a show's tags do.
        count = 200
        status, log, _ = play(ordinary_show(count))
        self.assertEqual(status, 0, log[-2000:])
        self.assertNotIn(LEFT_OUT, log)
        self.assertEqual(sum(log.count("tag %d ran" % i) for i in range(count)), count)
        self.assertEqual(log.count(TRIGGER_LINE), count)


if __name__ == "__main__":
    from strict_skips import main
    main()
