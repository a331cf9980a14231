"""PC paths as the driver takes them.

The driver names PC files by a path whose name part (after the last backslash) has at
most 12 characters, and a download writes the instrument's file under its own name,
relative to the working directory. So the package hands the driver bare names from
the file's own directory: it changes the process's working directory for the call,
under one lock, so that two such calls never overlap.
"""
from __future__ import annotations

import contextlib
import os
import threading
from typing import Iterator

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
