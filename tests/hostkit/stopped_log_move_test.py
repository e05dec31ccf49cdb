"""A player stopped at a step of its log's move aside while other players fill the log and move
it aside, generation after generation, and then continued or ended: no step of the move
replaces a newer generation, every line logged is in the log files or counted as not written,
and neither file passes its bound.

The stopped player A is a host process that strace holds at its first rename of the console
log, and that is stopped there (SIGSTOP): before it takes the file it found full aside; just
after (held as the rename returns), before it renames the file on to the older file; or, held
before its rename while another player moves the full file aside, and then (once strace has
let the rename go on) after it took the new file aside and before it puts that one back. The
holds are let go of and the signals sent only while A is stopped. The other players are host
processes whose first line finds the log full (this test fills it under the writers' locks,
as a player that logs much does) and moves it aside.

Environment: QUELM_HOST (the program).
"""

import collections
import contextlib
import glob
import os
import re
import shutil
import signal
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "krtpack"))
from cache_folder_players_test import (  # noqa: E402
    BOUND, LOG_LIMIT, HeldAtItsMove, cache_folder, end, failing_imports, fill_to_the_bound, logged)
from cache_folder_sharing_test import finish, hold_folder_in_use, started  # noqa: E402
from checked_source_reads_test import page_host  # noqa: E402

HOST = os.environ.get("QUELM_HOST", "")
CONSOLE = "quelm_console.log"
OLDER = "quelm_console.1.log"
# Room a filled generation leaves: any line of a player takes it past the bound.
ROOM = 64
# Player A's imports start late enough that every line naming them comes after its move.
FIRST_IMPORTS_AT = 3.0
# How long player A, held before its rename, waits for another player to move the full file
# aside (which takes that one a second or two) before its rename goes on.
HOLD_FOR_ANOTHER = 20
FILLER_MARK = re.compile(r"\[generation \d+ \d+\]")
TIME_PREFIX = re.compile(r"^\[\d+:\d+:\d+\]: ")
NOT_WRITTEN = [re.compile(r"\[(\d+) lines of this log were not written"),
               re.compile(r"^(\d+) log lines were not written", re.MULTILINE)]


def console_lines(err):
    """The lines a host logged to its console: it prints each on standard error, and writes
    it to the console log after its time."""
    return [line for line in err.splitlines() if line.startswith("[")]


def in_the_logs(cache):
    """The lines of the console log and its older file, without their times."""
    return collections.Counter(TIME_PREFIX.sub("", line) for line in logged(cache, ""))


def counted(cache, errors):
    """The lines said not to be written: in the logs and on the hosts' standard error."""
    texts = ["\n".join(logged(cache, "were not written"))] + list(errors)
    return sum(int(found) for pattern in NOT_WRITTEN for text in texts
               for found in pattern.findall(text))


def stopped(process):
    """Whether every thread of process is stopped (by a signal, or held by its tracer) now."""
    states = []
    for task in glob.glob("/proc/%d/task/*/stat" % process.pid):
        try:
            with open(task) as f:
                states.append(f.read().rsplit(")", 1)[1].split()[0])
        except OSError:
            pass
    return bool(states) and all(state in "tT" for state in states)


class Players:
    """A cache folder in use (no start-up clean-up removes its logs) whose older log holds a
    generation before all the test makes, as in a player that has logged a while; the
    players the test starts there, and the strace holds on them."""

    def __init__(self, folder):
        self.folder = folder
        self.cache = cache_folder(folder)
        self.log = os.path.join(self.cache, CONSOLE)
        self.processes = []
        self.holds = []
        self.users = hold_folder_in_use(self.cache)
        fill_to_the_bound(os.path.join(self.cache, OLDER), ROOM, "earlier")

    def start(self, name, seconds=10):
        """A player whose imports, each logged, come after its first move of the log. It
        has a session of its own: a process group that loses its last parent outside while a
        member is stopped is sent SIGHUP, as the test's own group may when the shell that
        started the test ends first."""
        self.processes.append(page_host(
            self.cache, self.folder,
            failing_imports(self.folder, name, 20, FIRST_IMPORTS_AT, 0.05), seconds,
            start_new_session=True))
        return self.processes[-1]

    def other(self, number):
        """Another player: its first line finds the log full and moves it aside; it logs a
        few lines of its own and ends. Its exit status and standard error."""
        name = "other%d" % number
        return finish(page_host(self.cache, self.folder,
                                failing_imports(self.folder, name, 3, 0.1, 0.05), 1), BOUND)

    def full(self):
        try:
            return os.path.getsize(self.log) > LOG_LIMIT - 2 * ROOM
        except FileNotFoundError:
            return False

    def asides(self):
        return glob.glob(os.path.join(self.cache, CONSOLE + ".*.aside.log"))


@contextlib.contextmanager
def players():
    """Players on a folder of their own; the holds let go and the players ended at the end."""
    with tempfile.TemporaryDirectory() as folder:
        on = Players(folder)
        try:
            yield on
        finally:
            for held in on.holds:
                held.release()
            end(*on.processes)
            on.users.close()


@unittest.skipUnless(os.path.exists(HOST) and shutil.which("strace"),
                     "QUELM_HOST names no program, or no strace to hold the player at its move")
class StoppedLogMove(unittest.TestCase):
    def stop_at_its_move(self, on, process, generation, before=600, after=None):
        """Fills the log (generation, named so) once process has set up, holds process at its
        next line's move of the full log (HeldAtItsMove: before and after its rename of the
        log) and stops it there; the marks of the generation."""
        self.wait_until(lambda: process.poll() is not None or started(on.log),
                        "the player set up")
        on.holds.append(HeldAtItsMove(process, on.log, before, after))
        marks = fill_to_the_bound(on.log, ROOM, "generation %d" % generation)
        self.assertTrue(on.holds[-1].at_the_move(), "the player came to its move")
        self.stop(process)
        return marks

    def go_on(self, on, process):
        """Lets go of process's holds while it is stopped, and continues it: a signal sent
        while it was stopped is taken once it goes on, when strace no longer holds it."""
        for held in on.holds:
            if held.process is process:
                held.release()
        process.send_signal(signal.SIGCONT)

    def stop(self, process):
        """Stops process (SIGSTOP) and waits until every thread of it is stopped. strace,
        which holds the process, may take a stop for one of its own: it is sent again."""
        deadline = time.monotonic() + BOUND
        while time.monotonic() < deadline and not stopped(process):
            process.send_signal(signal.SIGSTOP)
            again = time.monotonic() + 1
            while time.monotonic() < again and not stopped(process):
                time.sleep(0.01)
        self.assertTrue(stopped(process), "the player stopped")

    def wait_until(self, condition, what):
        deadline = time.monotonic() + BOUND
        while time.monotonic() < deadline and not condition():
            time.sleep(0.01)
        self.assertTrue(condition(), what)

    def expect_kept(self, on, lines, newest, errors):
        """Every line of lines and every mark of the newest full generation is in the log
        files, or counted as not written; no file passes the bound, and none is left aside."""
        missing = collections.Counter(lines) - in_the_logs(on.cache)
        marks = set(FILLER_MARK.findall("\n".join(logged(on.cache, "[generation "))))
        missing.update(mark for mark in newest if mark not in marks)
        self.assertLessEqual(sum(missing.values()), counted(on.cache, errors),
                             "lines neither in the log files nor counted: %s"
                             % sorted(missing)[:10])
        self.assertEqual(on.asides(), [])
        for path in glob.glob(os.path.join(on.cache, "*.log")):
            self.assertLessEqual(os.path.getsize(path), LOG_LIMIT, path)

    def play(self, step, others, ending):
        """Player A stopped before step ("aside", "older", "put back") of its move while
        others players fill and move aside generations, then continued, or ended (ending
        "SIGTERM" before the continue). The lines of the players whose lines the rotation
        keeps (A's imports, the last two others' and the one whose file A took) and the newest
        full generation are kept."""
        with players() as on:
            # Ended by SIGTERM, the player's run is cut short.
            first = on.start("first", 60 if ending == "SIGTERM" else 10)
            holds = {"aside": {}, "older": {"before": None, "after": 600},
                     "put back": {"before": HOLD_FOR_ANOTHER, "after": 600}}[step]
            newest = self.stop_at_its_move(on, first, 0, **holds)
            generations = 1
            self.assertFalse(logged(on.cache, "first_"), "player A's imports come after its move")
            results = []  # (exit status, standard error) of each other player
            if step == "put back":
                # Another player moves the full file aside while A is held before its rename;
                # then A takes the new file aside.
                results.append(on.other(1))
                self.assertEqual(on.asides(), [], "A was held until the other player moved")
                self.wait_until(lambda: len(on.asides()) == 1, "A took the new file aside")
            while len(results) < others:
                if not on.full():
                    newest = fill_to_the_bound(on.log, ROOM, "generation %d" % generations)
                    generations += 1
                results.append(on.other(len(results) + 1))
            if ending == "SIGTERM":
                first.send_signal(signal.SIGTERM)
            self.go_on(on, first)
            first_status, first_err = finish(first, BOUND)

            for status, err in results:
                self.assertEqual(status, 0, err[-3000:])
            # The host's exit status says whether its run was cut short.
            self.assertEqual(first_status, 1 if ending == "SIGTERM" else 0, first_err[-3000:])
            kept = [line for line in console_lines(first_err) if "first_" in line]
            for number in {1 if step == "put back" else others, others - 1, others}:
                kept += console_lines(results[number - 1][1])
            self.expect_kept(on, kept, newest, [first_err] + [err for _, err in results])

    def test_a_player_stopped_at_each_step_of_its_move_replaces_no_newer_generation(self):
        for step in ["aside", "older", "put back"]:
            for others in [2, 3]:
                for ending in ["SIGCONT", "SIGTERM"]:
                    with self.subTest(step=step, others=others, ending=ending):
                        self.play(step, others, ending)

    def test_two_stopped_moves_keep_the_later_generation_whichever_goes_on_first(self):
        # Player A takes generation 0 aside and stops; player B then takes generation 1 (the
        # next one) aside and stops. Whichever is continued first, the older file ends up
        # holding generation 1, and both players' lines are kept.
        for later_first in [False, True]:
            with self.subTest(later_first=later_first), players() as on:
                first = on.start("first")
                self.stop_at_its_move(on, first, 0, before=None, after=600)
                second = on.start("second")
                newest = self.stop_at_its_move(on, second, 1, before=None, after=600)
                self.assertEqual(len(on.asides()), 2, "both players took a generation aside")
                order = [(first, "first_"), (second, "second_")]
                if later_first:
                    order.reverse()
                kept, errors = [], []
                for process, name in order:
                    self.go_on(on, process)
                    status, err = finish(process, BOUND)
                    self.assertEqual(status, 0, err[-3000:])
                    kept += [line for line in console_lines(err) if name in line]
                    errors.append(err)
                self.expect_kept(on, kept, newest, errors)


if __name__ == "__main__":
    from strict_skips import main
    main()
