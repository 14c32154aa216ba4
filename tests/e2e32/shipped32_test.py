#!/usr/bin/python3
"""The shipped 32-bit vantrel.exe, byte for byte, under 32-bit Wine.

    shipped32_test.py --exe EXE --prefix DIR --xinject BIN --workdir DIR
                      [--console] [--e2e DIR] [--deadline SECONDS]

The program runs in a Wine virtual desktop on a private Xvfb display, the
pointer driven by tests/e2e's xinject. By default its standard output goes
to a file: the heading first and alone, then, for steady moves, report
lines that re-render byte for byte, the mouse and pointer columns
each summing to exactly what was injected. With --console it runs on a
tmux pane instead: tests/e2e's tmux scenario, the footer on the newest row.

These kernels do not execute 32-bit x86 Linux programs, so the 32-bit Wine
loader runs under qemu-i386. Rather than register qemu-i386 for the whole
machine, which would make every new 64-bit prefix on it also set up its
32-bit half under the emulator (seconds become minutes), the test runs in
namespaces of its own: a user namespace with a private binfmt_misc that
hands 32-bit ELF files to qemu-i386, a mount namespace for that mount, and
a PID namespace whose end takes every process the test started with it,
also when CTest kills the test at its timeout.

Exit code: 0 passed, 1 a check failed, 2 the run could not be done,
77 this machine cannot run 32-bit Wine (skipped; the reason is printed).
"""

import argparse
import os
import signal
import subprocess
import sys
import time

SKIP = 77
WINE32 = "/usr/lib/wine/wine"
QEMU_I386 = "/usr/bin/qemu-i386"
BINFMT = "/proc/sys/fs/binfmt_misc"
# 32-bit little-endian x86 ELF, executable or shared object.
QEMU_I386_RULE = (
    rb":qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00"
    rb":\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff"
    rb":/usr/bin/qemu-i386:F")
INSIDE = "VANTREL_E2E32_INSIDE"
NAMESPACES = ["unshare", "--user", "--map-root-user", "--mount", "--pid", "--fork",
              "--kill-child", "--mount-proc"]
SETUP_HINT = "as root, run scripts/setup-wine32"


class Skip(Exception):
    """This machine cannot run 32-bit Wine."""


def log(message):
    print(message, flush=True)


# -- outside the namespaces ---------------------------------------------------

def enter_namespaces():
    """Checks what can be checked from outside, then runs this script inside."""
    missing = [path for path in (WINE32, QEMU_I386) if not os.access(path, os.X_OK)]
    if missing:
        raise Skip(f"{' and '.join(missing)} missing ({SETUP_HINT})")
    try:
        probe = subprocess.run(NAMESPACES[:4] + ["true"], stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT)
        problem = probe.stdout.decode(errors="replace").strip() if probe.returncode else None
    except OSError as e:
        problem = str(e)
    if problem is not None:
        raise Skip(f"cannot make a user namespace for a private binfmt_misc: {problem}")
    os.environ[INSIDE] = "1"
    # exec: CTest's child is then unshare itself, and killing it ends the
    # namespace's first process and so all of them.
    os.execvp(NAMESPACES[0], NAMESPACES + [sys.executable, os.path.abspath(__file__),
                                           *sys.argv[1:]])


# -- inside -------------------------------------------------------------------

def register_qemu_i386():
    """Hands 32-bit ELF files to qemu-i386 in this user namespace only."""
    try:
        subprocess.run(["mount", "-t", "binfmt_misc", "binfmt_misc", BINFMT], check=True,
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        with open(os.path.join(BINFMT, "register"), "wb") as f:
            f.write(QEMU_I386_RULE)
        problem = None
    except (subprocess.CalledProcessError, OSError) as e:
        # Kernels before 6.7 have one binfmt_misc for the whole machine; a
        # registration made there by scripts/setup-wine32 --global works too.
        output = getattr(e, "stdout", None)
        problem = (output.decode(errors="replace").strip() if output else str(e))
    check = subprocess.run([WINE32, "--version"], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT)
    version = check.stdout.decode(errors="replace").strip()
    if check.returncode != 0 or not version.startswith("wine-"):
        raise Skip(f"the 32-bit Wine loader does not run ({version or check.returncode})"
                   + (f"; private binfmt_misc failed: {problem}" if problem else ""))
    return version


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--exe", required=True, help="the shipped 32-bit vantrel.exe")
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--xinject", required=True)
    parser.add_argument("--workdir", required=True)
    parser.add_argument("--e2e", default=os.path.join(os.path.dirname(os.path.abspath(
        __file__)), os.pardir, "e2e"), help="the folder of harness.py and e2e_test.py")
    parser.add_argument("--console", action="store_true",
                        help="the run on a tmux pane (footer on the newest row) instead")
    parser.add_argument("--deadline", type=float, default=1700.0,
                        help="seconds before the test gives up and tidies up")
    args = parser.parse_args()
    started = time.monotonic()

    if not os.path.isfile(args.exe):
        log(f"ERROR: {args.exe} does not exist: build the win32 preset first"
            " (cmake --preset win32 && cmake --build --preset win32)")
        return 2
    try:
        if os.environ.get(INSIDE) != "1":
            enter_namespaces()  # does not return
        version = register_qemu_i386()
    except Skip as e:
        log(f"SKIPPED: cannot run 32-bit Wine here: {e}")
        return SKIP
    log(f"{version} runs under qemu-i386 ({time.monotonic() - started:.1f} s)")
    # qemu-i386 takes the address in a mapping request as a hint only, so
    # Wine cannot hold on to the page of its shared user data (0x7ffe0000):
    # glibc's UTF-8 character tables, mapped wherever qemu finds room, can
    # land on it, and the 32-bit process then dies at start ("failed to map
    # the shared user data"; seen on every start from a terminal). The C
    # locale maps no such tables. The program writes ASCII only.
    os.environ["LC_ALL"] = "C"

    sys.path.insert(0, os.path.abspath(args.e2e))
    import harness  # noqa: E402
    import e2e_test  # noqa: E402

    def give_up(signum, frame):
        # Once: the tidying up that the exception starts must not be cut short.
        for s in (signal.SIGALRM, signal.SIGTERM, signal.SIGINT):
            signal.signal(s, signal.SIG_IGN)
        raise e2e_test.Deadline(f"signal {signum} or deadline of {args.deadline:.0f} s")

    for s in (signal.SIGALRM, signal.SIGTERM, signal.SIGINT):
        signal.signal(s, give_up)
    signal.alarm(int(args.deadline))

    # Minutes, not seconds: a new prefix's 32-bit half and each start of the
    # program run under the emulator.
    timeouts = harness.Timeouts.slow()
    try:
        boot = harness.ensure_prefix(args.prefix, harness.WINE64, timeouts)
        log("FIGURES prefix: " + (f"made in {boot:.1f} s" if boot else "already there"))
        with harness.Session(exe=args.exe, prefix=args.prefix, workdir=args.workdir,
                             xinject=args.xinject, timeouts=timeouts) as session:
            if args.console:
                problems = e2e_test.scenario_tmux(session, argparse.Namespace(started=started))
            else:
                problems = file_run(harness, e2e_test, session, started)
    except (harness.HarnessError, e2e_test.Deadline) as e:
        log(f"ERROR: {e}")
        return 2
    finally:
        signal.alarm(0)
    for p in problems:
        log(f"FAIL: {p}")
    log(f"shipped 32-bit exe, {'console' if args.console else 'file'} run:"
        f" {'FAILED' if problems else 'passed'} in {time.monotonic() - started:.1f} s;"
        f" work files: {args.workdir}")
    return 1 if problems else 0


def file_run(harness, e2e_test, session, started):
    """The heading first and alone, then lines for steady moves: each
    re-rendered byte for byte, both columns summing to what was sent."""
    problems = []
    session.set_mouse_params(speed=1)
    run = session.start()
    log(f"FIGURES heading after {run.wait_heading():.1f} s")
    run.wait_settled()
    alone = run.output()
    if alone != harness.HEADING:
        problems.append(f"before any movement the output is {alone!r},"
                        f" not the {len(harness.HEADING)}-byte heading alone")
    # A steady 100 moves a second, no burst: the emulated 32-bit DirectInput
    # takes each move in through a low-level mouse hook, and under a burst
    # it answers too late for Wine, which then moves the pointer without it
    # (seen: the last of 1000 moves missing from the mouse column).
    sent = session.inject("steady", 300, 3, 2, 100)
    run.wait_settled()
    data = run.output()
    report = harness.parse_report(data)
    problems += e2e_test.common_checks(report, session.events)
    if data.count(harness.HEADING) != 1:
        problems.append(f"the heading appears {data.count(harness.HEADING)} times")
    if sent.sum_dx == 0 or sent.sum_dy == 0:
        problems.append("the walk ended where it began on one axis: a loss could cancel out")
    e2e_test.figures("shipped 32-bit exe", session.events, report, time.monotonic() - started)
    return problems


if __name__ == "__main__":
    sys.exit(main())
