"""A console exe run under Wine with no display, its standard streams
redirected, as tests/wine/run-exe runs it."""

import dataclasses
import os
import subprocess
import tempfile
import time

from .prefix import WINE64, PrefixLock, end_wineserver, ensure_prefix, wine_environment
from .processes import become_subreaper, end_orphans, end_process
from .protocol import KitError
from .timeouts import for_exe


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
