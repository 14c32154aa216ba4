"""Runs the real vantrel.exe under Wine on a private Xvfb display.

The program only reports what the system mouse does, so every end-to-end
check needs a desktop to move a pointer over, a pointer to move, and a way
to read what the program wrote. This module provides all three and tidies
up after itself, also when a check fails or a deadline passes.

    import harness

    with harness.Session(exe="build/win64/vantrel.exe",
                         prefix="build/e2e/wineprefix",
                         workdir="build/e2e/work/flood",
                         xinject="build/e2e/xinject") as session:
        session.set_mouse_params(speed=1)
        run = session.start()                 # stdout redirected to a file
        run.wait_heading()
        sent = session.inject("flood", 5000, 3, 2)
        run.wait_settled()
        report = harness.parse_report(run.output())
        problems = harness.check_conserved(report, session.events)
    # Xvfb, Wine and tmux are gone here, whatever happened above.

Session(exe, prefix, workdir, xinject, wine=..., wineserver=..., screen=...,
        timeouts=...)
    Starts Xvfb on a free display (-displayfd), makes the Wine prefix if it
    is not ready yet (ensure_prefix) and ends anything left running in it.
    The prefix is shared by every run in a build tree: callers that run in
    parallel must take turns (CTest: RESOURCE_LOCK).
  .set_registry(key, name, value, kind="REG_SZ")   one `reg add` in the prefix
  .set_mouse_params(speed=, threshold1=, threshold2=)
  .start(args=(), command_line=None, tmux=False, tmux_size=(100, 30)) -> Run
      Starts the exe inside a Wine virtual desktop as large as the screen.
      args go through Wine's own quoting (each becomes one argument);
      command_line is raw text put after the program's name, unchanged
      (double quotes included), by way of a batch file run by cmd.
      Without tmux the standard output goes to run.out_path and the
      standard error to run.err_path; with tmux both are the pane's terminal.
  .inject(*commands) -> Injection   runs xinject; every move is appended to
      session.events, in order, as (dx, dy)
  .stop()    ends everything in the prefix (wineserver -k)
  .close()   stop, then end tmux and Xvfb; the context manager calls it

Run
  .wait_heading()        until the program has printed its heading
  .wait_settled(quiet=)  until the output has not changed for `quiet` seconds
  .output() -> bytes     the redirected standard output
  .screen(escapes=False, history=False)   the tmux pane's rows (-e: colours)
  .cursor() -> (x, y)    the tmux pane's cursor

ensure_prefix(prefix, wine) makes a prefix on its own (Session calls it).
Where 32-bit Wine can run (under the emulator here), a new 64-bit prefix
also sets up its 32-bit half, which takes a minute or more instead of ten
seconds; it happens once per prefix.

Report checks (no Wine needed): HEADING, render_line(), parse_line(),
parse_report(), check_rerendered(), check_conserved(), check_prefixes().

A 32-bit run passes wine="/usr/lib/wine/wine" and the 32-bit exe, with
timeouts=Timeouts.slow() (32-bit Wine runs under an emulator here).
"""

import atexit
import bisect
import ctypes
import dataclasses
import os
import re
import select
import shutil
import signal
import subprocess
import tempfile
import time

WINE64 = "/usr/lib/wine/wine64"

HEADING = b"MOUSE MOVEMENT    POINTER MOVEMENT  FREQUENCY  EnPtPr \r\n"
assert len(HEADING) == 56
# The footer is the heading with a bare CR; on a terminal it shows as this.
FOOTER_TEXT = "MOUSE MOVEMENT    POINTER MOVEMENT  FREQUENCY  EnPtPr"

# Marks a prefix that wineboot finished; a prefix without it is made again.
PREFIX_READY = ".vantrel-e2e-ready"


class HarnessError(Exception):
    """Something around the program failed: Xvfb, Wine, tmux or xinject."""


@dataclasses.dataclass
class Timeouts:
    boot: float = 180.0      # wineboot of a new prefix
    start: float = 60.0      # program start to heading
    command: float = 60.0    # reg add, wineserver -k and the like
    inject: float = 120.0    # one xinject call
    settle: float = 60.0     # longest wait for the output to settle
    quiet: float = 1.0       # output unchanged this long counts as settled
    stop: float = 20.0
    # Starts of the program, when Wine shows nothing at all within `start`.
    start_attempts: int = 2

    @classmethod
    def slow(cls):
        """For 32-bit Wine under the emulator: minutes, not seconds."""
        return cls(boot=600.0, start=400.0, command=300.0, inject=300.0, settle=300.0,
                   quiet=5.0, stop=120.0, start_attempts=1)


def log(message):
    print(message, flush=True)


def unix_to_windows_path(path):
    # Wine maps drive Z: to the Unix root.
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def wine_environment(prefix, display=None):
    env = dict(os.environ)
    env["WINEPREFIX"] = os.path.abspath(prefix)
    env["WINEDEBUG"] = "-all"
    # A new prefix would otherwise offer to download Mono and Gecko in a
    # dialog that nobody answers.
    env["WINEDLLOVERRIDES"] = "mscoree=;mshtml="
    env.pop("WINEARCH", None)
    if display is None:
        env.pop("DISPLAY", None)
    else:
        env["DISPLAY"] = display
    return env


def default_wineserver(wine):
    sibling = os.path.join(os.path.dirname(wine), "wineserver")
    return sibling if os.access(sibling, os.X_OK) else (shutil.which("wineserver") or "wineserver")


def ensure_prefix(prefix, wine=WINE64, timeouts=None):
    """Makes the Wine prefix unless a finished one is there; returns seconds spent."""
    timeouts = timeouts or Timeouts()
    prefix = os.path.abspath(prefix)
    if os.path.exists(os.path.join(prefix, PREFIX_READY)):
        return 0.0
    if os.path.exists(prefix):
        shutil.rmtree(prefix)  # a boot that was interrupted
    os.makedirs(os.path.dirname(prefix), exist_ok=True)
    env = wine_environment(prefix)
    _become_subreaper()
    started = time.monotonic()
    try:
        subprocess.run([wine, "wineboot", "-i"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=timeouts.boot, check=True)
        # wineboot returns before the server has written the registry out.
        subprocess.run([default_wineserver(wine), "-w"], env=env, timeout=timeouts.boot)
    except (subprocess.SubprocessError, OSError) as e:
        subprocess.run([default_wineserver(wine), "-k"], env=env, stderr=subprocess.DEVNULL,
                       timeout=timeouts.command)
        raise HarnessError(f"wineboot failed for {prefix}: {e}") from e
    finally:
        # An emulated 32-bit process can outlive wineserver -k.
        _end_orphans(prefix, keep=set())
    if not os.path.exists(os.path.join(prefix, "user.reg")):
        raise HarnessError(f"wineboot left no registry in {prefix}")
    with open(os.path.join(prefix, PREFIX_READY), "w") as f:
        f.write("made by tests/e2e/harness.py\n")
    return time.monotonic() - started


@dataclasses.dataclass
class Injection:
    """What one xinject call sent."""
    events: list          # [(dx, dy), ...] in order
    sum_dx: int
    sum_dy: int
    seconds: float
    text: str             # xinject's own summary lines


class Session:
    def __init__(self, exe, prefix, workdir, xinject, wine=WINE64, wineserver=None,
                 screen=(1024, 768), timeouts=None):
        self.exe = os.path.abspath(exe)
        self.prefix = os.path.abspath(prefix)
        self.workdir = os.path.abspath(workdir)
        self.xinject = os.path.abspath(xinject)
        self.wine = wine
        self.wineserver = wineserver or default_wineserver(wine)
        self.screen = screen
        self.timeouts = timeouts or Timeouts()
        self.display = None
        self.events = []
        self.run_count = 0
        self._xvfb = None
        self._runs = []
        self._tmux_dir = None
        self._closed = False

    # -- lifetime ---------------------------------------------------------

    def __enter__(self):
        try:
            self.open()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def open(self):
        if not os.path.isfile(self.exe):
            raise HarnessError(
                f"{self.exe} does not exist: build it first "
                "(cmake --preset win64 && cmake --build --preset win64)")
        if not os.access(self.xinject, os.X_OK):
            raise HarnessError(f"{self.xinject} does not exist: build the xinject target")
        os.makedirs(self.workdir, exist_ok=True)
        atexit.register(self.close)
        _become_subreaper()
        self._start_xvfb()
        ensure_prefix(self.prefix, self.wine, self.timeouts)
        # Anything left from a run that was killed before it could tidy up.
        self._end_wineserver()

    def close(self):
        if self._closed:
            return
        self._closed = True
        try:
            self.stop()
        finally:
            _end_orphans(self.prefix, keep={self._xvfb.pid} if self._xvfb else set())
            if self._tmux_dir:
                shutil.rmtree(self._tmux_dir, ignore_errors=True)
            if self._xvfb:
                _end_process(self._xvfb, self.timeouts.stop)
                self._xvfb = None
            atexit.unregister(self.close)

    def _start_xvfb(self):
        width, height = self.screen
        read_end, write_end = os.pipe()
        try:
            with open(os.path.join(self.workdir, "xvfb.log"), "wb") as xvfb_log:
                self._xvfb = subprocess.Popen(
                    ["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                     f"{width}x{height}x24", "-nolisten", "tcp", "-noreset"],
                    pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=xvfb_log,
                    start_new_session=True)
            os.close(write_end)
            write_end = None
            number = b""
            deadline = time.monotonic() + self.timeouts.command
            while not number.endswith(b"\n"):
                left = deadline - time.monotonic()
                if left <= 0 or not select.select([read_end], [], [], left)[0]:
                    raise HarnessError("Xvfb did not report a display in time")
                chunk = os.read(read_end, 16)
                if not chunk:
                    raise HarnessError("Xvfb exited; see " + os.path.join(self.workdir, "xvfb.log"))
                number += chunk
            self.display = ":" + number.decode().strip()
        finally:
            os.close(read_end)
            if write_end is not None:
                os.close(write_end)

    def _env(self):
        return wine_environment(self.prefix, self.display)

    def _wineserver(self, *args, check=True):
        result = subprocess.run([self.wineserver, *args], env=self._env(),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                timeout=self.timeouts.command)
        if check and result.returncode != 0:
            raise HarnessError(f"wineserver {' '.join(args)} exited with {result.returncode}")

    def _end_wineserver(self):
        # NOTE: `wineserver -k` returns before the server is gone; a `wine`
        # started meanwhile (the next test's `reg add`) can reach the dying
        # server and fail with no message. -w waits until it has exited.
        for args in (("-k",), ("-w",)):
            try:
                self._wineserver(*args, check=False)
            except subprocess.TimeoutExpired:
                pass

    def stop(self):
        """Ends every Windows process of the prefix and the wineserver."""
        for run in self._runs:
            run._capture_final()
        if self.display is not None:
            self._end_wineserver()
        for run in self._runs:
            run._end(self.timeouts.stop)
        self._runs = []

    # -- set-up before a run ----------------------------------------------

    def set_registry(self, key, name, value, kind="REG_SZ"):
        result = subprocess.run(
            [self.wine, "reg", "add", key, "/v", name, "/t", kind, "/d", str(value), "/f"],
            env=self._env(), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            timeout=self.timeouts.command)
        if result.returncode != 0:
            raise HarnessError(f"reg add {key} {name}={value} failed: "
                               + result.stdout.decode(errors="replace"))

    def set_mouse_params(self, speed=None, threshold1=None, threshold2=None):
        """The three values behind SPI_GETMOUSE; the program shows the third."""
        key = r"HKCU\Control Panel\Mouse"
        for name, value in (("MouseThreshold1", threshold1), ("MouseThreshold2", threshold2),
                            ("MouseSpeed", speed)):
            if value is not None:
                self.set_registry(key, name, value)

    # -- the program --------------------------------------------------------

    def start(self, args=(), command_line=None, tmux=False, tmux_size=(100, 30)):
        width, height = self.screen
        desktop = f"/desktop=vantrel,{width}x{height}"
        if command_line is None:
            program = [self.exe, *args]
        else:
            if args:
                raise ValueError("give args or command_line, not both")
            # Wine quotes each Unix argument in its own way (a double quote
            # becomes \"), so a command line with quotes in it has to come
            # from Windows: cmd runs a batch file that holds it verbatim.
            # cmd still acts on % ^ & | < > in it.
            batch = os.path.join(self.workdir, "start.bat")
            with open(batch, "wb") as f:
                f.write(b'@"' + unix_to_windows_path(self.exe).encode() + b'" '
                        + command_line.encode("latin-1") + b"\r\n")
            program = ["cmd", "/c", unix_to_windows_path(batch)]
        command = [self.wine, "explorer", desktop, *program]
        run = Run(self, tmux)
        if tmux:
            run._start_tmux(command, tmux_size)
        else:
            run._start_redirected(command)
        self._runs.append(run)
        return run

    # -- the pointer ----------------------------------------------------------

    def inject(self, *commands):
        """Runs xinject with the given commands, e.g. ("steady", 1000, 3, 2, 1000)."""
        event_log = os.path.join(self.workdir, f"events-{len(self.events)}.txt")
        argv = [self.xinject, "-D", self.display, "-l", event_log, *map(str, commands)]
        try:
            result = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                    timeout=self.timeouts.inject)
        except subprocess.TimeoutExpired as e:
            raise HarnessError(f"xinject took longer than {self.timeouts.inject} s") from e
        text = result.stdout.decode(errors="replace")
        if result.returncode != 0:
            raise HarnessError(f"xinject exited with {result.returncode}:\n{text}")
        events = []
        with open(event_log) as f:
            for line in f:
                dx, dy = line.split()
                events.append((int(dx), int(dy)))
        total = re.search(r"^total events=(\d+) sum_dx=(-?\d+) sum_dy=(-?\d+) .*seconds=([\d.]+)",
                          text, re.M)
        if not total or int(total.group(1)) != len(events):
            raise HarnessError(f"xinject's summary and its log disagree:\n{text}")
        sent = Injection(events, sum(e[0] for e in events), sum(e[1] for e in events),
                         float(total.group(4)), text)
        if (sent.sum_dx, sent.sum_dy) != (int(total.group(2)), int(total.group(3))):
            raise HarnessError(f"xinject's summary and its log disagree:\n{text}")
        self.events.extend(events)
        return sent


class Run:
    """One start of the program."""

    def __init__(self, session, tmux):
        self.session = session
        self.tmux = tmux
        session.run_count += 1
        # stdout.txt for the first run of a session, stdout-2.txt for the next...
        suffix = "" if session.run_count == 1 else f"-{session.run_count}"
        self.out_path = os.path.join(session.workdir, f"stdout{suffix}.txt")
        self.err_path = os.path.join(session.workdir, f"stderr{suffix}.txt")
        self.screen_path = os.path.join(session.workdir, f"screen{suffix}.txt")
        self.started = time.monotonic()
        self._process = None
        self._socket = None
        self.final_screen = None
        self._restart = None

    def _start_redirected(self, command):
        self._restart = lambda: self._start_redirected(command)
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self._process = subprocess.Popen(command, env=self.session._env(),
                                             stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                             start_new_session=True)

    def _start_tmux(self, command, size):
        self._restart = lambda: self._start_tmux(command, size)
        s = self.session
        if s._tmux_dir is None:
            # A socket path has to stay short; build trees can be deep.
            s._tmux_dir = tempfile.mkdtemp(prefix="vantrel-e2e-")
        self._socket = os.path.join(s._tmux_dir, f"tmux-{s.run_count}")
        env = s._env()
        pinned = [f"{name}={env[name]}" for name in
                  ("DISPLAY", "WINEPREFIX", "WINEDEBUG", "WINEDLLOVERRIDES")]
        width, height = size
        self._tmux("new-session", "-d", "-x", str(width), "-y", str(height),
                   "env", *pinned, *command)

    def _tmux(self, *args, check=True):
        # The server inherits the Wine environment, which marks it as ours.
        result = subprocess.run(["tmux", "-S", self._socket, "-f", "/dev/null", *args],
                                env=self.session._env(),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                stdin=subprocess.DEVNULL, timeout=self.session.timeouts.command)
        if check and result.returncode != 0:
            raise HarnessError(f"tmux {args[0]} failed: " + result.stderr.decode(errors="replace"))
        return result.stdout.decode(errors="replace")

    def _alive(self):
        if self.tmux:
            # The session ends when the program's Wine process does.
            return subprocess.run(["tmux", "-S", self._socket, "has-session"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  timeout=self.session.timeouts.command).returncode == 0
        return self._process.poll() is None

    def _snapshot(self):
        if self.tmux:
            try:
                return self.screen().encode()
            except HarnessError:
                return b""  # the session has ended; _alive() says so
        try:
            with open(self.out_path, "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    def wait_heading(self):
        """Waits until the heading is out: the mouse is then open and acquired.

        NOTE: on a loaded machine Wine now and then starts neither the
        desktop nor the program, and nothing at all comes out. Such a start
        is ended and made again, up to Timeouts.start_attempts in all; a
        program that ends, or writes anything but its heading, is not."""
        attempts = self.session.timeouts.start_attempts
        for attempt in range(1, attempts + 1):
            try:
                return self._wait_heading()
            except HarnessError:
                if (attempt == attempts or self._restart is None or self._snapshot().strip()
                        or not self._alive()):
                    raise
            log(f"no output at all after {self.session.timeouts.start} s: "
                "ending Wine and starting the program again")
            self.session.stop()
            self.session._runs.append(self)
            self.started = time.monotonic()
            self._restart()

    def _wait_heading(self):
        deadline = time.monotonic() + self.session.timeouts.start
        while time.monotonic() < deadline:
            text = self._snapshot()
            if (HEADING if not self.tmux else FOOTER_TEXT.encode()) in text:
                self.startup_seconds = time.monotonic() - self.started
                return self.startup_seconds
            if not self._alive():
                raise HarnessError("the program ended before its heading:\n"
                                   + text.decode(errors="replace") + self._stderr_text())
            time.sleep(0.05)
        raise HarnessError(f"no heading after {self.session.timeouts.start} s:\n"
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
        raise HarnessError(f"the output was still changing after {t.settle} s")

    def output(self):
        with open(self.out_path, "rb") as f:
            return f.read()

    def screen(self, escapes=False, history=False):
        """The pane's rows, trailing blanks kept: the visible ones, or with
        history=True also every row that has scrolled off; escapes=True adds
        the colours as escape sequences (tmux capture-pane -e)."""
        args = (["capture-pane", "-p", "-N"] + (["-e"] if escapes else [])
                + (["-S", "-"] if history else []))
        return self._tmux(*args)

    def cursor(self):
        x, y = self._tmux("display-message", "-p", "#{cursor_x} #{cursor_y}").split()
        return int(x), int(y)

    def _stderr_text(self):
        if self.tmux or not os.path.exists(self.err_path):
            return ""
        with open(self.err_path, "rb") as f:
            data = f.read()
        return ("\nstderr:\n" + data.decode(errors="replace")) if data else ""

    def _capture_final(self):
        # Keep what the console showed, for the person who reads a failure.
        if self.tmux and self._socket and self.final_screen is None:
            try:
                self.final_screen = self.screen(escapes=True)
                with open(self.screen_path, "w") as f:
                    f.write(self.final_screen)
            except (HarnessError, subprocess.SubprocessError):
                pass

    def _end(self, timeout):
        if self._process is not None:
            _end_process(self._process, timeout)
        if self._socket is not None:
            subprocess.run(["tmux", "-S", self._socket, "kill-server"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=timeout)
            self._socket = None


def _become_subreaper():
    # Wine and tmux leave daemons behind (wineserver, winedevice.exe, the
    # tmux server). As a subreaper this process inherits them when their
    # parents exit, so close() can find, end and reap every one of them.
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        libc.prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER
    except (OSError, AttributeError):
        pass


def _children():
    """(pid, state) of this process's children, zombies included."""
    me = os.getpid()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rfind(")") + 2:].split()
        if int(fields[1]) == me:
            found.append((int(entry), fields[0]))
    return found


def _end_orphans(prefix, keep):
    """Ends and reaps inherited processes that belong to this prefix."""
    for pid, state in _children():
        if pid in keep:
            continue
        if state != "Z":
            try:
                with open(f"/proc/{pid}/environ", "rb") as f:
                    env = f.read().split(b"\0")
            except OSError:
                continue
            if b"WINEPREFIX=" + prefix.encode() not in env:
                continue
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        try:
            os.waitpid(pid, 0)
        except ChildProcessError:
            pass


def _end_process(process, timeout):
    """Ends a process started in its own session, and its group."""
    if process.poll() is None:
        try:
            os.killpg(process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            process.wait(timeout=timeout)


# -- what the program wrote ------------------------------------------------

@dataclasses.dataclass
class Line:
    raw: bytes
    lx: int
    ly: int
    dx: int
    dy: int
    rate: int
    accel: int     # 0 for " Off ", 1 for " ON ", n for " ON " with " (n) "


def render_line(lx, ly, dx, dy, rate, accel):
    """A report line rebuilt from its numbers by the format's own rules."""
    mouse = f"{lx} x {ly}" + " " * 13
    pointer = f"{dx} x {dy}" + " " * 12
    rate_field = f" ~ {rate} Hz    "
    if accel > 0:
        acceleration = " ON " + (f" ({accel}) "[:5] if accel > 1 else "")
    else:
        acceleration = " Off "
    return (mouse[:18] + pointer[:17] + rate_field[:11] + acceleration
            + "     \r\n").encode("ascii")


_MOVEMENT = re.compile(rb"(-?\d+) x (-?\d+)")
_RATE = re.compile(rb" ~ (-?\d+)")
_LEVEL = re.compile(rb" \((-?\d+)")


def parse_line(raw):
    """Reads the numbers of one line; None when the line has no such shape."""
    mouse = _MOVEMENT.match(raw, 0, 18)
    pointer = _MOVEMENT.match(raw, 18, 35)
    rate = _RATE.match(raw, 35, 46)
    if not (mouse and pointer and rate):
        return None
    rest = raw[46:]
    if rest.startswith(b" Off "):
        accel = 0
    elif rest.startswith(b" ON "):
        level = _LEVEL.match(rest, 4)
        accel = int(level.group(1)) if level else 1
    else:
        return None
    return Line(raw, int(mouse.group(1)), int(mouse.group(2)), int(pointer.group(1)),
                int(pointer.group(2)), int(rate.group(1)), accel)


@dataclasses.dataclass
class Report:
    heading: bytes        # the first 56 bytes
    lines: list           # Line for every line that could be read
    unreadable: list      # (number, raw) of lines that could not be read
    tail: bytes           # bytes after the last CR LF


def parse_report(data):
    heading, body = data[:len(HEADING)], data[len(HEADING):]
    report = Report(heading, [], [], b"")
    start = 0
    number = 0
    while True:
        end = body.find(b"\r\n", start)
        if end < 0:
            report.tail = body[start:]
            return report
        raw = body[start:end + 2]
        number += 1
        line = parse_line(raw)
        if line is None:
            report.unreadable.append((number, raw))
        else:
            report.lines.append(line)
        start = end + 2


def check_rerendered(report):
    """Every line must equal its re-rendering byte for byte."""
    problems = []
    if report.heading != HEADING:
        problems.append(f"heading is {report.heading!r}")
    for number, raw in report.unreadable:
        problems.append(f"line {number} cannot be read: {raw!r}")
    for number, line in enumerate(report.lines, 1):
        expected = render_line(line.lx, line.ly, line.dx, line.dy, line.rate, line.accel)
        if line.raw != expected:
            problems.append(f"line {number}: {line.raw!r} should be {expected!r}")
        if len(line.raw) not in (57, 58, 62):
            problems.append(f"line {number} is {len(line.raw)} bytes long")
    if report.tail:
        problems.append(f"output ends in an unfinished line: {report.tail!r}")
    return problems


def sums(report):
    lines = report.lines
    return (sum(l.lx for l in lines), sum(l.ly for l in lines),
            sum(l.dx for l in lines), sum(l.dy for l in lines))


def check_conserved(report, events):
    """Mouse and pointer columns, summed, must equal what was injected."""
    want = (sum(e[0] for e in events), sum(e[1] for e in events))
    lx, ly, dx, dy = sums(report)
    problems = []
    if (lx, ly) != want:
        problems.append(f"mouse columns sum to {lx} x {ly}, injected {want[0]} x {want[1]}")
    if (dx, dy) != want:
        problems.append(f"pointer columns sum to {dx} x {dy}, injected {want[0]} x {want[1]}")
    return problems


def check_prefixes(report, events):
    """Each line must end at a point of the injected walk, in order.

    A line reports everything read since the previous line, so after each
    line the running sum of its column is the sum of some first k injected
    moves, with k never going back. Catches counts that were lost and then
    made up for, or reported out of order, which equal totals cannot.
    """
    positions = {}
    x = y = 0
    walk = [(0, 0)]
    for dx, dy in events:
        x += dx
        y += dy
        walk.append((x, y))
    for k, p in enumerate(walk):
        positions.setdefault(p, []).append(k)
    problems = []
    for name, pick in (("mouse", lambda l: (l.lx, l.ly)), ("pointer", lambda l: (l.dx, l.dy))):
        k = 0
        x = y = 0
        for number, line in enumerate(report.lines, 1):
            mx, my = pick(line)
            x += mx
            y += my
            at = positions.get((x, y), [])
            i = bisect.bisect_left(at, k)
            if i == len(at):
                problems.append(f"{name} column: after line {number} the running sum {x} x {y}"
                                f" is no point of the injected walk at or after move {k}")
                break
            k = at[i]
    return problems
