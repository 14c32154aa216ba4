#!/usr/bin/python3
"""The kit's own checks, with no Wine and no display.

Every Wine verdict rests on the re-renderer and on the conservation checks,
so each is held here against bytes written out by hand from the report-line
format and against reports with a fault put in on purpose; and on the exit
codes, which CTest reads.
"""

import contextlib
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from winekit import protocol, report as fmt, wine32  # noqa: E402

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
                self.assertEqual(fmt.render_line(1, 1, 1, 1, rate, 1)[35:46], field)
        for value, field in self.ACCELERATION:
            with self.subTest(acceleration=value):
                self.assertEqual(fmt.render_line(1, 1, 1, 1, 5, value)[46:-7], field)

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


class ExeKind(unittest.TestCase):
    @staticmethod
    def pe(machine, offset=0x80):
        head = bytearray(offset + 8)
        head[:2] = b"MZ"
        head[0x3C:0x40] = offset.to_bytes(4, "little")
        head[offset:offset + 6] = b"PE\0\0" + machine.to_bytes(2, "little")
        return bytes(head)

    def test_the_machine_field_picks_the_wine(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "x.exe")
            for head, is_32bit in [(self.pe(0x14C), True), (self.pe(0x8664), False),
                                   (self.pe(0x14C, offset=0x100), True)]:
                with open(path, "wb") as f:
                    f.write(head)
                with self.subTest(head=head[-4:]):
                    self.assertEqual(wine32.is_32bit(path), is_32bit)
            for bad in [b"#!/bin/sh\n" + bytes(100), self.pe(0x14C)[:0x80] + b"NE\0\0\x4c\x01"]:
                with open(path, "wb") as f:
                    f.write(bad)
                with self.subTest(bad=bad[:4]), self.assertRaises(ValueError):
                    wine32.pe_machine(path)


if __name__ == "__main__":
    unittest.main()
