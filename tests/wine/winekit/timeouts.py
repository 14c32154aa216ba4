"""How long each step of a Wine run may take, and the check of the exe's kind
that picks the timeouts: a 32-bit exe runs under the emulator, much slower."""

import dataclasses

from . import wine32
from .protocol import KitError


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
    def emulated(cls):
        """For 32-bit Wine under qemu-i386 10. Measured here: a new prefix's
        32-bit half in 24 s (alone) to 51 s (other builds running), against
        16 s for a 64-bit one; a start to the heading in 2 to 5 s, as
        natively. The margins, and the quiet spell of twice the native one,
        are for a loaded two-core machine, where the emulator's share of the
        CPU can shrink to a fraction; no run here came near them."""
        return cls(boot=600.0, start=120.0, command=120.0, inject=300.0, settle=180.0,
                   quiet=2.0, stop=60.0, start_attempts=2)


def for_exe(exe, timeouts=None, enter_when="first"):
    """-> (emulated, timeouts): whether exe is a 32-bit one, and `timeouts`,
    or when None Timeouts.emulated() for a 32-bit exe and Timeouts() for a
    64-bit one. A 32-bit exe runs only inside wine32.enter()'s namespaces;
    outside them this raises KitError, which tells the caller to call
    wine32.enter() `enter_when`. A file that is no exe raises KitError too."""
    try:
        emulated = wine32.is_32bit(exe)
    except ValueError as e:  # a wrong path given for the program
        raise KitError(str(e)) from e
    if emulated and not wine32.inside():
        raise KitError(f"{exe} is a 32-bit exe: call wine32.enter() {enter_when}")
    if timeouts is None:
        timeouts = Timeouts.emulated() if emulated else Timeouts()
    return emulated, timeouts
