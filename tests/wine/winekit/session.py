"""A Wine session: Xvfb, a prefix, the program started one of three ways, the
pointer moved by xinject, and everything ended again, also when a check fails
or a deadline passes.

The API is described once, in the docstrings: Session (with an example), its
Run, Movement (the pointer moved in the background), ensure_prefix and
PrefixLock, and run_console (a console exe with no display, as
tests/wine/run-exe runs it).
"""

import atexit
import dataclasses
import fcntl
import os
import re
import select
import shutil
import subprocess
import tempfile
import threading
import time

from . import wine32
from .processes import (alive, become_subreaper, end_orphans, end_process,  # noqa: F401
                        in_prefix, is_qemu)
from .protocol import KitError, log
from .report import FOOTER_TEXT, HEADING
from .timeouts import Timeouts, for_exe

WINE64 = "/usr/lib/wine/wine64"

# Marks a prefix that wineboot finished; a prefix without it is made again.
# Its text says whether the prefix has its 32-bit half.
PREFIX_READY = ".vantrel-prefix-ready"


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
    if wine32.inside():
        # NOTE: qemu-i386 takes the address in a mapping request as a hint
        # only, so Wine cannot hold on to the page of its shared user data
        # (0x7ffe0000): glibc's UTF-8 character tables, mapped wherever qemu
        # finds room, can land on it, and the 32-bit process then dies at
        # start ("failed to map the shared user data"). The C locale maps no
        # such tables. The programs run here write ASCII only.
        env["LC_ALL"] = "C"
    if display is None:
        env.pop("DISPLAY", None)
    else:
        env["DISPLAY"] = display
    return env


def default_wineserver(wine=WINE64):
    sibling = os.path.join(os.path.dirname(wine), "wineserver")
    return sibling if os.access(sibling, os.X_OK) else (shutil.which("wineserver") or "wineserver")


def _ready_text():
    return "with its 32-bit half\n" if wine32.inside() else "64-bit only\n"


def ensure_prefix(prefix, timeouts=None):
    """Makes the Wine prefix unless a finished one of the right kind is there
    (inside wine32's namespaces, one with its 32-bit half); returns seconds
    spent. Waits up to timeouts.boot for the prefix's lock (PrefixLock)."""
    timeouts = timeouts or Timeouts()
    prefix = os.path.abspath(prefix)
    with PrefixLock(prefix, timeouts.boot):
        return _make_prefix(prefix, timeouts)


def _make_prefix(prefix, timeouts):
    ready = os.path.join(prefix, PREFIX_READY)
    try:
        with open(ready) as f:
            if f.read() == _ready_text():
                return 0.0
    except FileNotFoundError:
        pass
    if os.path.exists(prefix):
        shutil.rmtree(prefix)  # a boot that was interrupted, or of the other kind
    os.makedirs(os.path.dirname(prefix), exist_ok=True)
    env = wine_environment(prefix)
    become_subreaper()
    started = time.monotonic()
    try:
        subprocess.run([WINE64, "wineboot", "-i"], env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=timeouts.boot, check=True)
        # wineboot returns before the server has written the registry out.
        subprocess.run([default_wineserver(), "-w"], env=env, timeout=timeouts.boot)
    except (subprocess.SubprocessError, OSError) as e:
        end_wineserver(prefix, timeouts.command)
        raise KitError(f"wineboot failed for {prefix}: {e}") from e
    finally:
        # An emulated 32-bit process can outlive wineserver -k.
        end_orphans(prefix, keep=set())
    if not os.path.exists(os.path.join(prefix, "user.reg")):
        raise KitError(f"wineboot left no registry in {prefix}")
    with open(ready, "w") as f:
        f.write(_ready_text())
    return time.monotonic() - started


def end_wineserver(prefix, timeout=60.0):
    """Ends everything running in the prefix and waits until the server is gone.

    NOTE: `wineserver -k` returns before the server has exited; a `wine`
    started meanwhile (the next run's `reg add`) can reach the dying server
    and fail with no message. -w waits until it has exited."""
    env = wine_environment(prefix)
    for args in (("-k",), ("-w",)):
        try:
            subprocess.run([default_wineserver(), *args], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=timeout)
        except subprocess.TimeoutExpired:
            pass


class PrefixLock:
    """An exclusive lock beside the prefix: runs in one prefix take turns, since
    each ends whatever else runs in it. A process that holds it takes it again
    at once (a session makes its prefix under the lock it holds for its life);
    the last release drops it."""

    _held = {}   # path -> [open lock file, holds]

    def __init__(self, prefix, timeout):
        self.path = os.path.abspath(prefix) + ".lock"
        self.timeout = timeout
        self._holding = False

    def __enter__(self):
        held = PrefixLock._held.get(self.path)
        if held:
            held[1] += 1
            self._holding = True
            return self
        os.makedirs(os.path.dirname(self.path), exist_ok=True)
        lock_file = open(self.path, "w")
        deadline = time.monotonic() + self.timeout
        while True:
            try:
                fcntl.flock(lock_file, fcntl.LOCK_EX | fcntl.LOCK_NB)
                break
            except BlockingIOError:
                if time.monotonic() > deadline:
                    lock_file.close()
                    raise KitError(f"{self.path} stayed locked for {self.timeout:.0f} s:"
                                   " another run uses this prefix")
                time.sleep(0.2)
        PrefixLock._held[self.path] = [lock_file, 1]
        self._holding = True
        return self

    def __exit__(self, *exc):
        self.release()
        return False

    def release(self):
        if not self._holding:
            return
        self._holding = False
        held = PrefixLock._held[self.path]
        held[1] -= 1
        if held[1] == 0:
            del PrefixLock._held[self.path]
            held[0].close()  # closing drops the lock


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


class Session:
    """Xvfb, a prefix and the programs started in it, for one `with` block:

        with Session(exe="build/win64/vantrel.exe", prefix="build/.../wineprefix",
                     workdir="build/.../work/flood", xinject="build/.../xinject") as session:
            session.set_mouse_params(speed=1)
            run = session.start()                 # stdout and stderr to files
            run.wait_heading()
            sent = session.inject("flood", 5000, 3, 2)
            run.wait_settled()
            report = parse_report(run.output())
        # Xvfb, Wine and tmux are gone here, whatever happened above.

    Opening starts Xvfb with `screen` on a free display (-displayfd) unless
    given an X display to use (scripts/demo --live: the user's own), takes
    the prefix's lock for the session's life (so two sessions on one prefix
    take turns), makes the prefix unless a ready one is there (ensure_prefix)
    and ends anything left running in it. workdir holds the runs' output
    files and xinject's logs; xinject is needed by inject() only.

    A 32-bit exe runs only inside wine32.enter()'s namespaces; the session
    checks that, and gives it Timeouts.emulated() (unless given timeouts)
    and a prefix with a 32-bit half. `events` holds every move injected so
    far, in order, as (dx, dy); `emulated` says whether the exe is 32-bit.
    """

    def __init__(self, exe, prefix, workdir, xinject=None, screen=(1024, 768), timeouts=None,
                 display=None):
        self.exe = os.path.abspath(exe)
        self.prefix = os.path.abspath(prefix)
        self.workdir = os.path.abspath(workdir)
        self.xinject = os.path.abspath(xinject) if xinject else None
        self.wineserver = default_wineserver()
        self.screen = screen
        self.emulated = False
        self.timeouts = timeouts
        self.display = display
        self._own_display = display is None
        self.events = []
        self.run_count = 0
        self._xvfb = None
        self._lock = None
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
            raise KitError(f"{self.exe} does not exist: build it first"
                           " (cmake --preset win64 && cmake --build --preset win64,"
                           " or the win32 preset for the shipped exe)")
        self.emulated, self.timeouts = for_exe(
            self.exe, self.timeouts, "before the session, so that it runs under the emulator")
        if self.xinject and not os.access(self.xinject, os.X_OK):
            raise KitError(f"{self.xinject} does not exist: build the xinject target")
        os.makedirs(self.workdir, exist_ok=True)
        atexit.register(self.close)
        become_subreaper()
        self._lock = PrefixLock(self.prefix, self.timeouts.boot).__enter__()
        if self._own_display:
            self._start_xvfb()
        ensure_prefix(self.prefix, self.timeouts)
        # Anything left from a run that was killed before it could tidy up.
        end_wineserver(self.prefix, self.timeouts.command)

    def close(self):
        """stop(), then ends tmux and Xvfb and lets the prefix's lock go; the
        context manager calls it, and so does the end of the script."""
        if self._closed:
            return
        self._closed = True
        try:
            self.stop()
        finally:
            end_orphans(self.prefix, keep={self._xvfb.pid} if self._xvfb else set())
            if self._tmux_dir:
                shutil.rmtree(self._tmux_dir, ignore_errors=True)
            if self._xvfb:
                end_process(self._xvfb, self.timeouts.stop)
                self._xvfb = None
            if self._lock:
                self._lock.release()
                self._lock = None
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
                    raise KitError("Xvfb did not report a display in time")
                chunk = os.read(read_end, 16)
                if not chunk:
                    raise KitError("Xvfb exited; see " + os.path.join(self.workdir, "xvfb.log"))
                number += chunk
            self.display = ":" + number.decode().strip()
        finally:
            os.close(read_end)
            if write_end is not None:
                os.close(write_end)

    def env(self):
        return wine_environment(self.prefix, self.display)

    def stop(self):
        """Ends every Windows process of the prefix and the wineserver."""
        if self._lock is None:
            # open() failed before it took the lock: whatever runs in the
            # prefix is another session's.
            return
        for run in self._runs:
            run._capture_final()
        if self.display is not None:
            end_wineserver(self.prefix, self.timeouts.command)
        for run in self._runs:
            run._end(self.timeouts.stop)
        self._runs = []

    # -- set-up before a run ----------------------------------------------

    def set_registry(self, key, name, value, kind="REG_SZ"):
        """One `reg add` in the prefix, before a start."""
        result = subprocess.run(
            [WINE64, "reg", "add", key, "/v", name, "/t", kind, "/d", str(value), "/f"],
            env=self.env(), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
            timeout=self.timeouts.command)
        if result.returncode != 0:
            raise KitError(f"reg add {key} {name}={value} failed: "
                           + result.stdout.decode(errors="replace"))

    def set_mouse_params(self, speed=None, threshold1=None, threshold2=None):
        """The three values behind SPI_GETMOUSE; the program shows the third."""
        key = r"HKCU\Control Panel\Mouse"
        for name, value in (("MouseThreshold1", threshold1), ("MouseThreshold2", threshold2),
                            ("MouseSpeed", speed)):
            if value is not None:
                self.set_registry(key, name, value)

    # -- the program --------------------------------------------------------

    def start(self, args=(), command_line=None, tmux=False, tmux_size=(100, 30), stdout=None,
              stderr=None, console=False, exe=None):
        """Starts the exe inside a Wine virtual desktop as large as the screen
        -> Run.

        args go through Wine's own quoting (each becomes one argument);
        command_line is raw text put after the program's name, unchanged
        (double quotes included), by way of a batch file run by cmd.
        Redirected (the default): standard output to run.out_path and
        standard error to run.err_path, or to the file objects or descriptors
        given as stdout= and stderr=. tmux=True: both are the terminal of a
        tmux pane of tmux_size (columns, rows). console=True: in Wine's own
        console window (wineconsole). exe: another program than the
        session's, in the same desktop (a benchmark's floor)."""
        width, height = self.screen
        desktop = f"/desktop=vantrel,{width}x{height}"
        exe = os.path.abspath(exe) if exe else self.exe
        if command_line is None:
            program = [exe, *args]
        else:
            if args:
                raise ValueError("give args or command_line, not both")
            # Wine quotes each Unix argument in its own way (a double quote
            # becomes \"), so a command line with quotes in it has to come
            # from Windows: cmd runs a batch file that holds it verbatim.
            # cmd still acts on % ^ & | < > in it.
            batch = os.path.join(self.workdir, "start.bat")
            with open(batch, "wb") as f:
                f.write(b'@"' + unix_to_windows_path(exe).encode() + b'" '
                        + command_line.encode("latin-1") + b"\r\n")
            program = ["cmd", "/c", unix_to_windows_path(batch)]
        if console:
            program = ["wineconsole", *program]
            # NOTE: with its standard output a file, the program in the
            # window wrote nowhere to be seen (not even its heading); with
            # no standard handles from Unix it takes the window's console.
            stdout = subprocess.DEVNULL if stdout is None else stdout
            stderr = subprocess.DEVNULL if stderr is None else stderr
        command = [WINE64, "explorer", desktop, *program]
        run = Run(self, tmux)
        if tmux:
            run._start_tmux(command, tmux_size)
        else:
            run._start_redirected(command, stdout, stderr)
        self._runs.append(run)
        return run

    def program_pid(self, timeout=10.0, exe=None):
        """The pid of the Linux process in which Wine runs the exe, waiting
        up to `timeout` seconds for it to appear."""
        wanted = os.path.basename(exe or self.exe)
        deadline = time.monotonic() + timeout
        while True:
            found = self.exe_pids(exe)
            if len(found) == 1:
                return found[0]
            if len(found) > 1:
                raise KitError(f"{len(found)} processes run {wanted}: {found}")
            if time.monotonic() > deadline:
                raise KitError(f"no process runs {wanted} in {self.prefix}")
            time.sleep(0.1)

    def _own_processes(self):
        """(pid, argv) of every process that runs in the session's prefix."""
        return in_prefix(self.prefix)

    def prefix_processes(self):
        """The command lines of the processes in the session's prefix, one a
        line: what is still there when something does not end."""
        return "\n".join(f"  {pid}: {' '.join(argv)}" for pid, argv in self._own_processes())

    def exe_pids(self, exe=None):
        """The pids of the Linux processes in which Wine runs the exe now.

        Every Windows process under Wine is a Linux process whose argv[0] is
        the exe's path (Wine rewrites it). The explorer that hosts the desktop
        has that path among its arguments too, so only argv[0] counts, and
        only in this session's prefix. Under the emulator the process is
        qemu-i386's, and its argv[0] stays the 32-bit loader's: there the
        exe's path is looked for among the arguments of a qemu process."""
        wanted = os.path.basename(exe or self.exe).lower()
        found = []
        for pid, argv in self._own_processes():
            if not argv:
                continue
            names = [a.replace("\\", "/").split("/")[-1].lower() for a in argv]
            if names[0] == wanted:
                found.append(pid)
            elif self.emulated and is_qemu(pid) and wanted in names[1:]:
                found.append(pid)
        return found

    def screenshot(self, path):
        """The whole screen of the session's display as an xwd file."""
        subprocess.run(["xwd", "-root", "-silent", "-display", self.display, "-out", path],
                       check=True, timeout=self.timeouts.command)

    # -- the pointer ----------------------------------------------------------

    def inject(self, *commands):
        """Runs xinject with the given commands, e.g. ("steady", 1000, 3, 2, 1000)
        (xinject.c lists them) -> Injection; appends every move to
        session.events. Movement runs it in a thread."""
        if not self.xinject:
            raise KitError("this session has no xinject")
        event_log = os.path.join(self.workdir, f"events-{len(self.events)}.txt")
        argv = [self.xinject, "-D", self.display, "-l", event_log, *map(str, commands)]
        try:
            result = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                    timeout=self.timeouts.inject)
        except subprocess.TimeoutExpired as e:
            raise KitError(f"xinject took longer than {self.timeouts.inject} s") from e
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
        self.events.extend(events)
        return sent


class Run:
    """One start of the program (Session.start): its output files, or its
    tmux pane."""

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
        self.startup_seconds = None
        self._process = None
        self._socket = None
        self.final_screen = None
        self._restart = None
        self._watched = True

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
            except KitError:
                return b""  # the session has ended; alive() says so
        try:
            with open(self.out_path, "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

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
            marker = HEADING if not self.tmux else FOOTER_TEXT.encode()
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

    def output(self):
        """The redirected standard output so far."""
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
        """The tmux pane's cursor -> (x, y)."""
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
            except (KitError, subprocess.SubprocessError):
                pass

    def _end(self, timeout):
        if self._process is not None:
            end_process(self._process, timeout)
        if self._socket is not None:
            subprocess.run(["tmux", "-S", self._socket, "kill-server"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=timeout)
            self._socket = None


# -- a console exe, no display ------------------------------------------------------

@dataclasses.dataclass
class ConsoleResult:
    code: int
    stdout: bytes
    stderr: bytes
    seconds: float


def run_console(exe, args, prefix, timeout, cwd=None, stdin=None):
    """Runs a console exe under Wine, no display, its standard streams
    redirected; waits at most `timeout` seconds for it. A 32-bit exe needs
    wine32.enter() first. Raises KitError when Wine could not run it."""
    exe = os.path.abspath(exe)
    if not os.path.isfile(exe):
        raise KitError(f"{exe} does not exist")
    _, timeouts = for_exe(exe)
    become_subreaper()
    # Held for the whole run: it ends whatever else runs in the prefix.
    with PrefixLock(prefix, timeouts.boot):
        ensure_prefix(prefix, timeouts)
        end_wineserver(prefix, timeouts.command)
        started = time.monotonic()
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            stdin_file = open(stdin, "rb") if stdin else subprocess.DEVNULL
            try:
                process = subprocess.Popen([WINE64, exe, *args], env=wine_environment(prefix),
                                           cwd=cwd, stdin=stdin_file, stdout=out, stderr=err,
                                           start_new_session=True)
                try:
                    code = process.wait(timeout=timeout)
                except subprocess.TimeoutExpired:
                    end_process(process, timeouts.stop)
                    raise KitError(f"{os.path.basename(exe)} ran longer than {timeout:.0f} s")
            finally:
                if stdin:
                    stdin_file.close()
                end_wineserver(prefix, timeouts.command)
                end_orphans(os.path.abspath(prefix), keep=set())
            seconds = time.monotonic() - started
            out.seek(0)
            err.seek(0)
            return ConsoleResult(code, out.read(), err.read(), seconds)
