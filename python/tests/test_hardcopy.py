"""The hardcopy's block reader on a scripted link: the count alone ends the block, a
carriage return inside it does not, and no read asks for more than is left."""
from __future__ import annotations

import ctypes

import pytest

import qv4200
from qv4200 import _header as h
from qv4200 import hardcopy


class Link:
    """dvQV4200_readInstrData over a reply that arrives in `pieces`; a read also ends
    after a carriage return, as a serial line's does."""

    def __init__(self, *pieces: bytes):
        self.pending = b"".join(pieces)
        self.reads: list[tuple[int, int]] = []  # (asked for, given)

    def dvQV4200_readInstrData(self, vi, size, buffer, count):
        part = self.pending[:size]
        if b"\r" in part:
            part = part[:part.index(b"\r") + 1]
        self.reads.append((size, len(part)))
        self.pending = self.pending[len(part):]
        ctypes.memmove(buffer, part, len(part))
        count._obj.value = len(part)
        return h.VI_SUCCESS_TERM_CHAR if part.endswith(b"\r") else h.VI_SUCCESS


picture = b"BM" + bytes(range(256)) * 40 + b"\r\r\n\r"
CASES = [
    ("a short block", b"#15hello\r\n", b"hello"),
    ("carriage returns inside", b"#%d%d" % (len(str(len(picture))), len(picture)) + picture + b"\r\n", picture),
    ("nine digits of length", b"#9000000003a\rb\r\n", b"a\rb"),
]


@pytest.mark.parametrize("name,reply,data", CASES, ids=[c[0] for c in CASES])
def test_the_block_is_read_by_its_count(name, reply, data):
    link = Link(reply)
    assert hardcopy.read_block(link, 1, "fetching", trailer=2) == data
    assert link.pending == b""  # the trailer taken, nothing beyond it asked for
    left = len(reply)
    for asked, given in link.reads:
        assert 0 < asked <= min(left, h.DVQV4200_READ_BUFFER_SIZE), link.reads
        left -= given


@pytest.mark.parametrize("reply,status", [
    (b'0,"No error"\r\n', h.VI_ERROR_INSTR_INTERPRETING_RESPONSE),
    (b"#0\r\n", h.VI_ERROR_INSTR_INTERPRETING_RESPONSE),
    (b"#3x12abc\r\n", h.VI_ERROR_INSTR_INTERPRETING_RESPONSE),
    (b"#210short", h.VI_ERROR_IO),
])
def test_a_reply_that_is_no_whole_block_fails(reply, status):
    with pytest.raises(qv4200.Error) as failed:
        hardcopy.read_block(Link(reply), 1, "fetching", trailer=2)
    assert failed.value.status == status
    assert failed.value.message.startswith("fetching: ")
