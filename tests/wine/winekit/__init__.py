"""The Wine test kit: everything in this project that starts Wine goes
through it. See tests/wine/README.md.

    session    Xvfb, a prefix with a ready mark, the program started
               redirected, in tmux, in Wine's console window or with given
               standard handles, xinject, and everything ended with a wait
    runs       one start of the program: redirected (Run) or in a tmux pane
               (PaneRun), the waits for its heading and for its output
    mover      xinject's moves read back and checked, and Movement, which
               moves the pointer in the background
    prefix     Wine's environment, a prefix made once and marked ready, its
               lock, and the end of the wineserver
    console    a console exe run with no display (tests/wine/run-exe)
    processes  the one walk over /proc: a prefix's processes, this process's
               children and their end
    timeouts   the timeouts, and the exe's kind that picks them
    report     the heading, a line rendered from its numbers, a report read
               back, and the checks
    protocol   exit codes 0 passed, 1 failed, 2 could not be done, 77 skipped
    wine32     32-bit exes under 32-bit Wine and qemu-i386, in namespaces
"""

from . import protocol, report, session, wine32  # noqa: F401
from .console import run_console  # noqa: F401
from .mover import Injection, Movement  # noqa: F401
from .prefix import WINE64, end_wineserver, ensure_prefix, wine_environment  # noqa: F401
from .processes import alive  # noqa: F401
from .protocol import CANNOT, FAILED, PASSED, SKIPPED, Deadline, KitError, Skip, log  # noqa: F401
from .report import (FOOTER_TEXT, HEADING, POINTER_BEHIND_MOVES, Line, Report,  # noqa: F401
                     check_all, check_conserved, check_prefixes, check_rerendered, parse_line,
                     parse_report, render_line, sums)
from .runs import Run  # noqa: F401
from .session import Session  # noqa: F401
from .timeouts import Timeouts  # noqa: F401
