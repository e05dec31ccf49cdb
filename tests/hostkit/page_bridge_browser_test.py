"""The page bridge with a real page: the bridge program serves the demo page to headless
Chromium (driven by Selenium), and the page plays, scripts and hears from the player. The
canvas is compared with the headless host's own PNG of the same frame (both decoded by
tools/check_frames.py with zlib). The refusals are checked with Python's http.client and a
WebSocket client written on the socket module.

Environment: QUELM_BRIDGE (the bridge program), QUELM_HOST (the headless host),
QUELM_DEMO_PACKAGE (the demo package); QUELM_BROWSER_SHOTS, when set, a folder that gets a
screenshot of the page.
"""

import base64
import http.client
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
import check_frames  # noqa: E402
from bridge_client import WAIT, Bridge as BridgeProgram, WebSocketClient, wait_for  # noqa: E402

BRIDGE = os.environ.get("QUELM_BRIDGE", "")
HOST = os.environ.get("QUELM_HOST", "")
DEMO = os.environ.get("QUELM_DEMO_PACKAGE", "")
SHOTS = os.environ.get("QUELM_BROWSER_SHOTS", "")
CHROMIUM = shutil.which("chromium") or ""
CHROMEDRIVER = shutil.which("chromedriver") or ""

try:
    from selenium import webdriver
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.chrome.service import Service as ChromeService
    from selenium.webdriver.common.by import By
except ImportError:  # reported by the skip below
    webdriver = None


def canvas_pixels(driver, element_id, folder):
    """(width, height, rows) of a view's canvas, as the page holds it."""
    url = driver.execute_script(
        "return document.getElementById(arguments[0]).querySelector('canvas').toDataURL('image/png')",
        element_id)
    path = os.path.join(folder, element_id + ".png")
    with open(path, "wb") as f:
        f.write(base64.b64decode(url.split(",", 1)[1]))
    return check_frames.read_png(path)


def colours(rows, top=0, bottom=None):
    return {row[i:i + 3] for row in rows[top:bottom] for i in range(0, len(row), 4)}


@unittest.skipUnless(os.path.exists(BRIDGE), "QUELM_BRIDGE names no program")
class BridgeRefusals(unittest.TestCase):
    """What a page that is not the bridge's own, or a broken one, gets: refusals and errors."""

    @classmethod
    def setUpClass(cls):
        cls.bridge = BridgeProgram(BRIDGE)

    @classmethod
    def tearDownClass(cls):
        cls.bridge.stop()

    def get(self, target, host=None):
        connection = http.client.HTTPConnection("127.0.0.1", self.bridge.port, timeout=WAIT)
        connection.putrequest("GET", target, skip_host=True)
        connection.putheader("Host", host or f"127.0.0.1:{self.bridge.port}")
        connection.endheaders()
        response = connection.getresponse()
        body = response.read().decode()
        connection.close()
        return response.status, body

    def test_only_the_page_and_the_module_with_the_token_are_served(self):
        token = self.bridge.token
        table = [
            (f"/?token={token}", 200, "<quelm-view"),
            (f"/quelm-view.js?token={token}", 200, "customElements.define"),
            ("/", 403, "token"),
            (f"/?token={token[:-1]}{'1' if token.endswith('0') else '0'}", 403, "token"),
            (f"/quelm-view.js?token={token.upper()}", 403, "token"),
            (f"/../../etc/passwd?token={token}", 404, "not found"),
            (f"/demo.krt?token={token}", 404, "not found"),
        ]
        for target, status, text in table:
            with self.subTest(target=target):
                got_status, body = self.get(target)
                self.assertEqual(got_status, status)
                self.assertIn(text, body)
        status, body = self.get(f"/?token={token}", host=f"attacker.example:{self.bridge.port}")
        self.assertEqual((status, body), (403, "wrong host\n"))

    def test_a_websocket_needs_the_token_and_the_bridges_own_origin(self):
        own = f"http://127.0.0.1:{self.bridge.port}"
        token = self.bridge.token
        table = [
            (f"/bridge?token={token}", "http://attacker.example", 403),
            (f"/bridge?token={token}", f"http://localhost:{self.bridge.port}", 403),
            (f"/bridge?token={token}", "null", 403),
            ("/bridge?token=0", own, 403),
            (f"/other?token={token}", own, 404),
            (f"/bridge?token={token}", own, 101),
        ]
        for path, origin, status in table:
            with self.subTest(path=path, origin=origin):
                client = WebSocketClient(self.bridge.port, path, origin)
                self.assertEqual(client.status, status)
                client.close()

    def test_bad_messages_get_errors_and_a_closed_page_destroys_its_views(self):
        client = WebSocketClient(self.bridge.port, f"/bridge?token={self.bridge.token}",
                                 f"http://127.0.0.1:{self.bridge.port}")
        self.assertEqual(client.status, 101)
        bad = [
            ("not json", "not a JSON object"),
            ("[1, 2]", "not a JSON object"),
            ("[" * 100000 + "]" * 100000, "nested too deeply"),
            ('{"view": 1}', "no \"op\""),
            ('{"op": "call", "view": -1}', "names no view"),
            ('{"op": "launch", "view": 1}', "unknown op"),
            ('{"op": "embed", "view": 1, "attributes": {"width": "99999"}}', "1 to 4096"),
            ('{"op": "embed", "view": 1, "attributes": {"width": 5}}', "texts"),
            ('{"op": "call", "view": 9, "id": 1, "method": "GetFPS"}', "no such view"),
            ('{"op": "mouse", "view": 9, "type": "click", "x": 1, "y": 1}', "unknown mouse"),
            ('{"op": "remove", "view": 9}', "no such view"),
        ]
        for text, reason in bad:
            with self.subTest(message=text[:40]):
                client.send(text)
                reply = client.receive_json()
                self.assertEqual(reply["op"], "error")
                self.assertIn(reason, reply["message"])
        client.send(b"\x00\x01", opcode=2)
        self.assertIn("binary", client.receive_json()["message"])

        # A view without a package still answers, and bad arguments are errors, not calls.
        client.send(json.dumps({"op": "embed", "view": 1,
                                "attributes": {"id": "raw", "width": "64", "height": "32"}}))
        replies = [client.receive_json() for _ in range(2)]
        self.assertIn({"op": "embedded", "view": 1, "width": 64, "height": 32}, replies)
        self.assertIn({"op": "callback", "function": "MacInit", "arguments": [["string", "raw"]]},
                      replies)
        calls = [
            ({"method": "GetPercentMouseX", "arguments": []}, ("result", ["number", 0])),
            ({"method": "GetVersion", "arguments": [["number", "NaN"]]}, ("result", None)),
            ({"method": "ToggleFullscreen", "arguments": []}, ("error", "no method")),
            ({"method": "SetViewport", "arguments": []}, ("error", "no method")),
            ({"method": "Log", "arguments": [["number", "x"]]}, ("error", "a number must be")),
            ({"method": "Log", "arguments": [["utf16", [70000]]]}, ("error", "code unit")),
            ({"method": "Log", "arguments": [["object"]]}, ("error", "unknown value type")),
            ({"method": "Log", "arguments": ["text"]}, ("error", "[type]")),
        ]
        for number, (call, (op, expected)) in enumerate(calls, start=10):
            with self.subTest(call=call):
                client.send(json.dumps({"op": "call", "view": 1, "id": number, **call}))
                reply = client.receive_json()
                self.assertEqual((reply["op"], reply["id"]), (op, number))
                if op == "error":
                    self.assertIn(expected, reply["message"])
                elif expected is not None:
                    self.assertEqual(reply["value"], expected)
        client.close()
        wait_for("the closed page's view to go",
                 lambda: self.bridge.log_has(r"page \d+ closed, 1 view\(s\) destroyed"))
        self.assertIsNone(self.bridge.process.poll(), "the bridge is still running")


@unittest.skipUnless(os.path.exists(BRIDGE) and os.path.exists(HOST) and os.path.exists(DEMO),
                     "QUELM_BRIDGE, QUELM_HOST or QUELM_DEMO_PACKAGE names nothing")
@unittest.skipUnless(webdriver and CHROMIUM and CHROMEDRIVER,
                     "chromium, chromium-driver or python3-selenium is missing")
class DemoPageInChromium(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="quelm-browser-")
        cls.bridge = BridgeProgram(BRIDGE)
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for flag in ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                     "--no-first-run", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync",
                     "--window-size=1100,800",
                     f"--user-data-dir={os.path.join(cls.folder, 'profile')}"]:
            options.add_argument(flag)
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        service = ChromeService(executable_path=CHROMEDRIVER)
        cls.driver = webdriver.Chrome(options=options, service=service)
        cls.driver.set_script_timeout(WAIT)
        cls.driver.get(cls.bridge.address)
        cls.wait_for_page()

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.bridge.stop()
        shutil.rmtree(cls.folder, ignore_errors=True)

    @classmethod
    def wait_for_page(cls):
        wait_for("both views to draw and the page to set up its view", lambda: cls.js(
            "return document.getElementById('demo').framesDrawn > 0 && "
            "document.getElementById('second').framesDrawn > 0 && second.ready === true"))

    @classmethod
    def js(cls, script, *arguments):
        return cls.driver.execute_script(script, *arguments)

    def call(self, method, *arguments):
        """A page method of the second view, awaited in the page."""
        return self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "const view = document.getElementById('second');"
            "view[arguments[0]](...arguments[1].map((a) => typeof a === 'string' && a in second"
            "    ? second[a] : a)).then(done, (e) => done('error: ' + e.message));",
            method, list(arguments))

    def calls_of(self, name):
        return [c for c in self.js("return quelmCalls") if c[0] == name]

    def frame_when(self, what, accepted):
        """The second view's frame as soon as the page holds one that accepted() takes: a
        change reaches the page with a later frame, however long that takes."""
        def probe():
            rows = canvas_pixels(self.driver, "second", self.folder)[2]
            return rows if accepted(rows) else None
        return wait_for(what, probe)

    def canvas_hash(self, element_id):
        return self.js(
            "const c = document.getElementById(arguments[0]).querySelector('canvas');"
            "const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
            "let h = 0; for (let i = 0; i < d.length; i++) h = (h * 31 + d[i]) | 0; return h;",
            element_id)

    def frames_drawn(self, element_id):
        return self.js("return document.getElementById(arguments[0]).framesDrawn", element_id)

    def wait_until_still(self, element_id):
        """Past the director's stop at 4 s the show stands still: any later frame is the same.
        Still means alike over 3 s and across new frames (on a busy machine none may come for
        a while): an eased movement's last frames can be alike, and a view whose scene sits
        out its overruns (seconds, under the sanitizers on a busy machine) keeps its last
        picture until the show, which goes on meanwhile, is drawn again."""
        def still():
            drawn = self.frames_drawn(element_id)
            first = self.canvas_hash(element_id)
            time.sleep(3)
            wait_for(f"two more frames in {element_id}",
                     lambda: self.frames_drawn(element_id) >= drawn + 2)
            return first == self.canvas_hash(element_id)
        wait_for(f"the show in {element_id} to stand still", still, timeout=60)

    def test_the_demo_view_matches_the_hosts_own_frame(self):
        self.wait_until_still("demo")
        width, height, page = canvas_pixels(self.driver, "demo", self.folder)
        reference = os.path.join(self.folder, "host.png")
        subprocess.run([HOST, "--attr", "id=demo", "--attr", "width=640", "--attr", "height=360",
                        "--attr", f"file={DEMO}", "--seconds", "5", "--png", f"5:{reference}"],
                       check=True, capture_output=True, timeout=120)
        ref_width, ref_height, host = check_frames.read_png(reference)
        self.assertEqual((width, height), (ref_width, ref_height))
        differences = [abs(a - b) for p, h in zip(page, host) for a, b in zip(p, h)]
        self.assertLess(sum(differences) / len(differences), 1.0)
        self.assertLess(sum(d > 24 for d in differences) / len(differences), 0.005)
        self.assertGreater(len(colours(page)), 50, "the frame shows the scene, not a blank")
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            self.driver.save_screenshot(os.path.join(SHOTS, "demo-page.png"))

    def test_the_console_shows_no_failed_request(self):
        # The browser asks for the page's icon by itself, without the token: an empty answer,
        # not a refusal that every page would log as an error.
        failed = [entry["message"] for entry in self.driver.get_log("browser")
                  if "Failed to load resource" in entry["message"]]
        self.assertEqual(failed, [])

    def test_page_calls_change_what_the_second_view_shows(self):
        self.wait_until_still("second")
        _, _, before = canvas_pixels(self.driver, "second", self.folder)
        # The title's band: rows 20 to 55 of the 180.
        self.assertEqual(self.call("SetControlChannelData", "instance", "title", "Hi"), None)
        retitled = self.frame_when("the title to change",
                                   lambda rows: rows[20:55] != before[20:55])
        self.assertEqual(before[120:], retitled[120:], "and nothing below it")

        self.assertEqual(self.call("TakeOut", "station", "channel", 0), None)
        self.frame_when("the take-out to leave the background alone",
                        lambda rows: len(colours(rows)) == 1)
        self.call("TakeIn", "station", "channel", 0, "instance")
        self.frame_when("the take-in to show the scene again",
                        lambda rows: len(colours(rows)) > 50)

    def test_values_keep_their_type_and_callbacks_reach_the_page(self):
        self.assertEqual(sorted(c[1] for c in self.calls_of("MacInit")), ["demo", "second"])
        # NaN travels as NaN: the text-or-number rule writes it "NaN" (null would give "").
        for value, text in [(float("nan"), "NaN"), (3, "3"), (0.5, "0.5"), (True, "true"),
                            ("caf\u00e9 \U0001F600", "caf\u00e9 \U0001F600")]:
            with self.subTest(value=value):
                self.driver.execute_async_script(
                    "const done = arguments[arguments.length - 1];"
                    "const v = document.getElementById('second');"
                    "const value = arguments[0] === 'NaN' ? NaN : arguments[0];"
                    "v.SetVariable(second.station, second.channel, 'Score', value).then(done);",
                    "NaN" if value != value else value)
                # SetVariable queues a command that a command worker runs: GetVariable reads
                # the value once it has run.
                wait_for(f"Score to read {text}", lambda: self.call(
                    "GetVariable", "station", "channel", "Score") == text)
        changes = wait_for("the variable changes to reach MacVarChange", lambda: [
            c for c in self.calls_of("MacVarChange") if c[4] == "Score" and c[5] == "0.5"])
        self.assertEqual(changes[0][1], "second")
        self.assertEqual(self.js(
            "return typeof document.getElementById('second').GetVersion"), "function")
        self.assertEqual(self.js(
            "return typeof document.getElementById('second').ToggleFullscreen"), "undefined")
        self.assertEqual(self.js(
            "return Object.getOwnPropertyNames(customElements.get('quelm-view').prototype)"
            ".filter((n) => /^[A-Z]/.test(n)).length"), 117)

    def test_mouse_clicks_reach_the_squares_script_and_double_clicks_the_page(self):
        canvas = self.driver.find_element(By.CSS_SELECTOR, "#demo canvas")
        # The spinning square sits left of the centre (x -0.35 of the scene's -16/9 .. 16/9).
        square_x = round((-0.35 + 16 / 9) / (32 / 9) * 640)
        ActionChains(self.driver).move_to_element_with_offset(canvas, square_x - 320, 0) \
            .click().perform()
        pressed = wait_for("DemoSquarePressed", lambda: self.calls_of("DemoSquarePressed"))
        self.assertEqual(pressed[0][1], "checker")
        # An element the page adds becomes a view; one without a scene lets a double click
        # through to the page, in its own pixels, and removing the element destroys the view.
        self.js("const v = document.createElement('quelm-view');"
                "v.id = 'blank'; v.setAttribute('width', '64'); v.setAttribute('height', '48');"
                "document.body.prepend(v);")
        wait_for("the new view's MacInit", lambda: [c for c in self.calls_of("MacInit")
                                                    if c[1] == "blank"])
        blank = self.driver.find_element(By.CSS_SELECTOR, "#blank canvas")
        ActionChains(self.driver).move_to_element_with_offset(blank, 10, 5).double_click().perform()
        double = wait_for("the double click", lambda: [
            c for c in self.calls_of("MacMouseCallback") if c[2] == "OnQuelmLMouseDbClick"])
        self.assertEqual(double[0], ["MacMouseCallback", "blank", "OnQuelmLMouseDbClick", 42, 29])
        self.js("document.getElementById('blank').remove()")
        wait_for("the removed element's view to go",
                 lambda: self.bridge.log_has(r"view 3 removed"))

    def test_reloading_the_page_destroys_its_views(self):
        self.driver.refresh()
        wait_for("the old page's two views to go",
                 lambda: self.bridge.log_has(r"page \d+ closed, 2 view\(s\) destroyed"))
        self.wait_for_page()


if __name__ == "__main__":
    from strict_skips import main
    main()
