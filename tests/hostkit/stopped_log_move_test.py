"""A player stopped at a step of its log's move aside while other players fill the log and move
it aside, generation after generation, and then continued or ended: no step of the move
replaces a newer generation, every line logged is in the log files or counted as not written,
and neither file passes its bound.

The stopped player A is a host process held by strace at its first rename of the console log
and stopped there (SIGSTOP): before it takes the file it found full aside; or, let go of by
strace while stopped, just after that rename, before it renames the file on to the older file,
or before it puts back a file that was not the one it found full. The other players are host
processes whose first line finds the log full (this test fills it under the writers' locks, as
a player that logs much does) and moves it aside.

Environment: QUELM_HOST (the program).
"""

import collections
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
from cache_folder_players_test import (BOUND, LOG_LIMIT, HeldAtItsMove, cache_folder, end,  # noqa: E402
                                       failing_imports, fill_to_the_bound, logged)
from cache_folder_sharing_test import finish, hold_folder_in_use, started  # noqa: E402
from checked_source_reads_test import page_host  # noqa: E402

HOST = os.environ.get("QUELM_HOST", "")
CONSOLE = "quelm_console.log"
OLDER = "quelm_console.1.log"
# Room a filled generation leaves: any line of a player takes it past the bound.
ROOM = 64
# Player A's imports start late enough that every line naming them comes after its move.
FIRST_IMPORTS_AT = 3.0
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


def asides(cache):
    return glob.glob(os.path.join(cache, CONSOLE + ".*.aside.log"))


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


def other_player(cache, folder, number):
    """Another player: its first line finds the log full and moves it aside; it logs a few
    lines of its own and ends. Its exit status and standard error."""
    name = "other%d" % number
    return finish(page_host(cache, folder, failing_imports(folder, name, 3, 0.1, 0.05), 1),
                  BOUND)


def full(log):
    try:
        return os.path.getsize(log) > LOG_LIMIT - 2 * ROOM
    except FileNotFoundError:
        return False


def player(cache, folder, name, seconds=10):
    """A player whose imports, each logged, come after its first move of the log."""
    return page_host(cache, folder, failing_imports(folder, name, 20, FIRST_IMPORTS_AT, 0.05),
                     seconds)


@unittest.skipUnless(os.path.exists(HOST) and shutil.which("strace"),
                     "QUELM_HOST names no program, or no strace to hold the player at its move")
class StoppedLogMove(unittest.TestCase):
    def stop_at_its_move(self, process, log, generation):
        """Fills the log (generation, named so) once process has set up, and stops process
        where its next line's move of the full log starts; the hold and the generation's
        marks."""
        deadline = time.monotonic() + BOUND
        while time.monotonic() < deadline and process.poll() is None and not started(log):
            time.sleep(0.01)
        held = HeldAtItsMove(process, log)
        marks = fill_to_the_bound(log, ROOM, "generation %d" % generation)
        self.assertTrue(held.at_the_move(), "the player came to its move")
        process.send_signal(signal.SIGSTOP)
        # Every thread is in the stop before the held one may be let go: that one then stops
        # right after its rename.
        deadline = time.monotonic() + BOUND
        while time.monotonic() < deadline and not stopped(process):
            time.sleep(0.01)
        self.assertTrue(stopped(process), "the player stopped")
        return held, marks

    def let_it_take_a_file_aside(self, process, held, cache, aside):
        """Lets held go while process stays stopped: it renames the log to its name aside
        and stops right after (the aside-th file aside)."""
        held.release()
        deadline = time.monotonic() + BOUND
        while time.monotonic() < deadline and not (len(asides(cache)) == aside and
                                                   stopped(process)):
            time.sleep(0.01)
        self.assertTrue(len(asides(cache)) == aside and stopped(process),
                        "the player took a file aside and stopped")

    def expect_kept(self, cache, lines, newest, errors):
        """Every line of lines and every mark of the newest full generation is in the log
        files, or counted as not written; no file passes the bound, and none is left aside."""
        missing = collections.Counter(lines) - in_the_logs(cache)
        marks = set(FILLER_MARK.findall("\n".join(logged(cache, "[generation "))))
        missing.update(mark for mark in newest if mark not in marks)
        self.assertLessEqual(sum(missing.values()), counted(cache, errors),
                             "lines neither in the log files nor counted: %s"
                             % sorted(missing)[:10])
        self.assertEqual(asides(cache), [])
        for path in glob.glob(os.path.join(cache, "*.log")):
            self.assertLessEqual(os.path.getsize(path), LOG_LIMIT, path)

    def play(self, step, others, ending):
        """Player A stopped before step ("aside", "older", "put back") of its move while
        others players fill and move aside generations, then continued, or ended (ending
        "SIGTERM" before the continue). The lines of the players whose lines the rotation
        keeps (A's imports, the last two others' and the one whose file A took) and the newest
        full generation are kept."""
        with tempfile.TemporaryDirectory() as folder:
            cache = cache_folder(folder)
            users = hold_folder_in_use(cache)
            log = os.path.join(cache, CONSOLE)
            # A generation before them all stands as the older file, as in a player that has
            # logged a while.
            fill_to_the_bound(os.path.join(cache, OLDER), ROOM, "earlier")
            # Ended by SIGTERM, the player's run is cut short.
            first = player(cache, folder, "first", 60 if ending == "SIGTERM" else 10)
            held = None
            players = []  # (status, standard error) of each other player
            try:
                held, newest = self.stop_at_its_move(first, log, 0)
                generations = 1
                self.assertFalse(logged(cache, "first_"), "player A's imports come after its move")
                if step == "put back":
                    # Another player moves the full file aside first: A takes the new one.
                    players.append(other_player(cache, folder, 1))
                if step != "aside":
                    self.let_it_take_a_file_aside(first, held, cache, 1)
                while len(players) < others:
                    if not full(log):
                        newest = fill_to_the_bound(log, ROOM, "generation %d" % generations)
                        generations += 1
                    players.append(other_player(cache, folder, len(players) + 1))
                if ending == "SIGTERM":
                    first.send_signal(signal.SIGTERM)
                first.send_signal(signal.SIGCONT)
                held.release()
                first_status, first_err = finish(first, BOUND)
            finally:
                if held is not None:
                    held.release()
                end(first)
                users.close()

            for status, err in players:
                self.assertEqual(status, 0, err[-3000:])
            # The host's exit status says whether its run was cut short.
            self.assertEqual(first_status, 1 if ending == "SIGTERM" else 0, first_err[-3000:])
            kept = [line for line in console_lines(first_err) if "first_" in line]
            for number in {1 if step == "put back" else others, others - 1, others}:
                kept += console_lines(players[number - 1][1])
            self.expect_kept(cache, kept, newest, [first_err] + [err for _, err in players])

    def test_a_player_stopped_at_each_step_of_its_move_replaces_no_newer_generation(self):
        for step in ["aside", "older", "put back"]:
            for others in [2, 3]:
                for ending in ["SIGCONT", "SIGTERM"]:
                    with self.subTest(step=step, others=others, ending=ending):
                        self.play(step, others, ending)

    def test_two_players_stopped_with_generations_aside_keep_the_newer_whichever_goes_on_first(self):
        # Player A takes generation 0 aside and stops; player B then takes generation 1 (the
        # next one) aside and stops. Whichever is continued first, the older file ends up
        # holding generation 1, and both players' lines are kept.
        for later_first in [False, True]:
            with self.subTest(later_first=later_first), tempfile.TemporaryDirectory() as folder:
                cache = cache_folder(folder)
                users = hold_folder_in_use(cache)
                log = os.path.join(cache, CONSOLE)
                fill_to_the_bound(os.path.join(cache, OLDER), ROOM, "earlier")
                first = player(cache, folder, "first")
                second = None
                holds = []
                try:
                    holds.append(self.stop_at_its_move(first, log, 0)[0])
                    self.let_it_take_a_file_aside(first, holds[-1], cache, 1)
                    second = player(cache, folder, "second")
                    held, newest = self.stop_at_its_move(second, log, 1)
                    holds.append(held)
                    self.let_it_take_a_file_aside(second, held, cache, 2)
                    results = {}
                    for process in [second, first] if later_first else [first, second]:
                        process.send_signal(signal.SIGCONT)
                        results[process.pid] = finish(process, BOUND)
                finally:
                    for held in holds:
                        held.release()
                    end(first, second)
                    users.close()
                kept = []
                for process, name in [(first, "first_"), (second, "second_")]:
                    status, err = results[process.pid]
                    self.assertEqual(status, 0, err[-3000:])
                    kept += [line for line in console_lines(err) if name in line]
                self.expect_kept(cache, kept, newest, [err for _, err in results.values()])


if __name__ == "__main__":
    from strict_skips import main
    main()
