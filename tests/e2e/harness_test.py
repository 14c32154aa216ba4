#!/usr/bin/python3
"""The harness's own checks, on hand-made reports: no Wine, no display.

The end-to-end verdicts rest on the re-renderer and on the conservation
checks, so each is held here against bytes written out by hand from the
report-line format and against reports with a fault put in on purpose.
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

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
                self.assertEqual(harness.render_line(*numbers), expected)

    def test_rate_and_acceleration_fields(self):
        for rate, field in self.RATES:
            with self.subTest(rate=rate):
                self.assertEqual(harness.render_line(1, 1, 1, 1, rate, 1)[35:46], field)
        for value, field in self.ACCELERATION:
            with self.subTest(acceleration=value):
                self.assertEqual(harness.render_line(1, 1, 1, 1, 5, value)[46:-7], field)

    def test_parse_reads_back_what_was_rendered(self):
        for numbers in [(3, -1, 3, -1, 500, 0), (-250, 7, -249, 6, 0, 2), (12, 0, 0, -3, 99, 1)]:
            with self.subTest(numbers=numbers):
                line = harness.parse_line(harness.render_line(*numbers))
                self.assertEqual((line.lx, line.ly, line.dx, line.dy, line.rate, line.accel),
                                 numbers)


def report_of(*lines):
    return harness.parse_report(harness.HEADING + b"".join(
        harness.render_line(lx, ly, lx, ly, 100, 1) for lx, ly in lines))


class Checks(unittest.TestCase):
    EVENTS = [(1, 0), (2, 1), (3, -1), (-4, 2)]  # walk: 0,0 1,0 3,1 6,0 2,2

    def test_a_faithful_report_passes(self):
        report = report_of((3, 1), (3, -1), (-4, 2))
        self.assertEqual(harness.check_rerendered(report), [])
        self.assertEqual(harness.check_conserved(report, self.EVENTS), [])
        self.assertEqual(harness.check_prefixes(report, self.EVENTS), [])

    def test_a_lost_count_made_up_later_fails_the_prefixes_only(self):
        report = report_of((2, 1), (4, -1), (-4, 2))  # 2,1 is no point of the walk
        self.assertEqual(harness.check_conserved(report, self.EVENTS), [])
        self.assertNotEqual(harness.check_prefixes(report, self.EVENTS), [])

    def test_a_lost_count_fails_conservation(self):
        report = report_of((3, 1), (3, -1))
        self.assertEqual(len(harness.check_conserved(report, self.EVENTS)), 2)

    def test_a_wrong_byte_fails_the_rerendering(self):
        good = harness.render_line(3, 1, 3, 1, 100, 1)
        for bad in [good.replace(b" ~ ", b" ~"), good[:-7] + b"    \r\n",
                    good.replace(b"ON", b"On"), good[:-2] + b"\n"]:
            with self.subTest(bad=bad):
                report = harness.parse_report(harness.HEADING + good + bad)
                self.assertNotEqual(harness.check_rerendered(report), [])

    def test_a_wrong_heading_or_an_unfinished_line_fails(self):
        line = harness.render_line(3, 1, 3, 1, 100, 1)
        self.assertNotEqual(harness.check_rerendered(
            harness.parse_report(harness.HEADING.replace(b"  EnPtPr", b" EnPtPr ") + line)), [])
        self.assertNotEqual(harness.check_rerendered(
            harness.parse_report(harness.HEADING + line + line[:20])), [])


if __name__ == "__main__":
    unittest.main()
