"""One start of the program in a session (Session.start), of one of two
kinds: a Run, its standard output and standard error redirected, or a
PaneRun, in a tmux pane. Both wait for the heading, starting the program
again when Wine showed nothing, and for the output to settle."""

import os
import subprocess
import tempfile
import time

from .processes import end_process
from .protocol import KitError, log
from .report import FOOTER_TEXT, HEADING


class _Run:
    """What a Run and a PaneRun share: the session's files for this start,
    the wait for the heading and the wait for the output to settle."""

    tmux = False
    _heading = HEADING

    def __init__(self, session):
        self.session = session
        session.run_count += 1
        # stdout.txt for the first run of a session, stdout-2.txt for the next...
        suffix = "" if session.run_count == 1 else f"-{session.run_count}"
        self.out_path = os.path.join(session.workdir, f"stdout{suffix}.txt")
        self.err_path = os.path.join(session.workdir, f"stderr{suffix}.txt")
        self.screen_path = os.path.join(session.workdir, f"screen{suffix}.txt")
        self.started = time.monotonic()
        self.startup_seconds = None
        self.final_screen = None
        self._restart = None
        self._watched = True

    def alive(self):
        raise NotImplementedError

    def _snapshot(self):
        """The output so far, as bytes: what the heading is looked for in and
        what has to stay unchanged to count as settled."""
        raise NotImplementedError

    def wait_heading(self, marker=None):
        """Waits until the heading (or the bytes `marker`, for another
        program) is out: the mouse is then open and acquired.

        NOTE: on a loaded machine Wine now and then starts neither the
        desktop nor the program, and nothing at all comes out. Such a start
        is ended and made again, up to Timeouts.start_attempts in all; a
        program that ends, or writes anything but its heading, is not."""
        if not self._watched:
            raise KitError("standard output was the caller's: wait for the heading there")
        attempts = self.session.timeouts.start_attempts
        for attempt in range(1, attempts + 1):
            try:
                return self._wait_heading(marker)
            except KitError:
                if (attempt == attempts or self._restart is None or self._snapshot().strip()
                        or not self.alive()):
                    raise
            log(f"no output at all after {self.session.timeouts.start} s: "
                "ending Wine and starting the program again")
            self.session.stop()
            self.session._runs.append(self)
            self.started = time.monotonic()
            self._restart()

    def _wait_heading(self, marker):
        if marker is None:
            marker = self._heading
        deadline = time.monotonic() + self.session.timeouts.start
        while time.monotonic() < deadline:
            text = self._snapshot()
            if marker in text:
                self.startup_seconds = time.monotonic() - self.started
                return self.startup_seconds
            if not self.alive():
                raise KitError("the program ended before its heading:\n"
                               + text.decode(errors="replace") + self._stderr_text())
            time.sleep(0.05)
        raise KitError(f"no heading after {self.session.timeouts.start} s:\n"
                       + self._snapshot().decode(errors="replace") + self._stderr_text())

    def wait_settled(self, quiet=None):
        """Waits until the output has not changed for `quiet` seconds."""
        t = self.session.timeouts
        quiet = t.quiet if quiet is None else quiet
        deadline = time.monotonic() + t.settle
        last, since = self._snapshot(), time.monotonic()
        while time.monotonic() < deadline:
            time.sleep(0.05)
            now = self._snapshot()
            if now != last:
                last, since = now, time.monotonic()
            elif time.monotonic() - since >= quiet:
                return
        raise KitError(f"the output was still changing after {t.settle} s")

    def _stderr_text(self):
        return ""

    def _capture_final(self):
        pass

    def _end(self, timeout):
        raise NotImplementedError


class Run(_Run):
    """One start of the program (Session.start) with its standard output and
    standard error redirected: to its output files, or to the caller's."""

    def __init__(self, session):
        super().__init__(session)
        self._process = None

    def _start_redirected(self, command, stdout=None, stderr=None):
        # A stream given by the caller (a pipe, say) is not this run's file:
        # the heading is then looked for by the caller, and a start cannot be
        # made again with the same stream.
        self._watched = stdout is None
        if stdout is None and stderr is None:
            self._restart = lambda: self._start_redirected(command)
        files = []
        try:
            if stdout is None:
                stdout = open(self.out_path, "wb")
                files.append(stdout)
            if stderr is None:
                stderr = open(self.err_path, "wb")
                files.append(stderr)
            self._process = subprocess.Popen(command, env=self.session.env(),
                                             stdin=subprocess.DEVNULL, stdout=stdout,
                                             stderr=stderr, start_new_session=True)
        finally:
            for f in files:
                f.close()

    def alive(self):
        return self._process.poll() is None

    def _snapshot(self):
        try:
            with open(self.out_path, "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    def output(self):
        """The redirected standard output so far."""
        with open(self.out_path, "rb") as f:
            return f.read()

    def _stderr_text(self):
        if not os.path.exists(self.err_path):
            return ""
        with open(self.err_path, "rb") as f:
            data = f.read()
        return ("\nstderr:\n" + data.decode(errors="replace")) if data else ""

    def _end(self, timeout):
        if self._process is not None:
            end_process(self._process, timeout)


class PaneRun(_Run):
    """One start of the program (Session.start with tmux=True) in a tmux pane,
    which is its console; what the pane showed last is kept in screen_path."""

    tmux = True
    # The pane shows the heading's text without its line end.
    _heading = FOOTER_TEXT.encode()

    def __init__(self, session):
        super().__init__(session)
        self._socket = None

    def _start_tmux(self, command, size):
        self._restart = lambda: self._start_tmux(command, size)
        s = self.session
        if s._tmux_dir is None:
            # A socket path has to stay short; build trees can be deep.
            s._tmux_dir = tempfile.mkdtemp(prefix="vantrel-wine-")
        self._socket = os.path.join(s._tmux_dir, f"tmux-{s.run_count}")
        env = s.env()
        pinned = [f"{name}={env[name]}" for name in
                  ("DISPLAY", "WINEPREFIX", "WINEDEBUG", "WINEDLLOVERRIDES", "LC_ALL")
                  if name in env]
        width, height = size
        self._tmux("new-session", "-d", "-x", str(width), "-y", str(height),
                   "env", *pinned, *command)

    def _tmux(self, *args, check=True):
        # The server inherits the Wine environment, which marks it as ours.
        result = subprocess.run(["tmux", "-S", self._socket, "-f", "/dev/null", *args],
                                env=self.session.env(),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                stdin=subprocess.DEVNULL, timeout=self.session.timeouts.command)
        if check and result.returncode != 0:
            raise KitError(f"tmux {args[0]} failed: " + result.stderr.decode(errors="replace"))
        return result.stdout.decode(errors="replace")

    def alive(self):
        # The session ends when the program's Wine process does.
        return subprocess.run(["tmux", "-S", self._socket, "has-session"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              timeout=self.session.timeouts.command).returncode == 0

    def _snapshot(self):
        try:
            return self.screen().encode()
        except KitError:
            return b""  # the session has ended; alive() says so

    def screen(self, escapes=False, history=False):
        """The pane's rows, trailing blanks kept: the visible ones, or with
        history=True also every row that has scrolled off; escapes=True adds
        the colours as escape sequences (tmux capture-pane -e)."""
        args = (["capture-pane", "-p", "-N"] + (["-e"] if escapes else [])
                + (["-S", "-"] if history else []))
        return self._tmux(*args)

    def cursor(self):
        """The tmux pane's cursor -> (x, y)."""
        x, y = self._tmux("display-message", "-p", "#{cursor_x} #{cursor_y}").split()
        return int(x), int(y)

    def _capture_final(self):
        # Keep what the console showed, for the person who reads a failure.
        if self._socket and self.final_screen is None:
            try:
                self.final_screen = self.screen(escapes=True)
                with open(self.screen_path, "w") as f:
                    f.write(self.final_screen)
            except (KitError, subprocess.SubprocessError):
                pass

    def _end(self, timeout):
        if self._socket is not None:
            subprocess.run(["tmux", "-S", self._socket, "kill-server"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=timeout)
            self._socket = None
