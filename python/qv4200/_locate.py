"""Where the driver library and the simulator are found."""
from __future__ import annotations

import os
import pathlib
import shutil

LIBRARY_VARIABLE = "QV4200_LIBRARY"
SIMULATOR_VARIABLE = "QV4200_SIM"
LIBRARY_NAME = "libdvQV4200.so.1"
SIMULATOR_NAME = "qv4200-sim"

_PACKAGE = pathlib.Path(__file__).resolve().parent


def _installed() -> tuple[pathlib.Path | None, pathlib.Path | None]:
    """The library and the program directory of the prefix the package was installed
    into by `cmake --install`, which writes qv4200/_installed.py beside this file."""
    try:
        from . import _installed  # type: ignore[attr-defined]
    except ImportError:
        return None, None
    library = (_PACKAGE / _installed.LIBRARY).resolve()
    bindir = (_PACKAGE / _installed.BINDIR).resolve()
    return library, bindir


class LibraryNotFound(OSError):
    """The driver library is not where the package looks for it."""


class SimulatorNotFound(OSError):
    """The simulator program qv4200-sim is not where the package looks for it."""


def library_candidates() -> list[tuple[str, str]]:
    """(where, what to load) in the order the package tries them."""
    candidates = []
    if os.environ.get(LIBRARY_VARIABLE):
        candidates.append((f"${LIBRARY_VARIABLE}", os.environ[LIBRARY_VARIABLE]))
    installed, _ = _installed()
    if installed is not None:
        candidates.append(("the installed prefix", str(installed)))
    candidates.append(("the system's linker path", LIBRARY_NAME))
    return candidates


def library_error(tried: list[tuple[str, str, str]]) -> LibraryNotFound:
    lines = [f"cannot load the QV4200 driver library {LIBRARY_NAME}; looked in:"]
    if not os.environ.get(LIBRARY_VARIABLE):
        lines.append(f"  ${LIBRARY_VARIABLE}: not set (the path of libdvQV4200.so)")
    if _installed()[0] is None:
        lines.append("  the installed prefix: the package was not installed with the library")
    lines += [f"  {where}: {what}: {why}" for where, what, why in tried]
    return LibraryNotFound("\n".join(lines))


def simulator_program() -> str:
    """The qv4200-sim to start: $QV4200_SIM, then the installed prefix, then PATH."""
    variable = os.environ.get(SIMULATOR_VARIABLE)
    if variable:
        if not os.access(variable, os.X_OK):
            raise SimulatorNotFound(f"${SIMULATOR_VARIABLE} names {variable}, which is not an executable program")
        return variable
    _, bindir = _installed()
    if bindir is not None and os.access(bindir / SIMULATOR_NAME, os.X_OK):
        return str(bindir / SIMULATOR_NAME)
    found = shutil.which(SIMULATOR_NAME)
    if found:
        return found
    raise SimulatorNotFound(
        f"cannot find the simulator {SIMULATOR_NAME}: ${SIMULATOR_VARIABLE} is not set, "
        "it is not installed beside the package, and it is not on PATH"
    )
