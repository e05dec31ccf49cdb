"""Many hostile views at once, played by the headless host on the real clock with every core
busy: what views may take of the page frame past their shares before they owe is the page's,
so that any number of them costs the innocent view (the demo package) no more than one does.
The hostile packages are written with the package writer (tools/krtpack): a square whose
director fires, once at a cue, a script that runs to the scene's cap (the views' cues together,
or 1.5 s apart); the same script fired in every frame; and view-filling blended layers whose
drawing is cut at the cap in every frame, so that the view never shows a picture. Beside each,
the demo view writes at least 80% of the frames it writes beside a second demo view just before
on the same machine, and the run of 10 s ends within 30 s.

Environment: QUELM_HOST (the program), QUELM_DEMO_PACKAGE (the demo package).
"""

import os
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from draw_time_test import DEMO, HOST, RUN_BOUND, blended_layers, play_beside_demo  # noqa: E402
from kpack.package import build_package  # noqa: E402
from fair_share_test import SCRIPT_TAG, tagged_square  # noqa: E402
from frame_time_test import HEAVY_SCRIPT  # noqa: E402
from hostile_script_test import square_package  # noqa: E402

# The demo view's frames beside the hostile views, against beside a second demo view.
FAIR = 0.8
# The first cue, and how far apart the views' cues are when they do not come together.
FIRST_CUE = 1.0
APART = 1.5


def script_at_cue(at):
    """A square whose director fires, once at that time, a script that runs until the scene's
    cap stops it."""
    return square_package(director={"tags": [
        {"name": "Cue", "time": at, "type": SCRIPT_TAG, "data": HEAVY_SCRIPT}]})


def scripts_at_cues(views, apart):
    return [script_at_cue(FIRST_CUE + n * apart) for n in range(views)]


@unittest.skipUnless(os.path.exists(HOST) and os.path.exists(DEMO), "no host or demo package")
class HostileViews(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def assertKeepsItsFrames(self, name, packages):
        """The demo view beside views of the packages (bytes each) keeps FAIR of the frames it
        writes beside a second demo view, played just before."""
        ordinary, _, status, log = play_beside_demo(self.folder.name, name + "_demo", None)
        self.assertEqual(status, 0, log[-3000:])
        numbers, elapsed, status, log = play_beside_demo(self.folder.name, name, packages)
        self.assertEqual(status, 0, log[-3000:])
        self.assertLess(elapsed, RUN_BOUND, "a 10 s run took %.0f s" % elapsed)
        self.assertGreaterEqual(len(numbers), FAIR * len(ordinary),
                                "the demo view wrote %d frames beside them, %d beside an "
                                "ordinary view" % (len(numbers), len(ordinary)))

    def test_scripts_at_a_cue_take_no_more_for_many_views_than_for_one(self):
        for views in (1, 2, 3, 6):
            with self.subTest(views=views):
                self.assertKeepsItsFrames("cue_%d" % views, scripts_at_cues(views, 0))

    def test_scripts_at_cues_apart_take_no_more_for_many_views_than_for_one(self):
        for views in (2, 3, 6):
            with self.subTest(views=views):
                self.assertKeepsItsFrames("cue_%d_apart" % views, scripts_at_cues(views, APART))

    def test_scripts_at_the_cap_in_every_frame_take_no_more_for_many_views_than_for_one(self):
        for views in (3, 6):
            with self.subTest(views=views):
                self.assertKeepsItsFrames("every_frame_%d" % views,
                                          [tagged_square(HEAVY_SCRIPT)] * views)

    def test_views_whose_drawing_is_cut_every_frame_build_nothing_for_free(self):
        for views in (1, 6, 12):
            with self.subTest(views=views):
                self.assertKeepsItsFrames("cut_%d" % views,
                                          [build_package(blended_layers())] * views)


if __name__ == "__main__":
    from strict_skips import main
    main()
