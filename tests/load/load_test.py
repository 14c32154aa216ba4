#!/usr/bin/python3
"""Load, soak and fault tests: the real vantrel.exe under Wine for a minute
rather than a moment, and with standard streams in the states that a user's
redirections can leave them in.

    load_test.py --exe EXE --prefix DIR --xinject BIN --workdir DIR SCENARIO

Scenarios:
    soak                60 s of movement at 1000 moves a second: every count
                        conserved, every line re-rendered, the process alive
                        at the end and its memory no larger than after 1 s
    stdout_closed       standard output is a pipe whose reader takes the
                        heading and a few lines and exits: the program goes on
                        answering movement and stays alive
    stderr_not_console  standard error a file, then a pipe; standard output a
                        file: lines keep coming, counts conserved, no footer
                        anywhere, nothing on standard error

The exe's kind picks the Wine, as in tests/e2e: the shipped 32-bit exe runs
under 32-bit Wine in the kit's namespaces (e2e32.load.*).

Exit codes as the kit's: 0 passed, 1 a check failed, 2 the run could not be
done, 77 skipped: this machine cannot run 32-bit Wine, or its kernel keeps
no per-thread I/O counts (stdout_closed cannot see the program work then).
Each scenario prints its figures.
"""

import argparse
import dataclasses
import os
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "wine"))
import winekit as kit  # noqa: E402
from winekit import protocol, wine32  # noqa: E402


# -- the program's Linux process -------------------------------------------------

def memory(pid):
    """The kB figures of /proc/PID/status that a leak would move."""
    figures = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            name, _, value = line.partition(":")
            if name in ("VmRSS", "VmHWM", "RssAnon", "RssFile", "VmData"):
                figures[name] = int(value.split()[0])
    return figures


def main_thread_writes(pid):
    """write(2) calls made so far by the process's main thread.

    The main thread is the program's only thread of its own: it makes the
    report's WriteFile calls and the wineserver requests of every cycle, and
    makes none while it waits for the mouse. Wine's other thread in the
    process (input, hooks) is left out, so a count that grows is the cycle
    running, not Wine around it. A write that fails (EPIPE) is counted too.
    """
    try:
        with open(f"/proc/{pid}/task/{pid}/io") as f:
            text = f.read()
    except FileNotFoundError:
        if not os.path.exists(f"/proc/{pid}"):
            raise
        raise kit.Skip("this kernel keeps no per-thread I/O counts (/proc/PID/task/TID/io)")
    for line in text.splitlines():
        name, _, value = line.partition(":")
        if name == "syscw":
            return int(value)
    raise kit.Skip("/proc/PID/task/TID/io has no syscw line")


# -- driving -------------------------------------------------------------------------

def sleep_until(moment):
    left = moment - time.monotonic()
    if left > 0:
        time.sleep(left)


# -- soak ------------------------------------------------------------------------

SOAK_SECONDS = 60
SOAK_RATE = 1000
# Under the emulator the process is qemu-i386's, whose translation cache
# takes a page now and then as one of Wine's code paths first runs: measured
# here, VmRSS grew by 8 kB in each of three soaks, once in the first 8 s,
# otherwise later. A leak loses at least one heap block (16 bytes) a cycle, and
# a soak runs 11000 to 34000 cycles under the emulator: 170 kB or more. So
# the emulated run may grow by 64 kB over the second half, the native one
# by one step at most (see ONE_STEP_KB below).
EMULATED_GROWTH_KB = 64
ONE_STEP_KB = 1024
# One command per second, each starting in the direction of its signs, so the
# walk turns at least once a second besides at the box's edges, and the
# counts per line take one and two digits of both signs.
SOAK_STEPS = [(3, 2), (-5, -1), (1, -4), (-2, 7), (6, 3), (-1, -6), (4, -3), (-7, 5)]


@dataclasses.dataclass
class Sample:
    second: float
    memory: dict
    bytes_out: int


def scenario_soak(session, args):
    session.set_mouse_params(speed=1)
    run = session.start()
    kit.log(f"heading after {run.wait_heading():.1f} s")
    pid = session.program_pid()
    commands = []
    for second in range(SOAK_SECONDS):
        dx, dy = SOAK_STEPS[second % len(SOAK_STEPS)]
        commands += ["steady", SOAK_RATE, dx, dy, SOAK_RATE]
    problems = []
    samples = []

    def take(second):
        samples.append(Sample(second, memory(pid), os.path.getsize(run.out_path)))
        s = samples[-1]
        kit.log(f"  {s.second:5.1f} s  VmRSS={s.memory['VmRSS']} VmHWM={s.memory['VmHWM']}"
                f" RssAnon={s.memory['RssAnon']} RssFile={s.memory['RssFile']} kB"
                f"  stdout={s.bytes_out} bytes")

    movement = kit.Movement(session, *commands)
    second = 1
    while True:
        sleep_until(movement.started + second)
        if not movement.running():
            break
        if not kit.alive(pid):
            problems.append(f"the program ended during the soak, {second - 1} to {second} s in")
            break
        take(float(second))
        second += 1
    sent = movement.finish()
    run.wait_settled()
    if not kit.alive(pid):
        problems.append("the program is not running at the end of the soak")
        return problems
    if not samples:
        problems.append("the movement was over before its first second")
        return problems
    take(time.monotonic() - movement.started)
    first = samples[0]
    end = samples[-1]

    report = kit.parse_report(run.output())
    problems += kit.check_all(report, session.events)
    if len(session.events) != SOAK_SECONDS * SOAK_RATE:
        problems.append(f"xinject sent {len(session.events)} moves, not {SOAK_SECONDS * SOAK_RATE}")

    # The figure: VmRSS, the whole resident set of the Linux process that runs
    # the exe, because a leak in the program, or in anything it makes Wine
    # allocate per cycle (heap blocks, buffers of the DLLs it calls), ends up
    # resident there. VmHWM, its peak, catches a growth that came and went
    # between two samples. RssAnon (heap, stacks) and RssFile (mapped code)
    # are printed to say which part moved. What was seen here: the process
    # takes its last pages in the first cycles; from second 1 to the end of
    # a 60 s soak VmRSS and VmHWM kept the same figure to the kB (22980 kB;
    # 22756 kB on other runs), with no page of noise from Wine's allocator,
    # so every growth of the native process is a step to account for.
    # Under load, the native process has taken 852 kB more at second 26 and
    # 844 kB more at second 46 (RssAnon, in one step each time) and stayed
    # there: Wine growing a heap once, not a leak. A leak grows on, a page at
    # a time or a heap's step after another: the native process may grow
    # in one step of at most ONE_STEP_KB, at any second, and never again.
    # The emulated one may also take its pages now and then, but over the
    # second half no more than EMULATED_GROWTH_KB.
    allowed = EMULATED_GROWTH_KB if session.emulated else 0
    middle = samples[len(samples) // 2]
    for name in ("VmRSS", "VmHWM"):
        if not session.emulated:
            steps = [(later.second, later.memory[name] - earlier.memory[name])
                     for earlier, later in zip(samples, samples[1:])
                     if later.memory[name] > earlier.memory[name]]
            if len(steps) > 1:
                problems.append(f"{name} grew in {len(steps)} steps, not one at most:"
                                + "".join(f" +{kb} kB at {second:.0f} s" for second, kb in steps))
        elif end.memory[name] > middle.memory[name] + allowed:
            problems.append(f"{name} grew from {middle.memory[name]} kB at {middle.second:.0f} s to"
                            f" {end.memory[name]} kB at the end (allowed: {allowed} kB)")
        if end.memory[name] > first.memory[name] + allowed + ONE_STEP_KB:
            problems.append(f"{name} grew from {first.memory[name]} kB after the first second to"
                            f" {end.memory[name]} kB at the end (allowed: {allowed} kB and one"
                            f" step of {ONE_STEP_KB} kB)")
    lx, ly, dx, dy = kit.sums(report)
    rss = [s.memory["VmRSS"] for s in samples]
    kit.log(
        f"FIGURES soak: events={len(session.events)} inject_seconds={sent.seconds:.1f}"
        f" lines={len(report.lines)}"
        f" events_per_line={len(session.events) / max(1, len(report.lines)):.2f}"
        f" injected={sent.sum_dx} x {sent.sum_dy} mouse_sum={lx} x {ly} pointer_sum={dx} x {dy}"
        f" allowed_growth={allowed} VmRSS_1s={first.memory['VmRSS']}"
        f" VmRSS_end={end.memory['VmRSS']}"
        f" VmRSS_min..max={min(rss)}..{max(rss)} VmHWM_1s={first.memory['VmHWM']}"
        f" VmHWM_end={end.memory['VmHWM']} RssAnon_1s={first.memory['RssAnon']}"
        f" RssAnon_end={end.memory['RssAnon']} kB")
    return problems


# -- standard output closed ----------------------------------------------------------

# The reader: copies standard input to a file until it has the heading and
# READER_LINES report lines, then exits, closing the last read end of the pipe.
READER = r"""
import os, sys
path, wanted = sys.argv[1], int(sys.argv[2]) + 1
seen = 0
with open(path, "wb") as f:
    while seen < wanted:
        chunk = os.read(0, 4096)
        if not chunk:
            break
        seen += chunk.count(b"\r\n")
        f.write(chunk)
        f.flush()
"""
READER_LINES = 5
CLOSED_MOVES = 6000        # at 1000 a second: the reader leaves within the first
CLOSED_RATE = 1000         # few tenths and the program has seconds left to cycle
WINDOW = 0.5               # seconds between two readings of the write count


def wait_for_heading_in(path, run, reader, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            with open(path, "rb") as f:
                if f.read().startswith(kit.HEADING):
                    return
        except FileNotFoundError:
            pass
        if not run.alive() or reader.poll() is not None:
            raise kit.KitError("the program or the reader ended before the heading")
        time.sleep(0.05)
    raise kit.KitError(f"no heading through the pipe after {timeout} s")


def wait_until_quiet(pid, quiet, timeout):
    """Waits until the main thread has made no write for `quiet` seconds;
    returns the count then, or None if it was still writing at the timeout."""
    deadline = time.monotonic() + timeout
    last, since = main_thread_writes(pid), time.monotonic()
    while time.monotonic() < deadline:
        time.sleep(0.1)
        now = main_thread_writes(pid)
        if now != last:
            last, since = now, time.monotonic()
        elif time.monotonic() - since >= quiet:
            return now
    return None


def scenario_stdout_closed(session, args):
    session.set_mouse_params(speed=1)
    capture = os.path.join(session.workdir, "reader.txt")
    read_end, write_end = os.pipe()
    reader = None
    try:
        reader = subprocess.Popen([sys.executable, "-c", READER, capture, str(READER_LINES)],
                                  stdin=read_end, start_new_session=True)
        run = session.start(stdout=write_end)
        # From here on the reader holds the only read end: once it exits, every
        # write to the pipe fails with EPIPE.
        os.close(read_end)
        read_end = None
        os.close(write_end)
        write_end = None
        return closed_stdout_checks(session, run, reader, capture)
    finally:
        for fd in (read_end, write_end):
            if fd is not None:
                os.close(fd)
        if reader is not None and reader.poll() is None:
            reader.kill()
            reader.wait()


def closed_stdout_checks(session, run, reader, capture):
    problems = []
    wait_for_heading_in(capture, run, reader, session.timeouts.start)
    pid = session.program_pid()
    before = main_thread_writes(pid)
    movement = kit.Movement(session, "steady", CLOSED_MOVES, 3, 2, CLOSED_RATE)
    try:
        reader.wait(timeout=20)
    except subprocess.TimeoutExpired:
        problems.append(f"the reader did not get {READER_LINES} lines in 20 s of movement")
        movement.finish()
        return problems
    gone = time.monotonic() - movement.started
    at_gone = main_thread_writes(pid)
    if not movement.running():
        problems.append("the movement was over before the reader left: nothing tested")

    with open(capture, "rb") as f:
        got = f.read()
    cut = 0
    for _ in range(READER_LINES + 1):   # what the reader took: heading and lines
        end = got.find(b"\r\n", cut)
        cut = len(got) if end < 0 else end + 2
    report = kit.parse_report(got[:cut])
    problems += kit.check_rerendered(report)
    if len(report.lines) != READER_LINES:
        problems.append(f"the reader got {len(report.lines)} report lines, not {READER_LINES}")

    # After the reader: the count of writes must grow in every window while the
    # pointer moves. A program stopped by the broken pipe (blocked in a write,
    # spinning, or killed by SIGPIPE) stops making calls at once.
    windows = []
    last = at_gone
    while movement.running():
        time.sleep(WINDOW)
        if not kit.alive(pid):
            problems.append(f"the program ended {time.monotonic() - movement.started:.1f} s into"
                            f" the movement, after the reader left at {gone:.2f} s")
            movement.finish()
            return problems
        now = main_thread_writes(pid)
        if movement.running():
            windows.append(now - last)
        last = now
    sent = movement.finish()
    if not windows:
        problems.append("no whole window of movement after the reader left")
    elif min(windows) <= 0:
        problems.append(f"the program made no write in {windows.count(0)} of the"
                        f" {len(windows)} windows of {WINDOW} s after the reader left")

    # With the pointer still, the program must fall quiet: so the writes above
    # were the cycles answering movement, not a loop around a failing write.
    quiet = wait_until_quiet(pid, quiet=1.0, timeout=15.0)
    if quiet is None:
        problems.append("the program kept making writes for 15 s after the movement ended")
        quiet = main_thread_writes(pid)
    if not kit.alive(pid):
        problems.append("the program is not running after the movement")
        return problems

    # And it still answers a new movement.
    session.inject("steady", 200, -3, -2, 1000)
    after = wait_until_quiet(pid, quiet=0.5, timeout=15.0) or main_thread_writes(pid)
    if after <= quiet:
        problems.append("the program made no write for a new movement after the pipe broke")
    if not kit.alive(pid):
        problems.append("the program is not running after the last movement")

    kit.log(
        f"FIGURES stdout_closed: events={len(session.events)} reader_lines={len(report.lines)}"
        f" reader_left_at={gone:.2f}s writes_before_movement={before} writes_at_reader_exit="
        f"{at_gone} writes_after_movement={quiet} writes_after_new_movement={after}"
        f" writes_per_{WINDOW}s_window_min..max="
        f"{min(windows, default=0)}..{max(windows, default=0)}"
        f" windows={len(windows)} inject_seconds={sent.seconds:.1f}")
    return problems


# -- standard error not a console -------------------------------------------------------

# (kind of standard error, MouseSpeed). A positive speed highlights the
# footer's label, which adds an attribute call on the error handle; the pipe
# run has it off, so the two runs take both shapes of the footer between them.
STDERR_CASES = [("file", 1), ("pipe", 0)]
# Movement in three phases with pauses between them: lines must come after each.
STDERR_PHASES = [("steady", 500, 3, 2, 1000), ("flood", 3000, -2, 3), ("steady", 300, 5, -1, 500)]


class Drain:
    """Reads a pipe to its end in a thread and keeps every byte."""

    def __init__(self, fd):
        self.data = bytearray()
        self._fd = fd
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()

    def _read(self):
        while True:
            chunk = os.read(self._fd, 65536)
            if not chunk:
                break
            self.data += chunk
        os.close(self._fd)

    def finish(self, timeout):
        self._thread.join(timeout)
        return bytes(self.data), not self._thread.is_alive()


def stderr_run(session, kind, speed):
    """One run with standard error `kind`; returns its problems."""
    session.set_mouse_params(speed=speed)
    drain = None
    if kind == "file":
        run = session.start()
    else:
        read_end, write_end = os.pipe()
        try:
            run = session.start(stderr=write_end)
        finally:
            os.close(write_end)
        drain = Drain(read_end)
    kit.log(f"stderr {kind}, MouseSpeed {speed}: heading after {run.wait_heading():.1f} s")
    problems = []
    events = []
    counts = []
    for phase in STDERR_PHASES:
        events += session.inject(*phase).events
        run.wait_settled()
        counts.append(len(kit.parse_report(run.output()).lines))
        previous = counts[-2] if len(counts) > 1 else 0
        if counts[-1] <= previous:
            problems.append(f"{kind}: no new report line after {' '.join(map(str, phase))}")
    pid = session.program_pid()
    if not kit.alive(pid):
        problems.append(f"{kind}: the program is not running after the movement")
    data = run.output()
    session.stop()   # every writer of the error pipe is gone after this
    if drain:
        err, complete = drain.finish(timeout=10)
        if not complete:
            problems.append(f"{kind}: the error pipe was still open after everything ended")
    else:
        with open(run.err_path, "rb") as f:
            err = f.read()

    report = kit.parse_report(data)
    problems += [f"{kind}: {p}" for p in kit.check_all(report, events)]
    # The heading is the footer's text with CR LF in place of the footer's bare
    # CR, so a footer in the output would show as a second heading text or as
    # a CR that no LF follows.
    if data.count(kit.FOOTER_TEXT.encode()) != 1:
        problems.append(f"{kind}: the heading's words appear {data.count(kit.FOOTER_TEXT.encode())}"
                        " times in the standard output")
    bare_cr = data.replace(b"\r\n", b"").count(b"\r")
    if bare_cr:
        problems.append(f"{kind}: {bare_cr} bare CR in the standard output")
    if err:
        problems.append(f"{kind}: standard error received {len(err)} bytes: {err[:120]!r}")
    lx, ly, _, _ = kit.sums(report)
    kit.log(f"FIGURES stderr_not_console {kind}: MouseSpeed={speed} events={len(events)}"
            f" injected={sum(e[0] for e in events)} x {sum(e[1] for e in events)}"
            f" mouse_sum={lx} x {ly} lines_after_each_phase={counts}"
            f" stdout_bytes={len(data)} stderr_bytes={len(err)}")
    return problems


def scenario_stderr_not_console(session, args):
    problems = []
    for kind, speed in STDERR_CASES:
        problems += stderr_run(session, kind, speed)
    return problems


SCENARIOS = {
    "soak": scenario_soak,
    "stdout_closed": scenario_stdout_closed,
    "stderr_not_console": scenario_stderr_not_console,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--exe", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--xinject", required=True)
    parser.add_argument("--workdir", required=True)
    parser.add_argument("--deadline", type=float, default=170.0,
                        help="seconds before the scenario gives up and tidies up")
    parser.add_argument("scenario", choices=sorted(SCENARIOS))
    args = parser.parse_args()
    code = wine32.enter_if_32bit(args.exe)
    if code is not None:
        return code

    def body():
        with kit.Session(exe=args.exe, prefix=args.prefix, workdir=args.workdir,
                         xinject=args.xinject) as session:
            problems = SCENARIOS[args.scenario](session, args)
        kit.log(f"work files: {args.workdir}")
        return problems

    return protocol.run_main(body, args.deadline, args.scenario)


if __name__ == "__main__":
    sys.exit(main())
