#!/usr/bin/env python3
"""The report page as a real browser draws it (headless Chromium).

    html_in_chromium.py VANTREL-LOG FIXTURE_DIR WORKDIR

Writes the page of a scaled run saved under a hostile name, a --compare
page, and the page of a run whose report timing has late reads, polls with
no report and stalls; Chromium renders each. The rendered DOM must hold the verdict, the
transfer model and each chart with drawn shapes, the name as text (no
element made of it), and the screenshot must not be blank.
Exit codes: 0 passed, 1 failed, 2 could not run, 77 skipped (no chromium).
"""

import html.parser
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

CHARTS = ("chart-curve", "chart-interval", "chart-counts", "chart-rates")
SHAPES = {"path", "line", "rect", "circle", "polyline", "polygon"}
HOSTILE = 'run <script>alert(1)<b> & "quoted".txt'


def chromium(*args):
    profile = tempfile.mkdtemp(prefix="vantrel-chromium-")
    try:
        return subprocess.run(
            ["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
             "--no-first-run", "--disable-background-networking", "--disable-component-update",
             "--disable-sync", f"--user-data-dir={profile}", *args],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    finally:
        shutil.rmtree(profile, ignore_errors=True)


class Dom(html.parser.HTMLParser):
    """Per svg id: the shapes drawn in it; the text of the page; the tags."""

    def __init__(self):
        super().__init__()
        self.shapes = {}
        self.titles = {}
        self.tags = set()
        self.text = []
        self._svg = None
        self._in_title = False

    def handle_starttag(self, tag, attrs):
        self.tags.add(tag)
        attrs = dict(attrs)
        if tag == "svg":
            self._svg = attrs.get("id")
            self.shapes[self._svg] = 0
        elif self._svg is not None and tag in SHAPES:
            self.shapes[self._svg] += 1
        self._in_title = tag == "title" and self._svg is not None

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)

    def handle_endtag(self, tag):
        if tag == "svg":
            self._svg = None
        self._in_title = False

    def handle_data(self, data):
        self.text.append(data)
        if self._in_title:
            self.titles[self._svg] = data


def png_pixels(path):
    """(width, height, rows of RGB(A) bytes) of an 8-bit RGB or RGBA PNG."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            if depth != 8 or colour not in (2, 6):
                raise ValueError(f"PNG of depth {depth}, colour type {colour}")
            size = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    stride = width * size
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - size] if i >= size else 0
            b = previous[i]
            c = previous[i - size] if i >= size else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, size, rows


def check_page(page, ids, problems):
    result = chromium("--dump-dom", "file://" + page)
    if result.returncode != 0 or b"</html>" not in result.stdout:
        problems.append(f"chromium --dump-dom {page} failed: " + result.stderr.decode()[-500:])
        return None
    dom = Dom()
    dom.feed(result.stdout.decode())
    for svg_id in ids:
        if svg_id not in dom.shapes:
            problems.append(f"{page}: no chart {svg_id}")
        elif dom.shapes[svg_id] < 10:
            problems.append(f"{page}: chart {svg_id} draws only {dom.shapes[svg_id]} shapes")
        elif not dom.titles.get(svg_id):
            problems.append(f"{page}: chart {svg_id} has no title")
    for tag in ("script", "b"):
        if tag in dom.tags:
            problems.append(f"{page}: a <{tag}> element was made of the file's name")
    return dom


def check_screenshot(page, png, problems):
    result = chromium("--window-size=1200,1600", f"--screenshot={png}", "file://" + page)
    if result.returncode != 0 or not os.path.isfile(png):
        problems.append("chromium --screenshot failed: " + result.stderr.decode()[-500:])
        return
    width, height, size, rows = png_pixels(png)
    colours, counts = set(), {}
    for row in rows[::4]:
        for x in range(0, width * size, size * 4):
            pixel = row[x:x + 3]
            colours.add(pixel)
            counts[pixel] = counts.get(pixel, 0) + 1
    background = max(counts.values())
    drawn = 1 - background / sum(counts.values())
    print(f"{png}: {width}x{height}, {len(colours)} colours sampled, {drawn:.0%} not background")
    if len(colours) < 40 or drawn < 0.2:
        problems.append(f"the screenshot looks blank: {len(colours)} colours, "
                        f"{drawn:.0%} of the pixels not background")


def main():
    vantrel_log, fixtures, workdir = (os.path.abspath(a) for a in sys.argv[1:4])
    if not shutil.which("chromium"):
        print("SKIPPED: chromium is not installed (apt-get install chromium)")
        return 77
    shutil.rmtree(workdir, ignore_errors=True)
    os.makedirs(workdir)
    problems = []

    run = os.path.join(workdir, HOSTILE)
    shutil.copyfile(os.path.join(fixtures, "models/scale_0.75.txt"), run)
    page = os.path.join(workdir, "page.html")
    made = subprocess.run([vantrel_log, "--html", page, run], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120)
    if made.returncode != 1 or not os.path.isfile(page):
        print(f"ERROR: vantrel-log --html gave {made.returncode}: {made.stderr.decode()}")
        return 2
    dom = check_page(page, CHARTS, problems)
    if dom is not None:
        text = "".join(dom.text)
        for words in ("not 1:1", "Transfer model:", "pointer speed x0.750 (5th tick)",
                      "Verdict: not 1:1.", HOSTILE, "Report rates", "Counts per report over time"):
            if words not in text:
                problems.append(f"the rendered page does not say {words!r}")
    check_screenshot(page, os.path.join(workdir, "page.png"), problems)

    compare = os.path.join(workdir, "compare.html")
    made = subprocess.run([vantrel_log, "--compare", run, os.path.join(fixtures, "wine_run.txt"),
                           "--html", compare], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=120)
    if made.returncode != 0:
        problems.append(f"--compare to a 1:1 run gave {made.returncode}, not 0")
    dom = check_page(compare, [side + "-" + c for side in ("before", "after") for c in CHARTS],
                     problems)
    if dom is not None and "pointer speed x0.750 (5th tick) -> identity" not in "".join(dom.text):
        problems.append("the compare page does not say what changed")

    # The report timing beside the verdict, and its marks under their legend.
    timing = os.path.join(workdir, "timing.html")
    made = subprocess.run([vantrel_log, "--html", timing,
                           os.path.join(fixtures, "timing/mixed_1000hz.txt")],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    if made.returncode != 0:
        problems.append(f"--html of a 1:1 timing run gave {made.returncode}, not 0")
    dom = check_page(timing, CHARTS, problems)
    if dom is not None:
        text = "".join(dom.text)
        for words in ("Report timing: steady at 1000 Hz", "late read (4)",
                      "poll with no report (23)", "stall of 8 ms or more (3)"):
            if words not in text:
                problems.append(f"the timing page does not say {words!r}")

    for p in problems:
        print(f"FAIL: {p}")
    print("html_in_chromium: " + ("FAILED" if problems else "passed"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
