"""The pointer moved through XTest: one xinject call and what it sent, read
back from its log and checked against its summary, and a Movement that runs
a session's inject() in the background."""

import dataclasses
import re
import subprocess
import threading
import time

from .protocol import KitError


@dataclasses.dataclass
class Injection:
    """What one xinject call sent."""
    events: list          # [(dx, dy), ...] in order
    sum_dx: int
    sum_dy: int
    seconds: float
    text: str             # xinject's own summary lines


class Movement:
    """One inject() in a thread of its own, so that the program can be
    watched (its console, its memory) while the pointer moves."""

    def __init__(self, session, *commands):
        self.sent = None
        self._error = None
        self._thread = threading.Thread(target=self._inject, args=(session, commands),
                                        daemon=True)
        self.started = time.monotonic()
        self._thread.start()

    def _inject(self, session, commands):
        try:
            self.sent = session.inject(*commands)
        except BaseException as e:  # handed to the caller by finish()
            self._error = e

    def running(self):
        return self._thread.is_alive()

    def wait(self, timeout):
        """Waits at most `timeout` seconds for the movement to end; returns
        whether it is still going on."""
        self._thread.join(timeout)
        return self.running()

    def finish(self):
        """Waits for the movement's end -> Injection; raises what inject() raised."""
        self._thread.join()
        if self._error:
            raise self._error
        return self.sent


def xinject(program, display, event_log, commands, timeout):
    """Runs xinject (`program`) on the X display with the given commands,
    every move logged to `event_log` -> Injection. Raises KitError when it
    fails, takes longer than `timeout` seconds, or its summary and its log
    disagree."""
    argv = [program, "-D", display, "-l", event_log, *map(str, commands)]
    try:
        result = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                timeout=timeout)
    except subprocess.TimeoutExpired as e:
        raise KitError(f"xinject took longer than {timeout} s") from e
    text = result.stdout.decode(errors="replace")
    if result.returncode != 0:
        raise KitError(f"xinject exited with {result.returncode}:\n{text}")
    events = []
    with open(event_log) as f:
        for line in f:
            dx, dy = line.split()
            events.append((int(dx), int(dy)))
    total = re.search(r"^total events=(\d+) sum_dx=(-?\d+) sum_dy=(-?\d+) .*seconds=([\d.]+)",
                      text, re.M)
    if not total or int(total.group(1)) != len(events):
        raise KitError(f"xinject's summary and its log disagree:\n{text}")
    sent = Injection(events, sum(e[0] for e in events), sum(e[1] for e in events),
                     float(total.group(4)), text)
    if (sent.sum_dx, sent.sum_dy) != (int(total.group(2)), int(total.group(3))):
        raise KitError(f"xinject's summary and its log disagree:\n{text}")
    return sent
