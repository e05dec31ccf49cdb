"""The headless host program run as a person runs it: its bad-argument table, --help, the
page callbacks as JSON lines (read by Python's json) and frames that change over time
(decoded by tools/check_frames.py with zlib).

Environment: QUELM_HOST (the program), QUELM_DEMO_PACKAGE (the demo package).
"""

import json
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import check_frames  # noqa: E402

HOST = os.environ.get("QUELM_HOST", "")
DEMO = os.environ.get("QUELM_DEMO_PACKAGE", "")
TIMEOUT = 120


def run(*arguments):
    return subprocess.run([HOST, *arguments], capture_output=True, text=True, timeout=TIMEOUT)


@unittest.skipUnless(os.path.exists(HOST), "QUELM_HOST names no program")
class HostArguments(unittest.TestCase):
    def test_help_goes_to_standard_output_with_status_0(self):
        result = run("--help")
        self.assertEqual(result.returncode, 0)
        self.assertIn("--frames N", result.stdout)
        self.assertIn("--allow-folder DIR", result.stdout)
        self.assertEqual(result.stderr, "")

    def test_bad_arguments_exit_2_with_a_message_naming_the_fault(self):
        with tempfile.TemporaryDirectory() as folder:
            bad_json = os.path.join(folder, "bad.json")
            with open(bad_json, "w") as f:
                f.write("{not json")
            bad_calls = os.path.join(folder, "calls.jsonl")
            with open(bad_calls, "w") as f:
                f.write('{"time": 0.1, "view": 0, "method": "GetVersion"}\n{"time": "soon"}\n')
            late_calls = os.path.join(folder, "late.jsonl")
            with open(late_calls, "w") as f:
                f.write('{"time": 99, "view": 0, "method": "GetVersion"}\n')
            view = ["--attr", "id=a"]
            table = [
                (["--bogus"], "unknown option --bogus"),
                (["-x"], "unknown option -x"),
                (["--view"], "a --view without any --attr"),
                (["--attr", "novalue"], "--attr needs NAME=VALUE"),
                (["--attr", "=x"], "--attr needs NAME=VALUE"),
                (view + ["--frames"], "--frames needs a value"),
                (view + ["--frames", "0"], "--frames needs a whole number from 1 to 1000000"),
                (view + ["--frames", "1000001"], "--frames needs a whole number"),
                (view + ["--frames", "12x"], "--frames needs a whole number"),
                (view + ["--frames", "-3"], "--frames needs a whole number"),
                (view + ["--seconds", "0"], "--seconds needs a number above 0"),
                (view + ["--seconds", "nan"], "--seconds needs a number above 0"),
                (view + ["--seconds", "1e9"], "--seconds needs a number above 0"),
                (view + ["--frames", "3", "--seconds", "1"], "not both"),
                (view + ["--fps", "0"], "--fps needs a whole number from 1 to 240"),
                (view + ["--fps", "241"], "--fps needs a whole number from 1 to 240"),
                (view + ["--png", "nocolon"], "--png needs T:PATH"),
                (view + ["--png", "1:"], "--png needs T:PATH"),
                (view + ["--png", "-1:a.png"], "--png needs T:PATH"),
                (view + ["--frames", "3", "--png", "5:a.png"], "after the run's end"),
                (view + ["--out", ""], "--out needs a folder"),
                (view + ["--allow-folder", ""], "--allow-folder needs a folder"),
                (view + ["--allow-folder", "/no/such/folder"], "not a folder: /no/such/folder"),
                (["--attr", "file=/no/such/show.krt"], "no such file: /no/such/show.krt"),
                (["--page", os.path.join(folder, "missing.json")], "cannot read the page file"),
                (["--page", bad_json], "is not JSON"),
                (view + ["--calls", os.path.join(folder, "none.jsonl")], "cannot read"),
                (view + ["--calls", bad_calls], "line 2: \"time\" (seconds) is missing"),
                (view + ["--frames", "3", "--calls", late_calls], "line 1: \"time\" is outside"),
            ]
            for arguments, message in table:
                with self.subTest(arguments=arguments):
                    result = run(*arguments)
                    self.assertEqual(result.returncode, 2, result.stderr)
                    self.assertIn(message, result.stderr)
                    self.assertEqual(result.stdout, "", "standard output is the page's only")


@unittest.skipUnless(os.path.exists(HOST) and os.path.exists(DEMO), "no host or demo package")
class HostRun(unittest.TestCase):
    def test_the_demo_plays_callbacks_are_json_lines_and_frames_change(self):
        with tempfile.TemporaryDirectory() as folder:
            calls = os.path.join(folder, "calls.jsonl")
            with open(calls, "w") as f:
                f.write('{"time": 0.2, "view": "show", "method": "GetVersion", "arguments": []}\n'
                        # Buttons press where the mouse last moved, as in a browser.
                        '{"time": 0.25, "view": 0, "mouse": "mouseMoved", "x": 64, "y": 45}\n'
                        '{"time": 0.3, "view": 0, "mouse": "mouseDown", "x": 64, "y": 45}\n'
                        '{"time": 0.4, "view": 0, "mouse": "mouseUp", "x": 64, "y": 45}\n')
            out = os.path.join(folder, "frames")
            still = os.path.join(folder, "still.png")
            result = run("--attr", "id=show", "--attr", "file=" + DEMO, "--attr", "width=160",
                         "--attr", "height=90", "--frames", "20", "--calls", calls,
                         "--png", "0.5:" + still, "--out", out)
            self.assertEqual(result.returncode, 0, result.stderr)
            lines = [json.loads(line) for line in result.stdout.splitlines()]
            self.assertGreater(len(lines), 0)
            for line in lines:
                self.assertEqual(set(line), {"time", "function", "arguments"})
            functions = [line["function"] for line in lines]
            self.assertEqual(lines[0]["function"], "MacInit")
            self.assertEqual(lines[0]["arguments"], ["show"])
            mouse = [line for line in lines if line["function"] == "MacMouseCallback"]
            # The spinning square's press handler names the page's press handler; nothing
            # handles the release.
            self.assertEqual([m["arguments"][1] for m in mouse], ["OnQuelmLMouseDown"], functions)
            self.assertAlmostEqual(mouse[0]["time"], 0.3, places=6, msg="the virtual clock")
            self.assertIn("GetVersion -> ", result.stderr)
            self.assertEqual(len(os.listdir(out)), 20)
            self.assertEqual(check_frames.check(out, 20), [])
            # Each frame's picture was drawn for the time a frame before its own (the update
            # that the drawing shows comes first), at 30 frames a second.
            for n in range(1, 21):
                played = check_frames.text_chunk(os.path.join(out, "frame_%05d.png" % n),
                                                 "Played")
                self.assertIsNotNone(played, n)
                self.assertLess(abs(float(played) - (n - 1) / 30), 0.5 / 30, (n, played))
            width, height, _ = check_frames.read_png(still)
            self.assertEqual((width, height), (160, 90))

    def test_without_a_view_the_demo_plays_with_the_other_options(self):
        with tempfile.TemporaryDirectory() as folder:
            out = os.path.join(folder, "frames")
            result = run("--frames", "4", "--out", out)
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertEqual(check_frames.check(out, 4), [])
            self.assertEqual(len(os.listdir(out)), 4)
            width, height, _ = check_frames.read_png(os.path.join(out, "frame_00001.png"))
            self.assertEqual((width, height), (640, 360))
            first = json.loads(result.stdout.splitlines()[0])
            self.assertEqual((first["function"], first["arguments"]), ("MacInit", ["demo"]))

    def test_the_red_square_bobs_once_in_four_seconds(self):
        # Down at 0 s, half-way at 1 s and 3 s, up at 2 s: the key times the demo gives.
        with tempfile.TemporaryDirectory() as folder:
            stills = [os.path.join(folder, "%d.png" % t) for t in range(4)]
            shots = [a for t, still in enumerate(stills) for a in ("--png", "%d:%s" % (t, still))]
            result = run("--attr", "file=" + DEMO, "--attr", "width=640", "--attr", "height=360",
                         "--seconds", "3", *shots)
            self.assertEqual(result.returncode, 0, result.stderr)
            centres = []
            for still in stills:
                width, height, rows = check_frames.read_png(still)
                red = [y for y in range(height) for x in range(width // 2, width)
                       if rows[y][4 * x] > 200 and max(rows[y][4 * x + 1:4 * x + 3]) < 80]
                centres.append((min(red) + max(red)) / 2)
            # y 0.3 of the camera's half height of 1 is 54 of the view's 180 half height.
            for t, wanted in enumerate([180 + 54, 180, 180 - 54, 180]):
                self.assertAlmostEqual(centres[t], wanted, delta=5, msg="%d s: %s" % (t, centres))

    def test_the_demo_title_takes_a_page_text_with_an_h(self):
        # The page retitles the show through its control text "title" on the view's
        # instance, which a first run asks for (the ids are the same run after run).
        with tempfile.TemporaryDirectory() as folder:
            ask = os.path.join(folder, "ask.jsonl")
            with open(ask, "w") as f:
                f.write('{"time": 0.1, "view": 0, "method": "GetInstanceIDByViewport", '
                        '"arguments": [0, 0]}\n')
            result = run("--attr", "file=" + DEMO, "--frames", "6", "--calls", ask)
            self.assertEqual(result.returncode, 0, result.stderr)
            instance = int(result.stderr.split("GetInstanceIDByViewport -> ")[1].split()[0])
            retitle = os.path.join(folder, "retitle.jsonl")
            with open(retitle, "w") as f:
                f.write(json.dumps({"time": 0.1, "view": 0, "method": "SetControlChannelData",
                                    "arguments": [instance, "title", "Hello"]}) + "\n")
            still = os.path.join(folder, "hello.png")
            result = run("--attr", "file=" + DEMO, "--seconds", "3", "--calls", retitle,
                         "--png", "3:" + still)
            self.assertEqual(result.returncode, 0, result.stderr)
            width, _, rows = check_frames.read_png(still)
            title = [any(rows[y][4 * x] > 180 and rows[y][4 * x + 1] > 150
                         and rows[y][4 * x + 2] < 110 for y in range(40, 110))
                     for x in range(width)]
            letters = sum(1 for x in range(width) if title[x] and (x == 0 or not title[x - 1]))
            self.assertEqual(letters, 5, "H, e, l, l, o")

    def test_the_title_covers_its_shadow(self):
        # Once faded in, the yellow letters hide their black shadow but for a thin edge at
        # the lower right; a shadow drawn over them leaves only a yellow edge instead.
        with tempfile.TemporaryDirectory() as folder:
            still = os.path.join(folder, "title.png")
            result = run("--attr", "file=" + DEMO, "--attr", "width=640", "--attr", "height=360",
                         "--seconds", "3", "--png", "3:" + still)
            self.assertEqual(result.returncode, 0, result.stderr)
            width, _, rows = check_frames.read_png(still)
            yellow = black = 0
            for row in rows:
                for x in range(width):
                    r, g, b = row[4 * x], row[4 * x + 1], row[4 * x + 2]
                    yellow += r > 230 and 195 < g < 235 and b < 100
                    black += r < 8 and g < 8 and b < 8
            self.assertGreater(yellow, 2 * black, (yellow, black))


    def test_the_demo_shows_its_title_and_ticker_glyphs(self):
        with tempfile.TemporaryDirectory() as folder:
            still = os.path.join(folder, "still.png")
            result = run("--attr", "file=" + DEMO, "--attr", "width=640", "--attr", "height=360",
                         "--seconds", "3", "--png", "3:" + still)
            self.assertEqual(result.returncode, 0, result.stderr)
            width, height, rows = check_frames.read_png(still)

            def columns_with(top, bottom, looks_right):
                return [any(looks_right(rows[y][4 * x:4 * x + 3]) for y in range(top, bottom))
                        for x in range(width)]

            def runs(columns):
                return sum(1 for x in range(width) if columns[x] and (x == 0 or not columns[x - 1]))

            # The title's letters, faded in by now, in the yellow of their container, stand
            # apart from each other in the upper band, across the middle of the view.
            title = columns_with(40, 110, lambda p: p[0] > 180 and p[1] > 150 and p[2] < 110)
            self.assertGreaterEqual(runs(title), 5, "Quelm")
            yellow = [x for x in range(width) if title[x]]
            self.assertLess(yellow[0], width // 2 - 50)
            self.assertGreater(yellow[-1], width // 2 + 50)
            # The ticker's white letters, run in from the right edge, fill the bottom band
            # up to it.
            ticker = columns_with(265, 310, lambda p: min(p) > 200)
            self.assertGreater(runs(ticker), 20)
            self.assertGreater(sum(ticker), width // 4)
            self.assertGreater(max(x for x in range(width) if ticker[x]), width - 10)


    def test_the_demo_square_tells_the_page_of_the_mouse(self):
        with tempfile.TemporaryDirectory() as folder:
            calls = os.path.join(folder, "calls.jsonl")
            centre = '"x": 257, "y": 180'  # the spinning square's centre in 640 x 360
            with open(calls, "w") as f:
                f.write('{"time": 0.5, "view": 0, "mouse": "mouseMoved", %s}\n'
                        '{"time": 0.6, "view": 0, "mouse": "mouseDown", %s}\n'
                        '{"time": 0.7, "view": 0, "mouse": "mouseUp", %s}\n'
                        '{"time": 0.8, "view": 0, "mouse": "mouseMoved", "x": 20, "y": 20}\n'
                        % (centre, centre, centre))
            result = run("--attr", "file=" + DEMO, "--attr", "width=640", "--attr", "height=360",
                         "--seconds", "3", "--calls", calls)
            self.assertEqual(result.returncode, 0, result.stderr)
            lines = [json.loads(line) for line in result.stdout.splitlines()]
            scripts = [line["arguments"][1:] for line in lines
                       if line["function"] == "MacUserScript"]
            self.assertEqual(scripts, [["DemoSquareEntered", "checker"],
                                       ["DemoSquarePressed", "checker"]])
            mouse = [line["arguments"][1] for line in lines
                     if line["function"] == "MacMouseCallback"]
            self.assertEqual(mouse, ["OnQuelmLMouseDown"], "only the press's handler names one")


if __name__ == "__main__":
    from strict_skips import main
    main()
