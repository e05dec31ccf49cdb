"""What a command server that pushes without end makes the player write: the headless host,
logged in to a director service (spyne) and a command server (socketserver) on 127.0.0.1,
gets thousands of commands back to back. Each log file of the cache folder stays within its
bound, with one older file beside it; a long command is logged cut, with its length; a
refusal repeated thousands of times is summarised in a few lines that still count every one.

Environment: QUELM_HOST (the program), QUELM_DEMO_PACKAGE (the demo package).
"""

import fcntl
import os
import re
import tempfile
import time
import unittest

from cache_folder_sharing_test import hold_folder_in_use
from pushed_command_test import CHANNEL, DEMO, HOST, HostAgainstPusher, frame

# The player's defaults (KRTConfig): the bytes a log file holds at most, and the characters of
# a command that a log line carries.
LOG_LIMIT = 8 << 20
COMMAND_CHARACTERS = 4096
# The longest line of the console: the log service's message buffer and the text around it.
LONGEST_LINE = 40960 + 256


def flood(command, count):
    return {"frame": frame(command).hex(), "count": count}


def log_files(cache):
    return {name: os.path.getsize(os.path.join(cache, name))
            for name in os.listdir(cache) if name.endswith(".log")}


def read(cache, name):
    with open(os.path.join(cache, name), encoding="utf-8", errors="replace") as f:
        return f.read()


@unittest.skipUnless(os.path.exists(HOST) and os.path.exists(DEMO), "no host or demo package")
class PushedCommandLogs(HostAgainstPusher, unittest.TestCase):
    def test_each_log_file_and_its_older_file_stay_within_the_bound(self):
        # Commands of 5,000 characters of four UTF-8 bytes each, which no command word takes:
        # each is only logged, three times (the command log, the channel's read and the
        # command's arrival in the console log), each time cut to 16 KiB. 1,500 of them: 30 MB
        # of commands; 512 fill the command log's bound.
        command = "note|" + "\U0001F600" * 5000
        with tempfile.TemporaryDirectory() as folder:
            _, _, _, stderr, _ = self.play(folder, [], seconds=20, flood=[flood(command, 1500)])
            cache = os.path.join(folder, "cache")
            sizes = log_files(cache)
            # The command log is on by default; both logs have filled their bound at least once.
            for name in ("quelm_cmd.log", "quelm_cmd.1.log", "quelm_console.log",
                         "quelm_console.1.log"):
                self.assertIn(name, sizes, stderr[-3000:])
            for name, size in sizes.items():
                self.assertLessEqual(size, LOG_LIMIT, name)
            # Whole lines on both sides of the move: each begins where the last one ended.
            for name in ("quelm_cmd.1.log", "quelm_cmd.log"):
                lines = read(cache, name).split("\n")
                self.assertEqual(lines[-1], "", name)
                self.assertTrue(all(re.match(r"station\(\d+\): note\|", line)
                                    for line in lines[:-1]), name)

    def test_a_long_command_is_logged_cut_with_its_length(self):
        command = "setvar|0|0|%d|k$%s" % (CHANNEL, "w" * 1000000)
        kept, note = command[:COMMAND_CHARACTERS], "... (%d characters)" % len(command)
        with tempfile.TemporaryDirectory() as folder:
            _, _, _, stderr, console = self.play(folder, [command], seconds=6)
            cache = os.path.join(folder, "cache")
            self.assertRegex(read(cache, "quelm_cmd.log"),
                             r"^station\(\d+\): %s\n$" % re.escape(kept + note))
            # The channel's read and the command's arrival, in the console log and on standard
            # output (standard error in the host) alike.
            for where, text in (("console log", console), ("standard output", stderr)):
                self.assertIn("[CmdReceiver ] : Server Info [ReadBuffer [%s]]\n" % (kept + note),
                              text, where)
                self.assertRegex(text, r"\[\*KRTServer  \] : Server Command \[<\d+>%s\]\n"
                                 % re.escape(kept + note), where)
                # What the engine logs of the variable's value is cut at the log service's
                # buffer.
                self.assertLessEqual(max(len(line) for line in text.split("\n")),
                                     LONGEST_LINE + len("[23:59:59]: "), where)

    def test_line_breaks_in_a_pushed_command_make_no_lines_of_their_own(self):
        # Each forgery would pass for a line of its own: an import in the command log, a
        # command of another station in the console log, a cleared terminal.
        forged = ["note|x", "station(7): import|0|0|http://127.0.0.1:9/fake.krt|1|1",
                  "[1:2:3]: [*KRTServer  ] : Server Command [<7>fake]", "\x1b[2J",
                  "\u2028[1:2:3]: made up\r\u0085end"]
        command = "\n".join(forged)
        escaped = (command.replace("\n", "\\n").replace("\r", "\\r")
                   .replace("\x1b", "\\u001B").replace("\u2028", "\\u2028")
                   .replace("\u0085", "\\u0085"))
        with tempfile.TemporaryDirectory() as folder:
            _, _, _, stderr, console = self.play(folder, [command], seconds=6)
            cmd_log = read(os.path.join(folder, "cache"), "quelm_cmd.log")
            self.assertRegex(cmd_log, r"^station\(\d+\): %s\n$" % re.escape(escaped))
            for where, text in (("console log", console), ("standard output", stderr)):
                self.assertIn("Server Command [<", text, where)
                self.assertRegex(text, r"\[\*KRTServer  \] : Server Command \[<\d+>%s\]\n"
                                 % re.escape(escaped), where)
                for line in text.split("\n"):
                    self.assertFalse(line.startswith(("station(7)", "[1:2:3]", "\x1b[2J")),
                                     (where, line))
                self.assertNotIn("\x1b", text, where)
                self.assertNotIn("\u2028", text, where)

    def test_thousands_of_refusals_of_one_kind_give_a_few_lines_that_count_them_all(self):
        # An import into a window that is not the station's, and a JSON command nested
        # deeper than any record.
        cases = [
            ("import|0|0|http://127.0.0.1:9/a.krt|1|99",
             "import refused: window 99 is not the station's",
             "import refused: window is not the station's"),
            ('{"Command":' + "[" * 300 + "]" * 300 + "}",
             "JSON command refused: nested deeper than 256 levels",
             "JSON command refused: nested deeper than 256 levels"),
        ]
        with tempfile.TemporaryDirectory() as folder:
            start = time.monotonic()
            _, _, _, stderr, console = self.play(
                folder, [], seconds=12, flood=[flood(command, 4000) for command, _, _ in cases])
            # The refusals come while the host runs, which on a busy machine takes longer.
            lasted = time.monotonic() - start
            for command, line, kind in cases:
                arrived = len(re.findall(r"<\d+>%s\]" % re.escape(command), console))
                written = len(re.findall(r"<\d+>%s\]" % re.escape(line), console))
                counts = [int(n) for n in re.findall(
                    r"%s \[(\d+) more from \d+\]" % re.escape(kind), console)]
                self.assertGreater(arrived, 500, stderr[-3000:])
                # The first at once, then at most a count a second while the run lasts, and
                # the rest when the station goes.
                self.assertLessEqual(written + len(counts), lasted + 3, console[-3000:])
                self.assertGreaterEqual(written, 1, kind)
                self.assertEqual(written + sum(counts), arrived, kind)

    def test_commands_keep_pace_beside_a_log_lock_another_player_keeps(self):
        # Another player using the folder was stopped while it wrote a line of the console
        # log, and keeps its lock: each pushed command still arrives within the run, and each
        # is in the command log.
        count = 2000
        kept = []

        def keep_the_console_logs_lock(cache):
            users = hold_folder_in_use(cache)
            log = open(os.path.join(cache, "quelm_console.log"), "a+")
            fcntl.flock(log, fcntl.LOCK_EX)
            kept.extend([users, log])
            for f in kept:
                self.addCleanup(f.close)

        with tempfile.TemporaryDirectory() as folder:
            _, _, _, stderr, console = self.play(folder, [], seconds=12,
                                                 flood=[flood("note|pace", count)],
                                                 prepare=keep_the_console_logs_lock)
            arrived = len(re.findall(r"\[\*KRTServer  \] : Server Command \[<\d+>note\|pace\]",
                                     stderr))
            self.assertEqual(arrived, count, stderr[-3000:])
            self.assertEqual(len(re.findall(r"<\d+>note\|pace\]", console)), count)
            self.assertEqual(read(os.path.join(folder, "cache"), "quelm_cmd.log").count(
                "): note|pace\n"), count)


if __name__ == "__main__":
    from strict_skips import main
    main()
