#!/usr/bin/python3
"""The kit's own checks, with no Wine and no display.

Every Wine verdict rests on the re-renderer and on the conservation checks,
so each is held here against bytes written out by hand from the report-line
format and against reports with a fault put in on purpose; and on the exit
codes, which CTest reads.
"""

import contextlib
import fcntl
import io
import os
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest
from unittest import mock

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from winekit import protocol, report as fmt, session as kit_session, wine32  # noqa: E402
from winekit import prefix as kit_prefix  # noqa: E402

END = b"     \r\n"


class RenderLine(unittest.TestCase):
    LINES = [
        # (lx, ly, dx, dy, rate, accel), the whole line
        ((3, -1, 3, -1, 500, 0),
         b"3 x -1" + b" " * 12 + b"3 x -1" + b" " * 11 + b" ~ 500 Hz  " + b" Off " + END),
        ((10, -4, 20, -8, 125, 2),
         b"10 x -4" + b" " * 11 + b"20 x -8" + b" " * 10 + b" ~ 125 Hz  " + b" ON  (2) " + END),
        ((0, 0, 0, 0, 7, 1),
         b"0 x 0" + b" " * 13 + b"0 x 0" + b" " * 12 + b" ~ 7 Hz    " + b" ON " + END),
        ((-2**31, -2**31, 5, 5, 1, 10),
         b"-2147483648 x -214" + b"5 x 5" + b" " * 12 + b" ~ 1 Hz    " + b" ON  (10)" + END),
    ]
    # rate, the 11 bytes of the rate field
    RATES = [(1000, b" ~ 1000 Hz "), (10000, b" ~ 10000 Hz"), (100000, b" ~ 100000 H")]
    # acceleration value, the field after the rate
    ACCELERATION = [(0, b" Off "), (-3, b" Off "), (1, b" ON "), (2, b" ON  (2) ")]

    def test_lines_follow_the_format(self):
        for numbers, expected in self.LINES:
            with self.subTest(numbers=numbers):
                self.assertEqual(fmt.render_line(*numbers), expected)

    def test_rate_and_acceleration_fields(self):
        for rate, field in self.RATES:
            with self.subTest(rate=rate):
                self.assertEqual(fmt.render_line(1, 1, 1, 1, rate, 1)[fmt.RATE_FIELD], field)
        for value, field in self.ACCELERATION:
            with self.subTest(acceleration=value):
                self.assertEqual(fmt.render_line(1, 1, 1, 1, 5, value)[fmt.ACCELERATION_FIELD],
                                 field)

    def test_parse_reads_back_what_was_rendered(self):
        for numbers in [(3, -1, 3, -1, 500, 0), (-250, 7, -249, 6, 0, 2), (12, 0, 0, -3, 99, 1)]:
            with self.subTest(numbers=numbers):
                line = fmt.parse_line(fmt.render_line(*numbers))
                self.assertEqual((line.lx, line.ly, line.dx, line.dy, line.rate, line.accel),
                                 numbers)


def report_of(*lines):
    return fmt.parse_report(fmt.HEADING + b"".join(
        fmt.render_line(lx, ly, lx, ly, 100, 1) for lx, ly in lines))


class Checks(unittest.TestCase):
    EVENTS = [(1, 0), (2, 1), (3, -1), (-4, 2)]  # walk: 0,0 1,0 3,1 6,0 2,2

    def test_a_faithful_report_passes(self):
        report = report_of((3, 1), (3, -1), (-4, 2))
        self.assertEqual(fmt.check_rerendered(report), [])
        self.assertEqual(fmt.check_conserved(report, self.EVENTS), [])
        self.assertEqual(fmt.check_prefixes(report, self.EVENTS), [])

    def test_a_lost_count_made_up_later_fails_the_prefixes_only(self):
        report = report_of((2, 1), (4, -1), (-4, 2))  # 2,1 is no point of the walk
        self.assertEqual(fmt.check_conserved(report, self.EVENTS), [])
        self.assertNotEqual(fmt.check_prefixes(report, self.EVENTS), [])

    def test_only_the_pointer_may_read_a_little_behind(self):
        events = [(1, 0)] * 8  # walk: 0,0 1,0 ... 8,0
        behind = fmt.POINTER_BEHIND_MOVES
        # (x steps of the mouse column, x steps of the pointer column, passes)
        cases = [([3, 1, 4], [3, -1, 6], True),                   # one move back
                 ([3, 1, 4], [4, -behind, behind + 4], True),     # back by the allowance
                 ([3, 1, 4], [4, -behind - 1, behind + 5], False),  # one move more
                 ([4, -1, 5], [3, 1, 4], False),                  # the mouse never goes back
                 ([8, 0], [9, -1], False)]                        # off the walk ahead
        for mouse, pointer, passes in cases:
            with self.subTest(mouse=mouse, pointer=pointer):
                report = fmt.parse_report(fmt.HEADING + b"".join(
                    fmt.render_line(lx, 0, dx, 0, 100, 1) for lx, dx in zip(mouse, pointer)))
                self.assertEqual(fmt.check_prefixes(report, events) == [], passes)

    def test_a_lost_count_fails_conservation(self):
        report = report_of((3, 1), (3, -1))
        self.assertEqual(len(fmt.check_conserved(report, self.EVENTS)), 2)

    def test_a_wrong_byte_fails_the_rerendering(self):
        good = fmt.render_line(3, 1, 3, 1, 100, 1)
        for bad in [good.replace(b" ~ ", b" ~"), good[:-7] + b"    \r\n",
                    good.replace(b"ON", b"On"), good[:-2] + b"\n"]:
            with self.subTest(bad=bad):
                report = fmt.parse_report(fmt.HEADING + good + bad)
                self.assertNotEqual(fmt.check_rerendered(report), [])

    def test_a_wrong_heading_or_an_unfinished_line_fails(self):
        line = fmt.render_line(3, 1, 3, 1, 100, 1)
        self.assertNotEqual(fmt.check_rerendered(
            fmt.parse_report(fmt.HEADING.replace(b"  EnPtPr", b" EnPtPr ") + line)), [])
        self.assertNotEqual(fmt.check_rerendered(
            fmt.parse_report(fmt.HEADING + line + line[:20])), [])


class LineNumbers(unittest.TestCase):
    """A failure names the line of the file, the heading being line 1, as
    vantrel-log counts: unreadable lines count too."""

    def numbers(self, problems):
        return [int(m.group(1)) for m in (re.search(r"line (\d+)", p) for p in problems) if m]

    def test_messages_name_the_line_of_the_file(self):
        good = fmt.render_line(3, 1, 3, 1, 100, 1)
        short = good[:-7] + b"    \r\n"  # readable, but not as the program writes it
        report = fmt.parse_report(fmt.HEADING + good + b"garbage\r\n" + short + good[:20])
        self.assertEqual(self.numbers(fmt.check_rerendered(report)), [3, 4, 4, 5])

    def test_the_walk_check_names_the_line_of_the_file(self):
        data = fmt.HEADING + b"".join([
            fmt.render_line(3, 1, 3, 1, 100, 1),    # line 2: 3,1 is on the walk
            b"garbage\r\n",                        # line 3
            fmt.render_line(3, -1, 3, -1, 100, 1),  # line 4: 6,0 is on the walk
            fmt.render_line(1, 1, 1, 1, 100, 1)])   # line 5: 7,1 is not
        problems = fmt.check_prefixes(fmt.parse_report(data), Checks.EVENTS)
        self.assertEqual(self.numbers(problems), [5, 5])


class ExitCodes(unittest.TestCase):
    """What CTest reads: a fault around the program is never a failed check."""

    def code_of(self, body):
        with open(os.devnull, "w") as quiet, contextlib.redirect_stdout(quiet):
            return protocol.run_main(body, deadline=60)

    def raises(self, error):
        def body():
            raise error
        return body

    def test_each_outcome_has_its_code(self):
        cases = [
            (lambda: [], 0),
            (lambda: ["a check"], 1),
            (self.raises(protocol.KitError("no Xvfb")), 2),
            (self.raises(protocol.Deadline("late")), 2),
            (self.raises(FileNotFoundError(2, "No such file", "x.exe")), 2),
            (self.raises(subprocess.TimeoutExpired("wine", 5)), 2),
            (self.raises(protocol.Skip("no 32-bit Wine")), 77),
        ]
        for body, code in cases:
            with self.subTest(code=code):
                self.assertEqual(self.code_of(body), code)

    def test_other_errors_are_not_swallowed(self):
        with self.assertRaises(ZeroDivisionError):
            self.code_of(lambda: 1 // 0)

    def test_the_caller_gets_its_signal_handlers_back(self):
        def terminated():
            os.kill(os.getpid(), signal.SIGTERM)
            time.sleep(5)

        mine = {s: (lambda signum, frame: None) for s in (signal.SIGTERM, signal.SIGINT)}
        saved = {s: signal.signal(s, handler) for s, handler in mine.items()}
        try:
            for body, code in [(lambda: [], 0), (lambda: ["a check"], 1), (terminated, 2),
                               (self.raises(protocol.Skip("no 32-bit Wine")), 77)]:
                with self.subTest(code=code):
                    self.assertEqual(self.code_of(body), code)
                    self.assertEqual({s: signal.getsignal(s) for s in mine}, mine)
                    self.assertEqual(signal.alarm(0), 0, "the deadline's alarm is still set")
            with self.assertRaises(ZeroDivisionError):
                self.code_of(lambda: 1 // 0)
            self.assertEqual({s: signal.getsignal(s) for s in mine}, mine)
        finally:
            for s, handler in saved.items():
                signal.signal(s, handler)

    def test_a_signal_while_the_failures_print_keeps_the_verdict(self):
        class Terminating:
            """A failure whose printing brings CTest's SIGTERM."""

            def __format__(self, spec):
                os.kill(os.getpid(), signal.SIGTERM)
                return "a check"

        saved = signal.signal(signal.SIGTERM, signal.SIG_IGN)
        try:
            self.assertEqual(self.code_of(lambda: [Terminating(), "another check"]), 1)
        finally:
            signal.signal(signal.SIGTERM, saved)


def pe(machine, offset=0x80):
    """The start of an exe: as far as its machine field."""
    head = bytearray(offset + 8)
    head[:2] = b"MZ"
    head[0x3C:0x40] = offset.to_bytes(4, "little")
    head[offset:offset + 6] = b"PE\0\0" + machine.to_bytes(2, "little")
    return bytes(head)


class SessionLifetime(unittest.TestCase):
    """What a session does before it has started anything, with no Wine run."""

    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = folder.name
        self.exe = os.path.join(self.folder, "vantrel.exe")
        with open(self.exe, "wb") as f:
            f.write(pe(0x8664))
        self.prefix = os.path.join(self.folder, "wineprefix")

    def hold_lock_elsewhere(self):
        """Holds the prefix's lock in another process, as another run would;
        returns what lets it go."""
        holder = subprocess.Popen(
            [sys.executable, "-c", "import fcntl, sys, time\n"
             "f = open(sys.argv[1], 'w'); fcntl.flock(f, fcntl.LOCK_EX); print(flush=True)\n"
             "time.sleep(60)", self.prefix + ".lock"], stdout=subprocess.PIPE)

        def let_go():
            holder.kill()
            holder.wait()
            holder.stdout.close()
        self.addCleanup(let_go)
        holder.stdout.readline()
        return let_go

    def session(self, **options):
        options.setdefault("exe", self.exe)
        return kit_session.Session(prefix=self.prefix, workdir=os.path.join(self.folder, "work"),
                                   **options)

    def test_a_failed_open_raises_its_own_error_and_ends_nothing(self):
        missing = os.path.join(self.folder, "missing.exe")
        short = kit_session.Timeouts(boot=0.3)
        # The user's own display (scripts/demo --live) or a private one.
        cases = [("no exe, own display", dict(exe=missing, display=":7"), "does not exist"),
                 ("no exe, Xvfb", dict(exe=missing), "does not exist"),
                 ("not an exe", dict(exe=__file__, display=":7"), "not a Windows executable"),
                 ("prefix in use", dict(display=":7", timeouts=short), "stayed locked")]
        self.hold_lock_elsewhere()
        for name, options, error in cases:
            with self.subTest(name), mock.patch.object(kit_session, "end_wineserver") as ended:
                with self.assertRaisesRegex(protocol.KitError, error):
                    with self.session(**options):
                        self.fail("the session opened")
                # The prefix was another run's: its Wine is not ours to end.
                ended.assert_not_called()

    def test_making_a_prefix_waits_for_the_run_that_uses_it(self):
        os.makedirs(self.prefix)
        unfinished = os.path.join(self.prefix, "system.reg")
        open(unfinished, "w").close()  # no ready mark: ensure_prefix would make it again
        let_go = self.hold_lock_elsewhere()
        short = kit_session.Timeouts(boot=0.3)
        # A wineboot that fails at once, should it be started.
        with mock.patch.object(kit_prefix, "WINE64", "/bin/false"):
            with self.assertRaisesRegex(protocol.KitError, "stayed locked"):
                kit_session.ensure_prefix(self.prefix, short)
        self.assertTrue(os.path.exists(unfinished), "the prefix in use was removed")
        let_go()

        # A session holds its prefix's lock while it makes the prefix.
        with open(os.path.join(self.prefix, kit_session.PREFIX_READY), "w") as f:
            f.write("64-bit only\n")
        with kit_session.PrefixLock(self.prefix, 0.3):
            self.assertEqual(kit_session.ensure_prefix(self.prefix, short), 0.0)
            with kit_session.PrefixLock(self.prefix, 0.3):
                pass
            self.assertFalse(self.free(), "the lock went with the inner hold")
        self.assertTrue(self.free(), "the lock was kept after its last hold")

    def free(self):
        """Whether another holder could take the prefix's lock now."""
        with open(self.prefix + ".lock", "w") as f:
            try:
                fcntl.flock(f, fcntl.LOCK_EX | fcntl.LOCK_NB)
                return True
            except BlockingIOError:
                return False

    def test_a_raw_command_line_starts_the_exe_asked_for(self):
        floor = os.path.join(self.folder, "floor.exe")
        os.makedirs(os.path.join(self.folder, "work"))  # open() would make it
        for exe, started in [(None, self.exe), (floor, floor)]:
            with self.subTest(exe=exe), mock.patch.object(kit_session.Run, "_start_redirected"):
                self.session().start(command_line='"-nocatchup"', exe=exe)
                with open(os.path.join(self.folder, "work", "start.bat"), "rb") as f:
                    batch = f.read()
                windows_path = "Z:" + started.replace("/", "\\")
                self.assertEqual(batch, b'@"' + windows_path.encode() + b'" "-nocatchup"\r\n')


class BackgroundMovement(unittest.TestCase):
    """The mover runs inject() in a thread while the caller watches the program;
    what inject() sent or raised comes back to the caller."""

    class Pointer:
        """A session's inject(), held until let go."""

        def __init__(self, outcome):
            self.outcome = outcome
            self.go = threading.Event()

        def inject(self, *commands):
            self.go.wait(10)
            if isinstance(self.outcome, BaseException):
                raise self.outcome
            return self.outcome, commands

    def test_the_caller_gets_what_inject_did(self):
        for outcome in ["sent", protocol.KitError("xinject exited with 1")]:
            with self.subTest(outcome=outcome):
                pointer = self.Pointer(outcome)
                movement = kit_session.Movement(pointer, "flood", 10, 1, 1)
                self.assertTrue(movement.wait(0.05), "the movement did not wait for inject()")
                pointer.go.set()
                if isinstance(outcome, BaseException):
                    with self.assertRaises(type(outcome)):
                        movement.finish()
                else:
                    self.assertEqual(movement.finish(), ("sent", ("flood", 10, 1, 1)))
                self.assertFalse(movement.running())


class ExeKind(unittest.TestCase):
    def test_the_machine_field_picks_the_wine(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "x.exe")
            for head, is_32bit in [(pe(0x14C), True), (pe(0x8664), False),
                                   (pe(0x14C, offset=0x100), True)]:
                with open(path, "wb") as f:
                    f.write(head)
                with self.subTest(head=head[-4:]):
                    self.assertEqual(wine32.is_32bit(path), is_32bit)
            for bad in [b"#!/bin/sh\n" + bytes(100), pe(0x14C)[:0x80] + b"NE\0\0\x4c\x01"]:
                with open(path, "wb") as f:
                    f.write(bad)
                with self.subTest(bad=bad[:4]), self.assertRaises(ValueError):
                    wine32.pe_machine(path)
                with self.subTest(bad=bad[:4]), contextlib.redirect_stdout(io.StringIO()):
                    self.assertEqual(wine32.enter_if_32bit(path), protocol.CANNOT)


if __name__ == "__main__":
    unittest.main()
