#!/usr/bin/env python3
"""vantrel-log.exe started as Explorer starts it, under 64-bit Wine.

    drop_on_under_wine.py VANTREL-LOG.EXE FIXTURE WORKDIR

A file dropped on the exe starts it alone on a console of its own. Here that
console is first a tmux pane that runs the exe and nothing else (Wine gives
it the pane as its console): the page must appear beside the run, the
browser be asked to open it, the prompt show, and a key press (tmux
send-keys) end the program. Then Wine's own console window (wineconsole,
as a double click opens one): the page, the browser and the wait, ended by
a key pressed through XTest. Started by `cmd /c` in a pane (two processes on
the console, as from a Command Prompt), it must write no page and end
without waiting.

The test's prefix maps .html to Wine's browser launcher (the kit's prefix
leaves .html unmapped, so there the program says to open the page by hand),
and the launcher's browser list names a script that only writes down what
it was given: no real browser starts.

A 32-bit exe (the shipped one) runs under 32-bit Wine in the kit's
namespaces, started by the 32-bit loader itself.

Exit codes as the Wine kit's: 0 passed, 1 failed, 2 could not run, 77 skipped.
"""

import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../tests/wine"))
import winekit  # noqa: E402
from winekit.session import unix_to_windows_path  # noqa: E402

PROMPT = "Press any key to close this window."


class Pane:
    """One tmux pane that runs a command under the session's environment;
    the pane stays after the command ends, with its exit status."""

    def __init__(self, session, command):
        self.dir = tempfile.mkdtemp(prefix="vantrel-drop-")
        self.socket = os.path.join(self.dir, "tmux")
        # Set from the start: a command that ends at once must still leave
        # its pane and status to read.
        self.config = os.path.join(self.dir, "tmux.conf")
        with open(self.config, "w") as f:
            f.write("set-option -g remain-on-exit on\n")
        self.env = session.env()
        self.nudges = 0  # SIGCHLDs sent to tmux for a status it had lost
        pinned = [f"{name}={self.env[name]}" for name in
                  ("DISPLAY", "WINEPREFIX", "WINEDEBUG", "WINEDLLOVERRIDES") if name in self.env]
        self.tmux("new-session", "-d", "-x", "100", "-y", "50", "-c", session.workdir,
                  "env", *pinned, *command)

    def tmux(self, *args):
        result = subprocess.run(["tmux", "-S", self.socket, "-f", self.config, *args],
                                env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                stdin=subprocess.DEVNULL, timeout=60)
        if result.returncode != 0:
            raise winekit.KitError(f"tmux {args[0]}: " + result.stderr.decode(errors="replace"))
        return result.stdout.decode(errors="replace")

    def screen(self):
        return self.tmux("capture-pane", "-p", "-S", "-")

    def ended(self):
        """The command's exit status once it has ended (minus the signal's
        number when a signal ended it, as subprocess has it), else None."""
        # NOTE: Debian's tmux is built with libutempter, which sets SIGCHLD
        # to its default while it removes the pane's utmp record, as tmux
        # does when the pane's terminal closes. A command that lets go of
        # its terminal a moment before it exits (a Wine process does) can
        # send its exit signal into that window: tmux then shows the pane
        # dead with no status, and the command stays a zombie that tmux
        # never collects. Another SIGCHLD makes tmux look again.
        dead, status, killed_by, server = self.tmux(
            "display-message", "-p",
            "#{pane_dead}:#{pane_dead_status}:#{pane_dead_signal}:#{pid}").strip().split(":")
        if dead != "1":
            return None
        if status:
            return int(status)
        if killed_by:
            return -int(killed_by)
        self.nudges += 1
        os.kill(int(server), signal.SIGCHLD)
        return None

    def close(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60)
        shutil.rmtree(self.dir, ignore_errors=True)


def check_pane_status(session):
    """The pane's exit status must be read even when the command lets go of
    its terminal a few milliseconds before it exits, as a Wine process does:
    that order is what lost the status (see Pane.ended)."""
    # It outlives the hangup that tmux's closing of the terminal sends it.
    late_exit = ("import os, signal, time\nsignal.signal(signal.SIGHUP, signal.SIG_IGN)\n"
                 "for fd in (0, 1, 2): os.close(fd)\ntime.sleep(0.005)\nos._exit(3)")
    pane = Pane(session, [sys.executable, "-c", late_exit])
    try:
        if not wait_for(lambda: pane.ended() is not None, 10):
            return ["a command that closed its terminal 5 ms before it exited was never seen"
                    " to end"]
        if pane.ended() != 3:
            return [f"a command that exited with 3 after closing its terminal read as"
                    f" {pane.ended()}"]
        if pane.nudges:
            winekit.log(f"note: tmux lost the exit signal of a command that closed its terminal"
                        f" first; {pane.nudges} SIGCHLD(s) to tmux brought its status")
        return []
    finally:
        pane.close()


def press_key(display):
    """One key press and release on the X display, through XTest."""
    try:
        x11 = ctypes.CDLL("libX11.so.6")
        xtst = ctypes.CDLL("libXtst.so.6")
    except OSError as e:
        raise winekit.KitError(f"no libX11 or libXtst to press a key with: {e}")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XStringToKeysym.restype = ctypes.c_ulong
    x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
    x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                       ctypes.c_ulong]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    connection = x11.XOpenDisplay(display.encode())
    if not connection:
        raise winekit.KitError(f"cannot open X display {display}")
    code = x11.XKeysymToKeycode(connection, x11.XStringToKeysym(b"space"))
    xtst.XTestFakeKeyEvent(connection, code, 1, 0)
    xtst.XTestFakeKeyEvent(connection, code, 0, 0)
    x11.XFlush(connection)
    x11.XCloseDisplay(connection)


def wait_for(what, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if what():
            return True
        time.sleep(0.2)
    return False


def main():
    exe, fixture, workdir = (os.path.abspath(a) for a in sys.argv[1:4])
    for tool in (winekit.WINE64, shutil.which("Xvfb"), shutil.which("tmux")):
        if not tool or not os.path.exists(tool):
            print("SKIPPED: needs wine64, Xvfb and tmux (apt-get install wine64 xvfb tmux)")
            return winekit.SKIPPED
    if not os.path.isfile(exe):
        print(f"SKIPPED: {exe} is not built (cmake --preset win64 && cmake --build --preset "
              "win64 --target vantrel-log; win32 for the shipped 32-bit exe)")
        return winekit.SKIPPED
    # The shipped 32-bit exe runs under 32-bit Wine, in the kit's namespaces.
    code = winekit.wine32.enter_if_32bit(exe)
    if code is not None:
        return code

    def body():
        problems = []
        runs = os.path.join(workdir, "runs")
        shutil.rmtree(runs, ignore_errors=True)
        os.makedirs(runs)
        run = os.path.join(runs, "run.txt")
        page = run + ".html"
        shutil.copyfile(fixture, run)
        opened = os.path.join(runs, "opened.txt")
        browser = os.path.join(workdir, "browser.sh")
        with open(browser, "w") as f:
            f.write(f'#!/bin/sh\necho "$@" >> "{opened}"\n')
        os.chmod(browser, 0o755)

        with winekit.Session(exe, os.path.join(workdir, "prefix"), workdir) as session:
            session.set_registry(r"HKCU\Software\Wine\WineBrowser", "Browsers", browser)
            # reg add takes /ve for the default value, not /v "".
            session.reg("add", r"HKCR\.html", "/ve", "/d", "htmlfile", "/f")

            problems += check_pane_status(session)

            # Dropped on: the exe alone in the pane.
            # wine64 would start a 32-bit exe as a child of its own, on the
            # same console: the 32-bit loader starts it alone.
            emulated = winekit.wine32.is_32bit(exe)
            loader = winekit.wine32.WINE32 if emulated else winekit.WINE64
            pane = Pane(session, [loader, exe, unix_to_windows_path(run)])
            try:
                if not wait_for(lambda: PROMPT in pane.screen(), 60):
                    problems.append("no prompt within 60 s; the pane shows:\n" + pane.screen())
                if not os.path.isfile(page):
                    problems.append(f"{page} was not written")
                elif b"<svg id=\"chart-curve\"" not in open(page, "rb").read():
                    problems.append(f"{page} holds no curve chart")
                if not wait_for(lambda: os.path.exists(opened), 20):
                    problems.append("the browser was not asked to open the page")
                else:
                    url = open(opened).read().strip()
                    if url != "file://" + page:
                        problems.append(f"the browser got {url!r}, not file://{page}")
                if "Verdict: 1:1." not in pane.screen():
                    problems.append("the verdict is not on the screen")
                # Still waiting two seconds later, until a key comes.
                time.sleep(2)
                if pane.ended() is not None:
                    problems.append("it ended without a key press")
                pane.tmux("send-keys", "-t", "0", "x")
                if not wait_for(lambda: pane.ended() is not None, 15):
                    problems.append("a key press did not end it; the pane shows:\n" + pane.screen()
                                    + "\nthe prefix's processes:\n" + session.prefix_processes())
                elif pane.ended() != 0:
                    problems.append(f"exit code {pane.ended()} after the key, not 0 (1:1)")
                if pane.nudges:
                    winekit.log("note: tmux lost the exe's exit signal; a SIGCHLD to tmux"
                                " brought its status")
            finally:
                pane.close()

            # In Wine's console window, the one a double click opens: the
            # screen cannot be read here, but the page, the browser, the wait
            # and the key can.
            for left in (page, opened):
                if os.path.exists(left):
                    os.remove(left)
            session.start(args=[unix_to_windows_path(run)], console=True)
            if not wait_for(lambda: os.path.exists(opened), 60):
                problems.append("in Wine's console window, the browser was not asked to open "
                                "the page")
            if not os.path.isfile(page):
                problems.append(f"in Wine's console window, {page} was not written")
            try:
                pid = session.program_pid()
                time.sleep(2)
            except winekit.KitError:
                pid = None  # already gone
            if pid is None or not winekit.alive(pid):
                problems.append("in Wine's console window, it ended without a key press")
            else:
                press_key(session.display)
                if not wait_for(lambda: not winekit.alive(pid), 30):
                    problems.append("in Wine's console window, a key press did not end it")

            # From a Command Prompt: cmd and the exe share the console.
            if os.path.exists(page):
                os.remove(page)
            pane = Pane(session, [winekit.WINE64, "cmd", "/c", unix_to_windows_path(exe),
                                  unix_to_windows_path(run)])
            try:
                # The exe's own process is what must end. Once, in a clean-clone
                # run on a busy machine, the exe had printed its verdict without
                # asking for a key and the pane was still there a minute later;
                # whether the exe or Wine's cmd stayed was not recorded, so now
                # the exe is watched, and a cmd that outlives it is only noted.
                def exe_gone():
                    return "Verdict:" in pane.screen() and not session.exe_pids()

                if not wait_for(lambda: pane.ended() is not None or exe_gone(), 60):
                    problems.append("under cmd it did not end by itself; the pane shows:\n"
                                    + pane.screen() + "\nthe prefix's processes:\n"
                                    + session.prefix_processes())
                elif pane.ended() is None and not wait_for(lambda: pane.ended() is not None, 10):
                    winekit.log("note: under cmd the exe ended, but Wine's cmd was still there"
                                " 10 s later:\n" + session.prefix_processes())
                screen = pane.screen()
                if "Verdict: 1:1." not in screen:
                    problems.append("under cmd the verdict is not on the screen:\n" + screen)
                if PROMPT in screen:
                    problems.append("under cmd it asked for a key")
                if os.path.exists(page):
                    problems.append("under cmd it wrote a page")
            finally:
                pane.close()
        return problems

    return winekit.protocol.run_main(body, 540, "drop_on_under_wine")


if __name__ == "__main__":
    sys.exit(main())
