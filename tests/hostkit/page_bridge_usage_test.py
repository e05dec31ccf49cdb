"""The page bridge program as a person runs it: on a machine without a sound card, with OpenAL
Soft choosing its device itself (no ALSOFT_* settings), a page that embeds a view sees the
bridge print nothing of the audio libraries' own.

Environment: QUELM_BRIDGE (the bridge program).
"""

import os
import unittest

from audio_noise import audio_library_lines, environment_without_audio_settings
from bridge_client import Bridge, embed, wait_for

BRIDGE = os.environ.get("QUELM_BRIDGE", "")


@unittest.skipUnless(os.path.exists(BRIDGE), "QUELM_BRIDGE names no program")
class Sound(unittest.TestCase):
    def test_the_audio_back_end_prints_nothing_of_its_own(self):
        bridge = Bridge(BRIDGE, env=environment_without_audio_settings())
        try:
            client = bridge.websocket()
            self.assertEqual(client.status, 101)
            # The first view starts the engine, and with it the audio device.
            embed(client)
            client.close()
            wait_for("the page to close", lambda: bridge.log_has(r"page \d+ closed"))
        finally:
            bridge.stop()
        self.assertEqual(audio_library_lines(bridge.log), [], "".join(bridge.log))


if __name__ == "__main__":
    from strict_skips import main
    main()
