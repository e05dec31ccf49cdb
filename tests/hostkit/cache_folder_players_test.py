"""Players of one user on one cache folder, played by the headless host: what one player
finds of another (its logs, its locks, what it left unfinished when it was killed), a player
stopped while it holds a lock, and a folder or file that another user made.

"Another player" is either a real host process or this test holding the locks a player
holds (flock, as a player stopped by a signal keeps them), so that the moment is exact.
Every process this test starts is ended (killed) before the test ends, and every lock it
takes is let go.

Environment: QUELM_HOST (the program).
"""

import fcntl
import glob
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tools", "krtpack"))
from kpack.package import build_package  # noqa: E402
from checked_source_reads_test import page_host  # noqa: E402
from cache_folder_sharing_test import (coloured_scene, finish, hold_folder_in_use, host,  # noqa: E402
                                       started, views)
from quelm_host_usage_test import LoopbackServer, colours, padded, write  # noqa: E402
from hostile_script_test import square_package  # noqa: E402
from frame_time_test import LEFT_OUT, TRIGGER_LINE, ordinary_show  # noqa: E402

HOST = os.environ.get("QUELM_HOST", "")
RED = b"\xff\x00\x00"
# A host that plays a few frames ends within seconds; one still running after this waits on
# another process without bound.
BOUND = 90
# The bytes a log file holds at most (KRTConfig's default).
LOG_LIMIT = 8 << 20
# The scripts, and as many triggers, of the ordinary show: each logs a line.
SHOW_TAGS = 200
# A user other than the test's own (nobody).
OTHER_USER = 65534


def cache_folder(folder, mode=0o700):
    cache = os.path.join(folder, "cache")
    os.makedirs(cache)
    os.chmod(cache, mode)
    return cache


def red_package(folder):
    return write(folder, "a.krt", build_package(coloured_scene((1, 0, 0))))


def failing_imports(folder, name, count, start, step):
    """A page-call file of count imports of a missing file whose name carries name and the
    call's number: each logs a line naming it."""
    script = os.path.join(folder, name + ".jsonl")
    with open(script, "w") as f:
        for i in range(count):
            missing = os.path.join(folder, "%s_%03d.krt" % (name, i))
            f.write(json.dumps({"time": start + i * step, "view": 0, "method": "Import",
                                "arguments": [i + 1, missing]}) + "\n")
    return script


def logged(cache, word):
    """The lines of the console log and its older file that name word."""
    lines = []
    for name in ["quelm_console.1.log", "quelm_console.log"]:
        try:
            with open(os.path.join(cache, name), "rb") as f:
                lines += [line for line in f.read().decode("utf-8", "replace").splitlines()
                          if word in line]
        except FileNotFoundError:
            pass
    return lines


def held(path, operation=fcntl.LOCK_EX, mode="a+"):
    """path opened and locked as another player holds it (close it to let go)."""
    f = open(path, mode)
    fcntl.flock(f, operation)
    return f


def cleaning(lock):
    """Whether a player holds the clean-up lock (the file at lock) now."""
    with open(lock, "rb") as f:
        try:
            fcntl.flock(f, fcntl.LOCK_SH | fcntl.LOCK_NB)
        except BlockingIOError:
            return True
        fcntl.flock(f, fcntl.LOCK_UN)
        return False


def many_leftovers(cache):
    """Leftovers enough that a player's clean-up of them takes a while."""
    for i in range(100000):
        open(os.path.join(cache, "%d.krt" % i), "wb").close()


def stop_in_its_clean_up(player, cache):
    """Stops player (SIGSTOP) while it holds the clean-up lock of cache; whether it was."""
    lock = os.path.join(cache, "quelm.cleanup")
    deadline = time.monotonic() + BOUND
    while time.monotonic() < deadline and player.poll() is None:
        if os.path.exists(lock) and cleaning(lock):
            player.send_signal(signal.SIGSTOP)
            if cleaning(lock):
                return True
            player.send_signal(signal.SIGCONT)
        time.sleep(0.001)
    return False


def writer_locks(f):
    """Takes the two locks a log writer takes to write the open file f: its flock and the
    lock of its first byte (a lock of the open file)."""
    fcntl.flock(f, fcntl.LOCK_EX)
    fcntl.fcntl(f, fcntl.F_OFD_SETLKW, struct.pack("hhqqi4x", fcntl.F_WRLCK, os.SEEK_SET, 0, 1, 0))


def fill_to_the_bound(log, room, tag="filler"):
    """Appends numbered filler lines naming tag to log in one write, under its writers' locks,
    until fewer than room bytes are left before the bound; the marks of the lines written
    ("[filler 000000]", ...)."""
    with open(log, "ab") as f:
        writer_locks(f)
        size = os.fstat(f.fileno()).st_size
        marks, lines = [], []
        while size < LOG_LIMIT - room:
            marks.append("[%s %06d]" % (tag, len(marks)))
            line = ("[1:2:3]: [Filler      ] : Misc Info " + marks[-1]).encode()
            line += b"." * max(0, min(200, LOG_LIMIT - room - size) - len(line) - 1) + b"\n"
            lines.append(line)
            size += len(line)
        f.write(b"".join(lines))
    return marks


# The renames of x86-64 Linux, as /proc/<pid>/task/<tid>/syscall names them.
RENAMES = {"82", "264", "316"}


class HeldAtItsMove:
    """A host process held at its first move aside of log: strace, attached, delays its
    writer thread's first rename of log, as if stopped there, until release(): for before
    seconds before the rename is made, and for after seconds after it (when given)."""

    def __init__(self, process, log, before=600, after=None):
        self.process = process
        delays = [("delay_enter", before), ("delay_exit", after)]
        self.strace = subprocess.Popen(
            ["strace", "-f", "-p", str(process.pid), "-o", os.devnull, "-P", log,
             "-e", "trace=rename,renameat,renameat2",
             "-e", "inject=rename,renameat,renameat2:%s:when=1" % ":".join(
                 "%s=%d" % (delay, seconds * 1000000) for delay, seconds in delays if seconds)],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        # strace says so once it has attached to the process's threads.
        self.strace.stderr.readline()

    def at_the_move(self):
        """Whether a thread of the process is held at the rename (within the bound)."""
        deadline = time.monotonic() + BOUND
        while time.monotonic() < deadline and self.process.poll() is None:
            for task in glob.glob("/proc/%d/task/*/syscall" % self.process.pid):
                try:
                    with open(task) as f:
                        if f.read().split(" ")[0] in RENAMES:
                            return True
                except OSError:
                    pass
            time.sleep(0.01)
        return False

    def release(self):
        """Detaches strace: the held rename goes on."""
        if self.strace.poll() is None:
            self.strace.send_signal(signal.SIGINT)
            try:
                self.strace.communicate(timeout=BOUND)
            except subprocess.TimeoutExpired:
                self.strace.kill()
                self.strace.wait()


def end(*processes):
    """Continues and kills whichever of processes still runs."""
    for process in processes:
        if process is not None and process.poll() is None:
            process.send_signal(signal.SIGCONT)
            process.kill()
            process.wait()


@unittest.skipUnless(os.path.exists(HOST), "QUELM_HOST names no program")
class LocksOfOtherPlayers(unittest.TestCase):
    def test_a_start_leaves_the_logs_of_a_running_player(self):
        # Player A logs a line every 0.1 s for 4 s; player B starts once A has logged its
        # first lines. Every line of A is still in the log when both have ended.
        with tempfile.TemporaryDirectory() as folder:
            cache = cache_folder(folder)
            first = page_host(cache, folder, failing_imports(folder, "first", 30, 0.5, 0.1), 4)
            second = None
            try:
                deadline = time.monotonic() + BOUND
                while time.monotonic() < deadline and first.poll() is None and \
                        len(logged(cache, "first_")) < 3:
                    time.sleep(0.01)
                second = page_host(cache, folder,
                                        failing_imports(folder, "second", 5, 0.2, 0.1), 2)
                results = [finish(first, BOUND), finish(second, BOUND)]
            finally:
                for process in [first, second]:
                    if process is not None and process.poll() is None:
                        process.kill()
                        process.wait()
            for status, err in results:
                self.assertEqual(status, 0, err[-3000:])
            for i in range(30):
                self.assertTrue(any("first_%03d.krt" % i in line for line in logged(cache, "first_")),
                                "player A's line %d is in the log" % i)
            self.assertTrue(any("second_000" in line for line in logged(cache, "second_")))

    def play_show_beside_a_kept_log_lock(self, filled):
        """Plays the ordinary show of 200 scripts and 200 triggers for a second while another
        player keeps the console log's lock (stopped while writing a line), the file holding
        filled bytes of that player's lines; the exit status, standard error and the lines
        of the console log and its older file."""
        with tempfile.TemporaryDirectory() as folder:
            cache = cache_folder(folder)
            users = hold_folder_in_use(cache)
            console = os.path.join(cache, "quelm_console.log")
            with open(console, "w") as f:
                line = "[1:2:3]: [Other       ] : Misc Info [another player's line]\n"
                f.write(line * (filled // len(line)))
            log = held(console)
            package = write(folder, "show.krt",
                            square_package(director={"tags": ordinary_show(SHOW_TAGS)}))
            try:
                status, err = finish(host(cache, "--attr", "file=" + package, "--attr",
                                          "width=160", "--attr", "height=90", "--seconds", "1"),
                                     BOUND)
            finally:
                log.close()
                users.close()
            sizes = [os.path.getsize(path) for path in glob.glob(os.path.join(cache, "*.log"))]
            return status, err, logged(cache, ""), sizes

    def test_a_show_beside_a_log_lock_another_player_keeps_plays_whole(self):
        status, err, lines, _ = self.play_show_beside_a_kept_log_lock(0)
        self.assertEqual(status, 0, err[-3000:])
        self.assertNotIn(LEFT_OUT, err)
        self.assertEqual(sum(err.count("tag %d ran" % i) for i in range(SHOW_TAGS)), SHOW_TAGS)
        self.assertEqual(err.count(TRIGGER_LINE), SHOW_TAGS)
        for i in range(SHOW_TAGS):
            self.assertTrue(any("tag %d ran" % i in line for line in lines),
                            "line of tag %d is in the log" % i)

    def test_a_full_log_whose_lock_another_player_keeps_is_moved_aside_and_loses_no_line(self):
        status, err, lines, sizes = self.play_show_beside_a_kept_log_lock(LOG_LIMIT)
        self.assertEqual(status, 0, err[-3000:])
        self.assertTrue(all(size <= LOG_LIMIT for size in sizes), sizes)
        self.assertTrue(any("another player's line" in line for line in lines))
        for i in range(SHOW_TAGS):
            self.assertTrue(any("tag %d ran" % i in line for line in lines),
                            "line of tag %d is in the log" % i)
        self.assertFalse([line for line in lines if "were not written" in line])

    @unittest.skipUnless(shutil.which("strace"), "strace holds the player at its move")
    def test_a_player_stopped_at_its_move_aside_loses_no_generation_and_no_line(self):
        # Player A's console log is full, and A, holding its locks, is held just as it moves
        # it aside, and then stopped (SIGSTOP) there. Player B logs 400 lines meanwhile: it
        # moves the full file aside and starts a new one. A is then continued (SIGCONT) and
        # plays to its end. The generation A found full is the older file, whole; every line
        # of A and B is in one of the two files; neither passes the bound; nothing is said
        # to be lost.
        with tempfile.TemporaryDirectory() as folder:
            cache = cache_folder(folder)
            users = hold_folder_in_use(cache)
            log = os.path.join(cache, "quelm_console.log")
            first = page_host(cache, folder, failing_imports(folder, "first", 100, 1.5, 0.02), 30)
            second = held = None
            try:
                deadline = time.monotonic() + BOUND
                while time.monotonic() < deadline and first.poll() is None and \
                        not logged(cache, "Quelm Version"):
                    time.sleep(0.01)
                held = HeldAtItsMove(first, log)
                filler = fill_to_the_bound(log, 64)
                self.assertTrue(held.at_the_move(), "player A came to its move aside")
                first.send_signal(signal.SIGSTOP)
                # B's run lasts long enough for its import workers to try all 400 files on a
                # busy machine: a line of an import not yet tried when a run ends is never
                # made (in 3 s a loaded test run once tried 393).
                second = page_host(cache, folder,
                                   failing_imports(folder, "second", 400, 0.5, 0.002), 8)
                second_status, second_err = finish(second, BOUND)
                first.send_signal(signal.SIGCONT)
                held.release()
                first_status, first_err = finish(first, BOUND)
            finally:
                if held is not None:
                    held.release()
                end(first, second)
                users.close()
            self.assertEqual(second_status, 0, second_err[-3000:])
            self.assertEqual(first_status, 0, first_err[-3000:])
            self.assertNotIn("were not written", first_err + second_err)
            with open(os.path.join(cache, "quelm_console.1.log"), "rb") as f:
                older = f.read().decode("utf-8", "replace")
            missing = [mark for mark in filler if mark not in older]
            self.assertEqual(len(missing), 0, "the generation A found full is the older file, "
                             "whole: %d of %d filler lines lost" % (len(missing), len(filler)))
            lines = logged(cache, "")
            for name, count in [("first", 100), ("second", 400)]:
                lost = [i for i in range(count)
                        if not any("%s_%03d.krt" % (name, i) in line for line in lines)]
                self.assertEqual(lost, [], "%s's lines are in the log" % name)
            self.assertFalse([line for line in lines if "were not written" in line])
            for path in glob.glob(os.path.join(cache, "*.log")):
                self.assertLessEqual(os.path.getsize(path), LOG_LIMIT, path)

    def test_a_player_stopped_in_its_start_up_clean_up_holds_no_later_player(self):
        # The locks a player holds while it cleans the folder, kept (it was stopped there):
        # a later player starts anyway, without cleaning, and plays.
        with tempfile.TemporaryDirectory() as folder:
            cache = cache_folder(folder)
            leftover = write(cache, "earlier.log", b"a log of an earlier run\n")
            cleanup = held(os.path.join(cache, "quelm.cleanup"))
            users = hold_folder_in_use(cache)
            process = None
            try:
                out = os.path.join(folder, "frames")
                process = host(cache, "--allow-folder", folder, *views(red_package(folder)),
                               "--frames", "2", "--out", out)
                status, err = finish(process, BOUND)
            finally:
                if process is not None and process.poll() is None:
                    process.kill()
                    process.wait()
                users.close()
                cleanup.close()
            self.assertEqual(status, 0, err[-3000:])
            self.assertIn(RED, colours(os.path.join(out, "frame_00002.png")))
            self.assertTrue(os.path.exists(leftover),
                            "a player that could not wait for the clean-up cleans nothing")

    def test_a_player_stopped_by_a_signal_in_its_clean_up_holds_no_later_player(self):
        # Player A cleans a folder of many leftovers and is stopped (SIGSTOP) while it holds
        # the clean-up's locks; player B starts meanwhile and plays. A is continued and
        # ended whatever happens.
        with tempfile.TemporaryDirectory() as folder:
            cache = cache_folder(folder)
            many_leftovers(cache)
            package = red_package(folder)
            first = host(cache, "--allow-folder", folder, *views(package), "--frames", "2")
            second = None
            try:
                self.assertTrue(stop_in_its_clean_up(first, cache),
                                "player A was stopped in its clean-up")
                out = os.path.join(folder, "frames")
                second = host(cache, "--allow-folder", folder, *views(package), "--frames", "2",
                              "--out", out)
                status, err = finish(second, BOUND)
            finally:
                end(first, second)
            self.assertEqual(status, 0, err[-3000:])
            self.assertIn(RED, colours(os.path.join(out, "frame_00002.png")))

    def test_no_clean_up_removes_the_log_of_a_player_that_could_not_wait_for_one(self):
        # Player A is stopped (SIGSTOP) in its clean-up of many leftovers; player B starts
        # meanwhile, cannot wait for that clean-up and logs its lines. A is then continued
        # and plays to its end, and player C starts while B still runs: neither A's clean-up
        # nor C's start takes a line of B's log away.
        with tempfile.TemporaryDirectory() as folder:
            cache = cache_folder(folder)
            many_leftovers(cache)
            package = red_package(folder)
            first = host(cache, "--allow-folder", folder, *views(package), "--frames", "2")
            second = third = None
            names = ["second_%03d.krt" % i for i in range(20)]

            def missing():
                lines = logged(cache, "second_")
                return [name for name in names if not any(name in line for line in lines)]

            try:
                self.assertTrue(stop_in_its_clean_up(first, cache),
                                "player A was stopped in its clean-up")
                # B runs until this test ends it.
                second = page_host(cache, folder, failing_imports(folder, "second", 20, 0.5, 0.1),
                                   3600)
                deadline = time.monotonic() + BOUND
                while time.monotonic() < deadline and second.poll() is None and missing():
                    time.sleep(0.01)
                self.assertEqual(missing(), [], "player B logged its lines")
                first.send_signal(signal.SIGCONT)
                first_status, first_err = finish(first, BOUND)
                self.assertEqual(first_status, 0, first_err[-3000:])
                self.assertEqual(missing(), [], "A's clean-up, continued, left B's log")
                third = host(cache, "--allow-folder", folder, *views(package), "--frames", "2")
                third_status, third_err = finish(third, BOUND)
                self.assertEqual(third_status, 0, third_err[-3000:])
                self.assertIsNone(second.poll(), "player B ran all along")
                self.assertEqual(missing(), [], "C's start left B's log")
            finally:
                end(first, second, third)


@unittest.skipUnless(os.path.exists(HOST), "QUELM_HOST names no program")
class LeftoversOfKilledPlayers(unittest.TestCase):
    def test_unfinished_files_whose_writer_is_gone_are_reclaimed_alone_or_beside_others(self):
        # Unfinished files (a download's, an archive's) of players killed earlier, and one a
        # live writer holds; the player starts alone (it cleans the folder first) or while
        # another player uses the folder. The start-up removes the dead ones, wherever they
        # are, and keeps the live one and every finished file.
        for alone in (True, False):
            with self.subTest(alone=alone), tempfile.TemporaryDirectory() as folder:
                cache = cache_folder(folder)
                archives = os.path.join(cache, "archives")
                os.mkdir(archives, 0o700)
                dead = [write(cache, "123.del.0123456789abcdef.part", b"x" * 4096),
                        write(archives, "clip.bin.fedcba9876543210.part", b"y" * 4096)]
                finished = [write(archives, "clip.bin", b"a finished archive"),
                            write(cache, "123.del", b"a finished download")]
                live_path = write(archives, "other.bin.00112233445566ff.part", b"z")
                users = None if alone else hold_folder_in_use(cache)
                live = held(live_path, mode="rb")
                try:
                    status, err = finish(host(cache, "--allow-folder", folder,
                                              *views(red_package(folder)), "--frames", "2"),
                                         BOUND)
                finally:
                    live.close()
                    if users is not None:
                        users.close()
                self.assertEqual(status, 0, err[-3000:])
                for path in dead:
                    self.assertFalse(os.path.exists(path), path)
                for path in finished + [live_path]:
                    self.assertTrue(os.path.exists(path), path)

    def test_a_stop_signal_ends_the_host_with_its_unfinished_download_removed(self):
        # The host is ended by SIGINT, SIGTERM, or SIGHUP (its terminal closed), while a slow
        # download is half in: it ends on its own with status 1 (docs/host.md), says why, and
        # leaves no unfinished file.
        for stop in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=stop.name), tempfile.TemporaryDirectory() as folder:
                cache = cache_folder(folder)
                body = build_package(padded(coloured_scene((1, 1, 0)), 26000))
                write(folder, "slow.krt", body)
                with LoopbackServer(folder) as server:
                    slow = server.address + "/slow/slow.krt?piece=4096&delay=0.05"
                    process = host(cache, *views(slow), "--frames", "2")
                    try:
                        deadline = time.monotonic() + BOUND
                        while time.monotonic() < deadline and process.poll() is None and \
                                not glob.glob(os.path.join(cache, "**", "*.part"), recursive=True):
                            time.sleep(0.01)
                        self.assertIsNone(process.poll(), "the host was still downloading")
                        process.send_signal(stop)
                        status, err = finish(process, BOUND)
                    finally:
                        end(process)
                self.assertEqual(status, 1, err[-3000:])
                self.assertIn("quelm_host: stopped by signal %d" % stop, err)
                self.assertEqual(glob.glob(os.path.join(cache, "**", "*.part"), recursive=True), [])


@unittest.skipUnless(os.path.exists(HOST), "QUELM_HOST names no program")
class FolderAndFilesOfAnotherUser(unittest.TestCase):
    def play(self, cache, folder):
        out = os.path.join(folder, "frames")
        status, err = finish(host(cache, "--allow-folder", folder, *views(red_package(folder)),
                                  "--frames", "2", "--out", out), BOUND)
        return status, err, out

    def plays_beside_another_player(self, cache, folder):
        """Plays while another player uses the folder (no start-up clean-up); the player's
        standard error, once its view has shown its package."""
        users = hold_folder_in_use(cache)
        try:
            status, err, out = self.play(cache, folder)
        finally:
            users.close()
        self.assertEqual(status, 0, err[-3000:])
        self.assertIn(RED, colours(os.path.join(out, "frame_00002.png")))
        return err

    @unittest.skipUnless(os.geteuid() == 0, "another user's files are made by root")
    def test_a_cache_folder_another_user_owns_or_may_write_is_not_used(self):
        # Made first by another user under a folder every user may write (mode 0777, an
        # empty record cache 0666 of theirs), or the user's own folder left open to all:
        # the player says so, keeps nothing there and changes nothing of it.
        for label, owner in [("another user's", OTHER_USER), ("the user's own, 0777", 0)]:
            with self.subTest(label), tempfile.TemporaryDirectory() as folder:
                cache = cache_folder(folder, 0o777)
                record_cache = write(cache, "quelm_cache.qmc", b"")
                os.chmod(record_cache, 0o666)
                os.chown(record_cache, owner, owner)
                os.chown(cache, owner, owner)
                status, err, _ = self.play(cache, folder)
                reason = "owned by another user" if owner else "other users may write it"
                self.assertIn("The cache folder %s/ is not used: %s" % (cache, reason), err)
                self.assertNotIn("Assertion", err)
                self.assertEqual(os.listdir(cache), ["quelm_cache.qmc"], "nothing kept there")
                self.assertEqual(os.path.getsize(record_cache), 0)
                self.assertEqual(os.stat(cache).st_mode & 0o777, 0o777)
                # Without its cache folder the view's package has nowhere to go: the view says so.
                self.assertEqual(status, 1, err[-3000:])
                self.assertIn("did not load: error 103 Memory Map Error [no cache folder]", err)

    @unittest.skipUnless(os.geteuid() == 0, "another user's files are made by root")
    def test_files_another_user_owns_in_the_users_folder_are_not_used(self):
        # The record cache and the console log of another user: the records go to a private
        # cache file, the log lines nowhere there, and their files stay as they were.
        with tempfile.TemporaryDirectory() as folder:
            cache = cache_folder(folder)
            theirs = [write(cache, "quelm_cache.qmc", b""), write(cache, "quelm_console.log", b"")]
            for path in theirs:
                os.chmod(path, 0o666)
                os.chown(path, OTHER_USER, OTHER_USER)
            err = self.plays_beside_another_player(cache, folder)
            self.assertIn("quelm_cache.qmc is not a file of this user's: this process keeps its "
                          "records in a private cache file", err)
            self.assertIn("quelm_console.log in the cache folder: owned by another user", err)
            for path in theirs:
                self.assertEqual(os.path.getsize(path), 0, path)

    def test_a_planted_record_cache_name_leaves_the_player_a_private_cache(self):
        # A link, a FIFO or a folder under the record cache's name: the player plays from a
        # private cache, as when another process holds the file, and the entry stays.
        def link(cache, outside):
            victim = write(outside, "victim", b"an outside file of the user's.\n")
            os.symlink(victim, os.path.join(cache, "quelm_cache.qmc"))

        cases = [("a link", link),
                 ("a FIFO", lambda cache, outside: os.mkfifo(os.path.join(cache, "quelm_cache.qmc"))),
                 ("a folder", lambda cache, outside: os.mkdir(os.path.join(cache, "quelm_cache.qmc")))]
        for label, plant in cases:
            with self.subTest(label), tempfile.TemporaryDirectory() as folder:
                cache = cache_folder(folder)
                outside = os.path.join(folder, "outside")
                os.mkdir(outside)
                plant(cache, outside)
                kind = os.lstat(os.path.join(cache, "quelm_cache.qmc")).st_mode
                err = self.plays_beside_another_player(cache, folder)
                self.assertIn("keeps its records in a private cache file", err)
                self.assertEqual(os.lstat(os.path.join(cache, "quelm_cache.qmc")).st_mode, kind)
                if label == "a link":
                    with open(os.path.join(outside, "victim"), "rb") as f:
                        self.assertEqual(f.read(), b"an outside file of the user's.\n")


if __name__ == "__main__":
    from strict_skips import main
    main()
