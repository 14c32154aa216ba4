"""The command-line and exit-code protocol of every script that runs Wine.

    0   passed
    1   a check failed (each one printed as "FAIL: ...")
    2   the run could not be done ("ERROR: ..."): no exe, no Xvfb, Wine did
        not start, a deadline passed, an OSError
    77  skipped, with the reason ("SKIPPED: ..."): this machine cannot do it

run_main() gives a script's body a deadline, turns SIGTERM and SIGINT (CTest
ending a test) into a tidy end, and maps what the body did to those codes.
"""

import signal
import subprocess
import time

PASSED, FAILED, CANNOT, SKIPPED = 0, 1, 2, 77


class KitError(Exception):
    """Something around the program failed: Xvfb, Wine, tmux or xinject."""


class Skip(Exception):
    """This machine cannot do what the run needs; the message says why."""


class Deadline(Exception):
    """The run's deadline passed, or it was asked to stop."""


def log(message):
    print(message, flush=True)


def run_main(body, deadline, name="run"):
    """Runs body() -> list of problems under a deadline in seconds; returns the
    exit code. The deadline should leave the caller's own timeout (CTest's)
    time for the tidying up that the exception starts."""
    started = time.monotonic()

    def give_up(signum, frame):
        # Once: the tidying up that the exception starts must not be cut short.
        for s in (signal.SIGALRM, signal.SIGTERM, signal.SIGINT):
            signal.signal(s, signal.SIG_IGN)
        raise Deadline(f"signal {signum} or deadline of {deadline:.0f} s")

    for s in (signal.SIGALRM, signal.SIGTERM, signal.SIGINT):
        signal.signal(s, give_up)
    signal.alarm(max(1, int(deadline)))
    try:
        problems = body()
    except Skip as e:
        log(f"SKIPPED: {e}")
        return SKIPPED
    except (KitError, Deadline, OSError, subprocess.SubprocessError) as e:
        log(f"ERROR: {type(e).__name__}: {e}" if isinstance(e, OSError) else f"ERROR: {e}")
        return CANNOT
    finally:
        signal.alarm(0)
    for p in problems:
        log(f"FAIL: {p}")
    log(f"{name}: {'FAILED' if problems else 'passed'} in {time.monotonic() - started:.1f} s")
    return FAILED if problems else PASSED
