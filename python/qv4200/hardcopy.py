"""The instrument's hardcopy as a file on the PC: the block "MMEM:DATA?" answers read
by its count, and the picture written whole or not at all."""
from __future__ import annotations

import ctypes
import os
import tempfile
from typing import Any

from . import _header as h
from . import lib
from .errors import Error, check
from .exchanges import READ_SIZE

HARDCOPY_FILE = "SCRN.BMP"  # a hardcopy file's name has exactly 8 characters


def read_block(library: Any, vi: int, what: str, trailer: int) -> bytes:
    """Reads a reply that is a definite-length block ("#", n, n digits giving the
    length, the data) followed by `trailer` bytes, and returns the data. The count
    alone decides where the reply ends: on a serial line a read also ends at a
    carriage return inside the data, and each read asks for no more than is left,
    so that none waits for bytes that will not come."""
    buffer = ctypes.create_string_buffer(READ_SIZE)
    count = lib.ViUInt32()
    received = bytearray()

    def take(size: int) -> None:
        end = len(received) + size
        while len(received) < end:
            status = library.dvQV4200_readInstrData(vi, min(READ_SIZE, end - len(received)), buffer,
                                                    ctypes.byref(count))
            if status < 0:
                check(status, vi, what)
            if count.value == 0:
                raise Error(h.VI_ERROR_IO, f"{what}: the reply ended after {len(received)} bytes")
            received.extend(buffer.raw[: min(count.value, READ_SIZE)])

    take(2)
    digits = received[1] - ord("0")
    if received[0] != ord("#") or not 1 <= digits <= 9:
        raise Error(h.VI_ERROR_INSTR_INTERPRETING_RESPONSE, f"{what}: the reply {bytes(received)!r} is no block")
    take(digits)
    length_text = bytes(received[2:])
    if not length_text.isdigit():
        raise Error(h.VI_ERROR_INSTR_INTERPRETING_RESPONSE,
                    f"{what}: the block header {bytes(received)!r} gives no length")
    length = int(length_text)
    take(length + trailer)
    return bytes(received[2 + digits:2 + digits + length])


def save(picture: bytes, destination: str) -> None:
    """Writes `picture` to `destination`, whole or not at all: into a fresh directory
    beside the target, then in its place."""
    with tempfile.TemporaryDirectory(dir=os.path.dirname(destination), prefix=".qv4200-") as work:
        written = os.path.join(work, HARDCOPY_FILE)
        with open(written, "wb") as out:
            out.write(picture)
        os.replace(written, destination)
