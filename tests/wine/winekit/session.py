"""A Wine session: Xvfb, a prefix, the program started one of three ways, the
pointer moved by xinject, and everything ended again, also when a check fails
or a deadline passes.

The API is described once, in the docstrings: Session (with an example), its
Run or PaneRun (runs.py), Movement (the pointer moved in the background,
mover.py), ensure_prefix and PrefixLock (prefix.py), and run_console (a
console exe with no display, as tests/wine/run-exe runs it: console.py).
"""

import atexit
import os
import select
import shutil
import subprocess
import time

from . import mover
from .prefix import (WINE64, PrefixLock, default_wineserver, end_wineserver, ensure_prefix,
                     unix_to_windows_path, wine_environment)
from .processes import become_subreaper, end_orphans, end_process, in_prefix, is_qemu
from .protocol import KitError, log
from .runs import PaneRun, Run
from .timeouts import for_exe

# Callers import these from here, as from the one module the kit once was.
from . import wine32  # noqa: F401,E402
from .console import ConsoleResult, run_console  # noqa: F401,E402
from .mover import Injection, Movement  # noqa: F401,E402
from .prefix import PREFIX_READY  # noqa: F401,E402
from .processes import alive  # noqa: F401,E402
from .report import FOOTER_TEXT, HEADING  # noqa: F401,E402
from .timeouts import Timeouts  # noqa: F401,E402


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

    def reg(self, *args):
        """One `reg` command in the prefix (e.g. "add", key, "/v", name, ...),
        before a start; raises KitError when it fails.

        NOTE: on a loaded machine, Wine now and then cannot start reg.exe
        at all right after the previous run's wineserver ended ("Application
        could not be started ... ShellExecuteEx failed: Internal error"; seen
        once in a clean-clone run with both cores busy). Such a start is
        made again after the server has gone; a reg that ran and refused
        the command is not."""
        for attempt in range(1, 4):
            result = subprocess.run([WINE64, "reg", *args], env=self.env(), stdout=subprocess.PIPE,
                                    stderr=subprocess.STDOUT, timeout=self.timeouts.command)
            text = result.stdout.decode(errors="replace")
            if result.returncode == 0:
                return
            if "could not be started" not in text or attempt == 3:
                raise KitError(f"reg {' '.join(args)} failed: {text}")
            log(f"note: Wine could not start reg.exe ({text.strip()}); ending the wineserver"
                " and trying again")
            end_wineserver(self.prefix, self.timeouts.command)

    def set_registry(self, key, name, value, kind="REG_SZ"):
        """One `reg add` of a named value in the prefix, before a start."""
        self.reg("add", key, "/v", name, "/t", kind, "/d", str(value), "/f")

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
        -> Run, or PaneRun with tmux=True.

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
        if tmux:
            run = PaneRun(self)
            run._start_tmux(command, tmux_size)
        else:
            run = Run(self)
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
        sent = mover.xinject(self.xinject, self.display, event_log, commands,
                             self.timeouts.inject)
        self.events.extend(sent.events)
        return sent
