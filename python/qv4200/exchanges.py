"""The raw exchanges of a Scope with its instrument: driver calls whose failures carry
the instrument's error texts, commands and queries of the package's own, and waveform
records read as the blocks they are."""
from __future__ import annotations

import ctypes
from typing import Any, Callable, Mapping, NoReturn

from . import _header as h
from . import lib
from .errors import Error, check, failure, instrument_text, status_code
from .records import Identity

READ_SIZE = h.DVQV4200_READ_BUFFER_SIZE  # the most dvQV4200_readInstrData reads in one call
BLOCK_TIMEOUT_MS = 10000  # a waveform record may take this long, as the driver allows it
RECORD_FIRST_CHUNK = 200  # holds the block header of either record layout
EVENT_ERRORS = 0x3C  # query, device, execution and command error bits of "*ESR?"


def is_query(command: str) -> bool:
    """Whether a command asks for a reply."""
    return "?" in command


class Exchanges:
    """What a Scope says to its instrument and how it reads the answers; the caller
    holds the Scope's lock."""

    _vi: int
    _resource: str
    _timeout_ms: int | None
    _library: Any
    _identity: Identity | None

    def _call(self, function: Callable[..., int], what: str, parameters: Mapping[int, str] | None,
              *args: Any) -> int:
        """Runs one driver call on the session and checks its status. When the
        instrument reported an error, the failure carries its error queue's texts."""
        if not self._vi:
            raise Error(h.VI_ERROR_INV_OBJECT, f"{what}: the session to {self._resource} is closed")
        status = function(self._vi, *args)
        if self._timeout_ms is not None:
            # The driver puts the timeout back to its own 4 s after transfers.
            lib.set_attribute(self._vi, h.VI_ATTR_TMO_VALUE, self._timeout_ms)
        if status == h.DVQV4200_ERROR_INSTRUMENT_SPECIFIC:
            error = failure(status, self._vi, what, parameters)
            try:
                found = self._take_errors()
            except Error:
                raise error from None
            if found:
                raise Error(status, f"{error.message}: the instrument reports {instrument_text(found)}", found)
            raise error
        return check(status, self._vi, what, parameters)

    def _take_errors(self) -> list[tuple[int, str]]:
        """The event status register read (which clears it), then the error queue."""
        self._ask("*ESR?", explain=False)
        return self._queue()

    def _queue(self) -> list[tuple[int, str]]:
        found = []
        for _ in range(100):  # the queue is finite; a broken link must not loop forever
            code = lib.ViInt32()
            text = ctypes.create_string_buffer(h.DVQV4200_ERROR_TEXT_SIZE)
            status = self._library.dvQV4200_errorQuery(self._vi, ctypes.byref(code), text)
            check(status, self._vi, "reading the error queue")
            if code.value == 0:
                break
            found.append((code.value, text.value.decode("latin-1").strip().strip('"')))
        return found

    def _send(self, command: str) -> None:
        data = command.rstrip("\r\n") + "\r"
        self._call(self._library.dvQV4200_writeInstrData, f"sending {command!r}", None, data.encode("latin-1"))

    def _check_instrument(self, what: str) -> None:
        reply = self._ask("*ESR?", explain=False)
        try:
            register = int(reply.strip())
        except ValueError:
            raise Error(h.VI_ERROR_INSTR_INTERPRETING_RESPONSE,
                        f"{what}: the status register reads {reply!r}") from None
        found = self._queue()
        if found or register & EVENT_ERRORS:
            texts = instrument_text(found) if found else f"an error (event status register {register})"
            raise Error(h.DVQV4200_ERROR_INSTRUMENT_SPECIFIC, f"{what}: the instrument reports {texts} "
                        f"({status_code(h.DVQV4200_ERROR_INSTRUMENT_SPECIFIC)})", found)

    def _ask(self, command: str, explain: bool = True) -> str:
        """A query of the package's own, which the instrument knows: sent and its reply
        read; `explain`: a missing reply is explained from the error queue."""
        self._send(command)
        return self._read_reply(f"reading the reply to {command!r}", explain)

    def _read_reply(self, what: str, explain: bool = True) -> str:
        """One reply, without its line end. A reply that is a definite-length block is
        read by its length: on a serial line a carriage return among its bytes ends a
        read before the block does."""
        reply = self._read_bytes(what, None, explain)
        if reply[:1] == b"#" and reply[1:2].isdigit() and reply[1:2] != b"0":
            digits = reply[1] - ord("0")
            length = reply[2:2 + digits]
            if len(length) == digits and length.isdigit() and len(reply) < 2 + digits + int(length):
                reply += self._rest_of_block(what, 2 + digits + int(length) - len(reply))
        return reply.decode("latin-1").rstrip("\r\n")

    def _serial(self) -> bool:
        status, kind = lib.get_attribute(self._vi, lib.VI_ATTR_INTF_TYPE)
        return status >= 0 and kind == lib.VI_INTF_ASRL

    def _rest_of_block(self, what: str, size: int) -> bytes:
        """The `size` bytes that remain of a block whose read stopped early, and what
        follows it up to the line's end (serial lines only: elsewhere a reply ends with
        its END indicator, never inside a block)."""
        if not self._serial():
            return b""
        lib.set_attribute(self._vi, lib.VI_ATTR_ASRL_END_IN, lib.VI_ASRL_END_NONE)
        try:
            rest = self._read_bytes(what, size, explain=False)
        finally:
            lib.set_attribute(self._vi, lib.VI_ATTR_ASRL_END_IN, lib.VI_ASRL_END_TERMCHAR)
        return rest + self._read_bytes(what, None)

    def _fail_read(self, status: int, what: str, explain: bool = True) -> NoReturn:
        """Raises the failure of a read; after a timeout with the instrument's reason,
        when its error queue gives one."""
        error = failure(status, self._vi, what)
        if explain and status == h.VI_ERROR_TMO:
            found = self._take_errors()
            if found:
                raise Error(status, f"{error.message}; the instrument reports {instrument_text(found)}", found)
        raise error

    def _read_record(self, channel: int) -> bytes:
        """Reads the reply to "TRAC? INT<n>" up to the end of its block, and takes the
        bytes after the block off the link. "*IDN?" goes out behind the query: when its
        answer comes first, the instrument has no record to send, and the failure says
        why (its error queue) at once instead of after the block timeout."""
        what = f"reading the record of channel {channel}"
        identity = (self._identity.text + "\r").encode("latin-1") if self._identity else None
        status, timeout = lib.get_attribute(self._vi, h.VI_ATTR_TMO_VALUE)
        raised = status >= 0 and timeout < BLOCK_TIMEOUT_MS
        if raised:
            lib.set_attribute(self._vi, h.VI_ATTR_TMO_VALUE, BLOCK_TIMEOUT_MS)
        try:
            self._send(f"TRAC? INT{channel}")
            if identity is not None:
                self._send("*IDN?")
            if not self._serial():
                # The reply ends with the link's END indicator.
                reply = self._read_bytes(what, None)
                if identity is not None and reply.rstrip(b"\r\n") == identity.rstrip(b"\r"):
                    self._no_record(what)
                record = reply[:self._block_end(reply, what)]
            else:
                record = self._read_serial_record(what, identity)
            if identity is not None:
                marker = self._read_reply(what)
                if marker.strip() != self._identity.text:  # type: ignore[union-attr]
                    raise Error(h.VI_ERROR_INSTR_INTERPRETING_RESPONSE,
                                f"{what}: the record was followed by {marker!r}, not by the identity")
            return record
        finally:
            if raised:
                lib.set_attribute(self._vi, h.VI_ATTR_TMO_VALUE, timeout)

    def _read_serial_record(self, what: str, identity: bytes | None) -> bytes:
        # On a serial line a carriage return inside the samples must not end a read:
        # the count decides, and the line's own end is read after the block.
        lib.set_attribute(self._vi, lib.VI_ATTR_ASRL_END_IN, lib.VI_ASRL_END_NONE)
        try:
            head = b""
            if identity is not None:
                # As much as the identity's answer holds; a record is far longer.
                head = self._read_bytes(what, len(identity), explain=False)
            if head != identity:
                # No error queue is asked in here: its reply would not end at its line end.
                head += self._read_bytes(what, RECORD_FIRST_CHUNK - len(head), explain=False)
                block_end = self._block_end(head, what)
                rest = self._read_bytes(what, block_end - len(head), explain=False) if block_end > len(head) else b""
                record = head + rest
        finally:
            lib.set_attribute(self._vi, lib.VI_ATTR_ASRL_END_IN, lib.VI_ASRL_END_TERMCHAR)
        if head == identity:
            self._no_record(what)
        self._read_bytes(what, None)  # the trailer, up to the line's end
        return record[:block_end]

    def _no_record(self, what: str) -> NoReturn:
        found = self._take_errors()
        reason = f"the instrument reports {instrument_text(found)}" if found else "the instrument sent none"
        raise Error(h.DVQV4200_ERROR_INSTRUMENT_SPECIFIC,
                    f"{what}: no record; {reason} ({status_code(h.DVQV4200_ERROR_INSTRUMENT_SPECIFIC)})", found)

    @staticmethod
    def _block_end(data: bytes, what: str) -> int:
        """Where the first definite-length block in `data` ends."""
        at = data.find(b"#", 0, RECORD_FIRST_CHUNK)
        digits = data[at + 1] - ord("0") if 0 <= at < len(data) - 1 else -1
        length_text = data[at + 2:at + 2 + digits] if digits > 0 else b""
        if at < 0 or not 1 <= digits <= 9 or len(length_text) != digits or not length_text.isdigit():
            raise Error(h.VI_ERROR_INSTR_INTERPRETING_RESPONSE, f"{what}: the reply holds no block header")
        return at + 2 + digits + int(length_text)

    def _read_bytes(self, what: str, size: int | None, explain: bool = True) -> bytes:
        """`size` bytes, or with None up to the reply's end; `explain` as _read_reply's."""
        buffer = ctypes.create_string_buffer(READ_SIZE)
        count = lib.ViUInt32()
        received = bytearray()
        while size is None or len(received) < size:
            ask = READ_SIZE if size is None else min(READ_SIZE, size - len(received))
            status = self._library.dvQV4200_readInstrData(self._vi, ask, buffer, ctypes.byref(count))
            if status < 0:
                self._fail_read(status, what, explain)
            received.extend(buffer.raw[: min(count.value, READ_SIZE)])
            if size is None and status != h.VI_SUCCESS_MAX_CNT:
                break
            if size is not None and count.value == 0:
                raise Error(h.VI_ERROR_IO, f"{what}: the reply ended after {len(received)} bytes")
        return bytes(received)
