"""Files between the PC and the instrument's memory (scope.files), and PC paths as the
driver takes them.

The driver takes PC paths whose last component (the instrument's file name in a
transfer) has at most 12 characters; a download writes the file under the instrument's
name, so a file fetched under another name goes through a fresh directory beside the
target.
"""
from __future__ import annotations

import os
import tempfile

from . import _arguments as a
from . import _header as h
from ._arguments import P2, P4
from ._locking import Part, locked
from .errors import Error, refuse
from .records import FileEntry


def split(path: str | os.PathLike[str]) -> tuple[str, str]:
    """(directory, name) of a PC path; the directory is "" for a bare name."""
    text = os.fspath(path)
    directory, name = os.path.split(text)
    if not name:
        raise ValueError(f"{text!r} names a directory, not a file")
    return directory, name


def target(path: str | os.PathLike[str], overwrite: bool, what: str) -> str:
    """The absolute path a file fetched from the instrument goes to: one that exists
    is replaced only with `overwrite`."""
    absolute = os.path.abspath(os.fspath(path))
    if os.path.exists(absolute) and not overwrite:
        raise Error(h.DVQV4200_ERROR_FILENAME_USED, f"{what}: {absolute} exists (overwrite=True replaces it)")
    return absolute


class Files(Part):
    """The instrument's mass memory (scope.files)."""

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

    @locked
    def get(self, name: str, path: str | os.PathLike[str] | None = None, overwrite: bool = False) -> None:
        """Copies the instrument's file `name` to `path` on the PC (default: `name` in
        the working directory). Trace and setup files keep their block header."""
        scope = self.scope
        what = f"fetching {name}"
        destination = target(path if path is not None else name, overwrite, what)
        # The driver writes the file under the instrument's name: into a fresh
        # directory beside the target, then renamed into place.
        with tempfile.TemporaryDirectory(dir=os.path.dirname(destination), prefix=".qv4200-") as work:
            fetched = os.path.join(work, name)
            scope._call(scope._library.dvQV4200_fileTransfer, what, {P2: "the name"},
                        a.name(fetched, P2, what), h.DVQV4200_TRANSFER_DOWNLOAD, h.VI_TRUE)
            os.replace(fetched, destination)

    @locked
    def put(self, path: str | os.PathLike[str], overwrite: bool = False) -> None:
        """Copies the PC file at `path` into the instrument's memory, under its name."""
        scope = self.scope
        split(path)  # a file, not a directory
        what = f"sending {os.fspath(path)}"
        scope._call(scope._library.dvQV4200_fileTransfer, what, {P2: "the name"}, a.name(path, P2, what),
                    h.DVQV4200_TRANSFER_UPLOAD, a.boolean(overwrite, P4, what, "overwrite"))

    @locked
    def delete(self, name: str) -> None:
        """Deletes a file in the instrument's memory."""
        scope = self.scope
        if '"' in name or any(ord(c) < 0x20 for c in name):
            raise refuse(P2, f"deleting {name!r}", "a name holds no quote or control character")
        scope.write(f'MMEM:DEL "{name}"', check=False)
        scope.check_status(f"deleting {name}")
