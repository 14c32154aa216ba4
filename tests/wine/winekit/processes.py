"""Linux processes as /proc shows them: the one walk over /proc, the
processes of a prefix, this process's children, and their end.

A process belongs to a prefix when its environment holds that WINEPREFIX:
Wine's own daemons and tmux's server carry it too, and under the emulator a
Windows process is qemu-i386's, so its command line alone does not say."""

import ctypes
import os
import signal
import subprocess


def become_subreaper():
    # Wine and tmux leave daemons behind (wineserver, winedevice.exe, the
    # tmux server). As a subreaper this process inherits them when their
    # parents exit, so close() can find, end and reap every one of them.
    try:
        libc = ctypes.CDLL(None, use_errno=True)
        libc.prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER
    except (OSError, AttributeError):
        pass


def _read(pid, name):
    """/proc/<pid>/<name>, or None: a process can end, or be another user's,
    between the listing and the read."""
    try:
        with open(f"/proc/{pid}/{name}", "rb") as f:
            return f.read()
    except OSError:
        return None


def walk(*names):
    """(pid, the bytes of each named file of /proc/<pid>) of every process
    whose files can all be read."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        contents = []
        for name in names:
            data = _read(entry, name)
            if data is None:
                break
            contents.append(data)
        else:
            yield (int(entry), *contents)


def _stat_fields(stat):
    # The command name in parentheses may hold spaces and parentheses of
    # its own: the fields start after the last ")". [0] state, [1] parent.
    return stat[stat.rfind(b")") + 2:].split()


def _in_prefix(environment, prefix):
    return b"WINEPREFIX=" + prefix.encode() in environment.split(b"\0")


def in_prefix(prefix):
    """(pid, argv) of every process that runs in the prefix (an absolute path)."""
    return [(pid, [a.decode(errors="replace") for a in cmdline.split(b"\0") if a])
            for pid, cmdline, environment in walk("cmdline", "environ")
            if _in_prefix(environment, prefix)]


def is_qemu(pid):
    try:
        return os.path.basename(os.readlink(f"/proc/{pid}/exe")).startswith("qemu-")
    except OSError:
        return False


def alive(pid):
    """True while the process exists and is not a zombie."""
    stat = _read(pid, "stat")
    return stat is not None and _stat_fields(stat)[0] not in (b"Z", b"X", b"x")


def children():
    """(pid, state) of this process's children, zombies included."""
    me = os.getpid()
    found = []
    for pid, stat in walk("stat"):
        fields = _stat_fields(stat)
        if int(fields[1]) == me:
            found.append((pid, fields[0].decode()))
    return found


def end_orphans(prefix, keep):
    """Ends and reaps inherited processes that belong to this prefix."""
    for pid, state in children():
        if pid in keep:
            continue
        if state != "Z":
            environment = _read(pid, "environ")
            if environment is None or not _in_prefix(environment, prefix):
                continue
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        try:
            os.waitpid(pid, 0)
        except ChildProcessError:
            pass


def end_process(process, timeout):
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
