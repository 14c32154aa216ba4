"""A Wine prefix's life: the environment Wine runs with, the prefix made once
and marked ready, its lock, and the end of everything running in it."""

import fcntl
import os
import shutil
import subprocess
import time

from . import wine32
from .processes import become_subreaper, end_orphans
from .protocol import KitError
from .timeouts import Timeouts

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

