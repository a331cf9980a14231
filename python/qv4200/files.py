"""Files between the PC and the instrument's memory (scope.files), and PC paths as the
driver takes them.

The driver names PC files by a path whose name part (after the last backslash) has at
most 12 characters, and a download writes the instrument's file under its own name,
relative to the working directory. So the package hands the driver bare names from
the file's own directory: it changes the process's working directory for the call,
under one lock, so that two such calls never overlap.
"""
from __future__ import annotations

import contextlib
import os
import tempfile
import threading
from typing import TYPE_CHECKING, Iterator

from . import _arguments as a
from . import _header as h
from ._arguments import P2, P4
from .errors import Error, refuse
from .records import FileEntry

if TYPE_CHECKING:
    from .scope import Scope

_lock = threading.RLock()


@contextlib.contextmanager
def in_directory(directory: str | os.PathLike[str]) -> Iterator[None]:
    """Runs the block with `directory` as the working directory, then returns."""
    with _lock:
        target = os.fspath(directory)
        if not target or os.path.samefile(target, os.curdir):
            yield
            return
        home = os.getcwd()
        os.chdir(target)
        try:
            yield
        finally:
            os.chdir(home)


def split(path: str | os.PathLike[str]) -> tuple[str, str]:
    """(directory, name) of a PC path; the directory is "" for a bare name."""
    text = os.fspath(path)
    directory, name = os.path.split(text)
    if not name:
        raise ValueError(f"{text!r} names a directory, not a file")
    return directory, name


class Files:
    """The instrument's mass memory (scope.files)."""

    def __init__(self, scope: "Scope") -> None:
        self.scope = scope

    def list(self) -> list[FileEntry]:
        """The files in the instrument's memory ("MMEM:CAT?")."""
        reply = self.scope.query("MMEM:CAT?")
        entries = []
        for item in reply.split('"')[1::2]:  # used,free,"NAME,TYPE,SIZE",...
            name, _, rest = item.rpartition(",")
            name, _, kind = name.rpartition(",")
            try:
                entries.append(FileEntry(name, kind, int(rest)))
            except ValueError:
                raise Error(h.VI_ERROR_INSTR_INTERPRETING_RESPONSE,
                            f"reading the catalog: cannot read the entry {item!r}") from None
        return entries

    def get(self, name: str, path: str | os.PathLike[str] | None = None, overwrite: bool = False) -> None:
        """Copies the instrument's file `name` to `path` on the PC (default: `name` in
        the working directory). Trace and setup files keep their block header."""
        scope = self.scope
        with scope._lock:
            what = f"fetching {name}"
            target = os.path.abspath(os.fspath(path) if path is not None else name)
            if os.path.exists(target) and not overwrite:
                raise Error(h.DVQV4200_ERROR_FILENAME_USED, f"{what}: {target} exists (overwrite=True replaces it)")
            directory = os.path.dirname(target)
            # The driver writes the file under the instrument's name in the working
            # directory: let it write into a fresh directory beside the target.
            with tempfile.TemporaryDirectory(dir=directory, prefix=".qv4200-") as work:
                with in_directory(work):
                    scope._call(scope._library.dvQV4200_fileTransfer, what, {P2: "the name"},
                                a.name(name, P2, what), h.DVQV4200_TRANSFER_DOWNLOAD, h.VI_TRUE, changes=False)
                os.replace(os.path.join(work, name), target)

    def put(self, path: str | os.PathLike[str], overwrite: bool = False) -> None:
        """Copies the PC file at `path` into the instrument's memory, under its name."""
        scope = self.scope
        with scope._lock:
            directory, base = split(path)
            what = f"sending {os.fspath(path)}"
            with in_directory(directory):
                scope._call(scope._library.dvQV4200_fileTransfer, what, {P2: "the name"}, a.name(base, P2, what),
                            h.DVQV4200_TRANSFER_UPLOAD, a.boolean(overwrite, P4, what, "overwrite"), changes=False)

    def delete(self, name: str) -> None:
        """Deletes a file in the instrument's memory."""
        scope = self.scope
        with scope._lock:
            if '"' in name or any(ord(c) < 0x20 for c in name):
                raise refuse(P2, f"deleting {name!r}", "a name holds no quote or control character")
            scope.write(f'MMEM:DEL "{name}"')
            scope.check_status(f"deleting {name}")
