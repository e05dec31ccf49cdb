"""The audio libraries' own lines on a program's standard error, and the environment a person
runs the programs in: OpenAL Soft choosing its device itself, without the ALSOFT_* settings the
tests otherwise run with. The host and the page bridge print none of those lines.
"""

import os

# How OpenAL Soft and the ALSA library it tries first begin the lines they print themselves.
NOISE_PREFIXES = ("ALSA lib", "AL lib")


def environment_without_audio_settings(env=None):
    """The environment (the test's own when None) without any ALSOFT_* setting."""
    env = os.environ if env is None else env
    return {name: value for name, value in env.items() if not name.startswith("ALSOFT_")}


def audio_library_lines(lines):
    """The lines (a text or a list of lines) that the audio libraries printed themselves."""
    if isinstance(lines, str):
        lines = lines.splitlines()
    return [line.rstrip("\n") for line in lines if line.startswith(NOISE_PREFIXES)]
