#!/usr/bin/python3
"""End-to-end scenarios: the real vantrel.exe under Wine, one CTest test each.

    e2e_test.py --exe EXE --prefix DIR --xinject BIN --workdir DIR SCENARIO [options]

Scenarios:
    prefix                      make the shared Wine prefix (the CTest fixture)
    heading                     the heading alone, then the first line after it
    rerender                    moves of many sizes; every line re-rendered
    conserve --flood N          N moves with no pause: nothing lost
    conserve --steady N --rate R
    accel --speed S             the acceleration field under MouseSpeed S
    nocatchup --arg=A | --command-line=TEXT
    tmux                        on a terminal: footer on the newest row, colours

Exit code 0 when every check passed, 1 when one failed, 2 when the run
itself could not be done (no exe, no Xvfb, Wine failed to start...).
Each scenario prints what it injected and what it read.
"""

import argparse
import os
import re
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402

# The acceleration field each MouseSpeed value must give.
ACCEL_FIELDS = {0: b" Off ", 1: b" ON ", 2: b" ON  (2) "}


class Deadline(Exception):
    pass


def figures(name, sent_events, report, seconds, extra=""):
    lx, ly, dx, dy = harness.sums(report)
    net = (sum(e[0] for e in sent_events), sum(e[1] for e in sent_events))
    harness.log(f"FIGURES {name}: events={len(sent_events)} injected={net[0]} x {net[1]}"
                f" lines={len(report.lines)} mouse_sum={lx} x {ly} pointer_sum={dx} x {dy}"
                f" seconds={seconds:.1f}{extra}")


def common_checks(report, events):
    return (harness.check_rerendered(report) + harness.check_conserved(report, events)
            + harness.check_prefixes(report, events))


def file_run(session, speed=1, **start):
    session.set_mouse_params(speed=speed)
    run = session.start(**start)
    harness.log(f"heading after {run.wait_heading():.1f} s")
    return run


def settle_and_read(run):
    run.wait_settled()
    return harness.parse_report(run.output())


# -- scenarios ----------------------------------------------------------------

def scenario_heading(session, args):
    problems = []
    run = file_run(session)
    run.wait_settled()
    alone = run.output()
    if alone != harness.HEADING:
        problems.append(f"before any movement the output is {alone!r},"
                        f" not the {len(harness.HEADING)}-byte heading alone")
    session.inject("move", 7, -4)
    report = settle_and_read(run)
    data = run.output()
    if not data.startswith(harness.HEADING):
        problems.append(f"the output starts with {data[:60]!r}")
    if data.count(harness.HEADING) != 1:
        problems.append(f"the heading appears {data.count(harness.HEADING)} times")
    problems += common_checks(report, session.events)
    if len(report.lines) != 1:
        problems.append(f"one move gave {len(report.lines)} lines")
    elif (report.lines[0].lx, report.lines[0].ly) != (7, -4):
        problems.append(f"the first line is {report.lines[0].raw!r}")
    figures("heading", session.events, report, time.monotonic() - args.started,
            f" bytes_before_movement={len(alone)}")
    return problems


# Single moves with pauses, so that each makes a line of its own, then
# a steady run and a burst: one to three digits, both signs, both axes.
RERENDER_SCRIPT = [
    ("move", 1, 0), ("pause", 150), ("move", 0, -1), ("pause", 150),
    ("move", -150, 90), ("pause", 150), ("move", 150, -90), ("pause", 150),
    ("move", -250, 7), ("pause", 150), ("move", 250, -7), ("pause", 150),
    ("move", 0, -180), ("pause", 150), ("move", 0, 180), ("pause", 150),
    ("steady", 200, 7, -5, 500), ("flood", 500, -2, 3), ("pause", 400), ("move", 4, 4),
]


def scenario_rerender(session, args):
    run = file_run(session)
    commands = [str(word) for step in RERENDER_SCRIPT for word in step]
    session.inject(*commands)
    report = settle_and_read(run)
    problems = common_checks(report, session.events)
    values = [v for l in report.lines for v in (l.lx, l.ly, l.dx, l.dy)]
    if not any(v <= -100 for v in values) or not any(v >= 100 for v in values):
        problems.append("no line held a three-digit count of each sign: the script did not"
                        " exercise the column widths")
    lengths = sorted({len(l.raw) for l in report.lines})
    rates = [l.rate for l in report.lines]
    figures("rerender", session.events, report, time.monotonic() - args.started,
            f" line_lengths={lengths} rates={min(rates, default=0)}..{max(rates, default=0)}")
    return problems


def scenario_conserve(session, args):
    run = file_run(session)
    if args.flood:
        sent = session.inject("flood", args.flood, 3, 2)
    else:
        sent = session.inject("steady", args.steady, 3, 2, args.rate)
    report = settle_and_read(run)
    problems = common_checks(report, session.events)
    if sent.sum_dx == 0 or sent.sum_dy == 0:
        problems.append("the walk ended where it began on one axis: choose another count,"
                        " or a loss could cancel out")
    name = f"flood {args.flood}" if args.flood else f"steady {args.steady} at {args.rate} Hz"
    figures(name, session.events, report, time.monotonic() - args.started,
            f" inject_seconds={sent.seconds:.3f} events_per_line="
            f"{len(session.events) / max(1, len(report.lines)):.1f}")
    return problems


def scenario_accel(session, args):
    run = file_run(session, speed=args.speed)
    session.inject("steady", 60, 3, 2, 100)
    report = settle_and_read(run)
    problems = common_checks(report, session.events)
    want = ACCEL_FIELDS[args.speed]
    fields = {l.raw[46:-7] for l in report.lines}
    if not report.lines:
        problems.append("no report lines")
    elif fields != {want}:
        problems.append(f"MouseSpeed {args.speed}: acceleration fields {sorted(fields)},"
                        f" expected only {want!r}")
    figures(f"accel speed {args.speed}", session.events, report,
            time.monotonic() - args.started, f" fields={sorted(fields)}")
    return problems


def scenario_nocatchup(session, args):
    if args.command_line is not None:
        run = file_run(session, command_line=args.command_line)
        shown = f"command line {args.command_line!r}"
    else:
        run = file_run(session, args=args.arg)
        shown = f"arguments {args.arg!r}"
    session.inject("steady", 1000, 3, 2, 1000, "flood", 2000, -2, 3)
    report = settle_and_read(run)
    problems = common_checks(report, session.events)
    figures(f"nocatchup {shown}", session.events, report, time.monotonic() - args.started)
    return problems


_SGR = re.compile(r"\x1b\[([0-9;]*)m")


def cell_backgrounds(text):
    """Per row, the background colour number of every cell (49 = default).

    Reads tmux's `capture-pane -e` output, whose colour state runs on from
    row to row.
    """
    rows = []
    background = 49
    for row in text.split("\n"):
        cells = []
        at = 0
        while at < len(row):
            m = _SGR.match(row, at)
            if m:
                params = [int(p) if p else 0 for p in m.group(1).split(";")]
                i = 0
                while i < len(params):
                    p = params[i]
                    if p == 0:
                        background = 49
                    elif 40 <= p <= 47 or p == 49 or 100 <= p <= 107:
                        background = p
                    elif p in (38, 48):  # extended colours: skip their arguments
                        if p == 48:
                            background = 48
                        i += 2 if i + 1 < len(params) and params[i + 1] == 5 else 4
                    i += 1
                at = m.end()
                continue
            cells.append(background)
            at += 1
        rows.append(cells)
    return rows


def scenario_tmux(session, args):
    problems = []
    session.set_mouse_params(speed=1)
    run = session.start(tmux=True, tmux_size=(100, 30))
    harness.log(f"heading after {run.wait_heading():.1f} s")
    session.inject("steady", 200, 3, 2, 200, "flood", 1000, -1, 2)
    run.wait_settled()

    history = run.screen(history=True).split("\n")
    coloured = run.screen(escapes=True, history=True)
    visible = run.screen().split("\n")
    cursor_x, cursor_y = run.cursor()
    while history and not history[-1].strip():
        history.pop()
    rows = [r.rstrip() for r in history]
    footer = harness.FOOTER_TEXT

    # The newest row of the console holds the footer, the cursor at its start.
    newest = max((i for i, r in enumerate(visible) if r.strip()), default=-1)
    if newest < 0 or visible[newest].rstrip() != footer:
        problems.append(f"the newest row is {visible[newest] if newest >= 0 else ''!r},"
                        " not the footer")
    if (cursor_x, cursor_y) != (0, newest):
        problems.append(f"the cursor is at {cursor_x},{cursor_y}, not at the start of the"
                        f" footer's row {newest}")
    # Above it: the heading once at the top and report lines in between.
    if not rows or rows[0] != footer:
        problems.append(f"the first row is {rows[0] if rows else ''!r}, not the heading")
    body = rows[1:-1]
    lines = []
    for number, text in enumerate(body, 1):
        # The console shows the line without its CR LF; trailing blanks may
        # be left to the terminal.
        line = harness.parse_line(text.ljust(62).encode()[:62])
        expected = None if line is None else harness.render_line(
            line.lx, line.ly, line.dx, line.dy, line.rate, line.accel)
        if expected is None or text != expected[:-2].decode().rstrip():
            problems.append(f"row {number} is not a report line: {text!r}")
            continue
        lines.append(line)
    if not body:
        problems.append("no report line above the footer")
    report = harness.Report(harness.HEADING, lines, [], b"")
    problems += harness.check_conserved(report, session.events)

    # Colours: " ON " on every report row and the footer's label on red; the
    # pointer column on red where the pointer went farther than the counts,
    # on green where the two differ otherwise.
    backgrounds = cell_backgrounds(coloured)
    red, green = 41, 42
    label_cells = backgrounds[len(rows) - 1][46:54] if len(backgrounds) >= len(rows) else []
    if len(label_cells) != 8 or any(b != red for b in label_cells):
        problems.append(f"the footer's label is not on red: backgrounds {label_cells}")
    plain_red = 0
    unequal = 0
    for number in range(1, len(rows) - 1):
        cells = backgrounds[number]
        if cells[46:50] != [red] * 4:
            problems.append(f"row {number}: ' ON ' is not on red: {cells[46:50]}")
            break
        line = lines[number - 1] if len(lines) == len(body) else None
        if line and (line.lx, line.ly) != (line.dx, line.dy):
            unequal += 1
            farther = line.dx ** 2 + line.dy ** 2 > line.lx ** 2 + line.ly ** 2
            want = red if farther else green
            if cells[18:35] != [want] * 17:
                problems.append(f"row {number} ({rows[number][:35].rstrip()}): the pointer"
                                f" column is on {sorted(set(cells[18:35]))}, not on {want}")
        plain_red += sum(1 for b in cells[:18] + cells[35:46] if b == red)
    # Wine's terminal output sets a background colour but never sets the
    # default one again, so cells written in 0x07 after the first highlight
    # show red on the terminal too. Not the program's doing: reported only.
    harness.log(f"NOTE cells of the mouse column and the rate shown on red (Wine's terminal"
                f" output): {plain_red}")

    figures("tmux", session.events, report, time.monotonic() - args.started,
            f" rows={len(rows)} unequal_rows={unequal} footer_row={newest}"
            f" cursor={cursor_x},{cursor_y}")
    harness.log("final screen:\n" + "\n".join(v.rstrip() for v in visible))
    return problems


SCENARIOS = {
    "heading": scenario_heading,
    "rerender": scenario_rerender,
    "conserve": scenario_conserve,
    "accel": scenario_accel,
    "nocatchup": scenario_nocatchup,
    "tmux": scenario_tmux,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--exe", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--xinject")
    parser.add_argument("--workdir")
    parser.add_argument("--wine", default=harness.WINE64)
    parser.add_argument("--deadline", type=float, default=240.0,
                        help="seconds before the scenario gives up and tidies up")
    parser.add_argument("scenario", choices=["prefix", *SCENARIOS])
    parser.add_argument("--flood", type=int)
    parser.add_argument("--steady", type=int)
    parser.add_argument("--rate", type=int, default=1000)
    parser.add_argument("--speed", type=int, choices=sorted(ACCEL_FIELDS))
    parser.add_argument("--arg", action="append", default=[])
    parser.add_argument("--command-line")
    args = parser.parse_args()
    args.started = time.monotonic()

    def give_up(signum, frame):
        # Once: the tidying up that the exception starts must not be cut short.
        for s in (signal.SIGALRM, signal.SIGTERM, signal.SIGINT):
            signal.signal(s, signal.SIG_IGN)
        raise Deadline(f"signal {signum} or deadline of {args.deadline:.0f} s")

    signal.signal(signal.SIGALRM, give_up)
    signal.signal(signal.SIGTERM, give_up)
    signal.signal(signal.SIGINT, give_up)
    signal.alarm(int(args.deadline))

    try:
        if args.scenario == "prefix":
            seconds = harness.ensure_prefix(args.prefix, args.wine, harness.Timeouts(boot=800))
            harness.log(f"prefix {args.prefix} ready"
                        + (f", made in {seconds:.1f} s" if seconds else ", already there"))
            return 0
        if args.scenario == "accel" and args.speed is None:
            parser.error("accel needs --speed")
        if args.scenario == "conserve" and not (args.flood or args.steady):
            parser.error("conserve needs --flood N or --steady N")
        if not (args.xinject and args.workdir):
            parser.error("scenarios need --xinject and --workdir")
        with harness.Session(exe=args.exe, prefix=args.prefix, workdir=args.workdir,
                             xinject=args.xinject, wine=args.wine) as session:
            problems = SCENARIOS[args.scenario](session, args)
    except (harness.HarnessError, Deadline) as e:
        harness.log(f"ERROR: {e}")
        return 2
    finally:
        signal.alarm(0)
    harness.log(f"work files: {args.workdir}")
    for p in problems:
        harness.log(f"FAIL: {p}")
    harness.log(f"{args.scenario}: {'FAILED' if problems else 'passed'} in"
                f" {time.monotonic() - args.started:.1f} s")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
