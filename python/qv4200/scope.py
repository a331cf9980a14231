"""The instrument from Python: qv4200.open() and the Scope it returns."""
from __future__ import annotations

import builtins
import contextlib
import ctypes
import datetime
import math
import os
import tempfile
import threading
from types import TracebackType
from typing import Any, Callable, Mapping, Sequence

import numpy as np

from . import _arguments as a
from . import _header as h
from . import lib
from . import tables
from ._arguments import P2, P3, P4, P5, P6, P7
from .channel import Channel
from .errors import Error, check, failure, refuse, status_code
from .files import Files, split, target
from .meter import Meter
from .quantities import Quantity
from .records import Cursors, Identity, SelfTest
from .settings import freeze, read_settings
from .trigger import Trigger
from .waveform import Waveform

READ_SIZE = h.DVQV4200_READ_BUFFER_SIZE  # the most dvQV4200_readInstrData reads in one call
HARDCOPY_FILE = "SCRN.BMP"  # a hardcopy file's name has exactly 8 characters


class Scope:
    """A session with one instrument, opened by qv4200.open().

    Channels are numbered 1 to 4 throughout. Quantities are numbers in base units or
    texts with their unit ("200 us", "4 V"). A failure raises qv4200.Error; an
    argument that is refused raises qv4200.ParameterError (also a ValueError) before
    anything is sent.

    Calls through one Scope are serialised, so a Scope may be shared between threads;
    Scopes on different instruments work in parallel.

    The Scope keeps the instrument's settings from its last snapshot (settings())
    until a call through it may have changed them; read_waveform takes the time origin
    and the metadata from that snapshot, so that reading one trace after another costs
    one driver call each. A trace whose timebase is not the snapshot's makes it ask
    again; other settings changed behind its back (the front panel, another program)
    are seen after the next change made through it, or with settings().
    """

    def __init__(self, vi: int, resource: str, timeout_ms: int | None) -> None:
        self._vi = vi
        self._resource = resource
        self._timeout_ms = timeout_ms
        self._lock = threading.RLock()
        self._library = lib.load()
        self._snapshot: Mapping[str, Any] | None = None
        self._identity: Identity | None = None
        self._wave = np.empty(h.DVQV4200_MAX_TRACE_POINTS, dtype=np.float64)
        self._wave_pointer = self._wave.ctypes.data_as(ctypes.POINTER(ctypes.c_double))
        self._points = lib.ViInt32()
        self._points_pointer = ctypes.pointer(self._points)
        self._interval = lib.ViReal64()
        self._interval_pointer = ctypes.pointer(self._interval)
        self.files = Files(self)
        self.meter = Meter(self)
        self.trigger = Trigger(self)

    # ---- session ---------------------------------------------------------------------

    @property
    def vi(self) -> int:
        """The driver's session handle, for calls through qv4200.lib."""
        return self._vi

    @property
    def resource(self) -> str:
        """The VISA resource the session is open on."""
        return self._resource

    def close(self) -> None:
        """Closes the session; nothing is sent to the instrument. Closing twice is
        harmless."""
        with self._lock:
            if self._vi:
                vi, self._vi = self._vi, 0
                check(self._library.dvQV4200_close(vi), vi, f"closing {self._resource}")

    def __enter__(self) -> "Scope":
        return self

    def __exit__(
        self, kind: type[BaseException] | None, error: BaseException | None, trace: TracebackType | None
    ) -> None:
        self.close()

    def __repr__(self) -> str:
        return f"<qv4200.Scope {self._resource}{'' if self._vi else ' (closed)'}>"

    def _call(self, function: Callable[..., int], what: str, parameters: Mapping[int, str] | None,
              *args: Any, changes: bool = True) -> int:
        """Runs one driver call on the session and checks its status. `changes`: the
        call may change the instrument's settings, so the snapshot is dropped."""
        if not self._vi:
            raise Error(h.VI_ERROR_INV_OBJECT, f"{what}: the session to {self._resource} is closed")
        if changes:
            self._snapshot = None
        status = function(self._vi, *args)
        if self._timeout_ms is not None:
            # The driver puts the timeout back to its own 4 s after transfers.
            lib.set_attribute(self._vi, h.VI_ATTR_TMO_VALUE, self._timeout_ms)
        return check(status, self._vi, what, parameters)

    def reset(self) -> None:
        """Resets the instrument ("*RST") and puts it back into the driver's data format."""
        with self._lock:
            self._call(self._library.dvQV4200_reset, "resetting the instrument", None)

    def self_test(self) -> SelfTest:
        """Runs the instrument's self-test (up to 80 s); a failed test is no error."""
        with self._lock:
            result = lib.ViInt16()
            message = ctypes.create_string_buffer(h.DVQV4200_SELF_TEST_MESSAGE_SIZE)
            self._call(self._library.dvQV4200_selfTest, "running the self-test", None,
                       ctypes.byref(result), message, changes=False)
            return SelfTest(result.value == 0, result.value, message.value.decode("latin-1"))

    def identify(self) -> Identity:
        """The instrument's identification ("*IDN?") and the driver's revision."""
        with self._lock:
            driver = ctypes.create_string_buffer(h.DVQV4200_DRIVER_REVISION_SIZE)
            text = ctypes.create_string_buffer(h.DVQV4200_INSTRUMENT_REVISION_SIZE)
            self._call(self._library.dvQV4200_revisionQuery, "asking the instrument's identity", None,
                       driver, text, changes=False)
            reply = text.value.decode("latin-1").strip()
            fields = [f.strip() for f in reply.split(",")] + ["", "", "", ""]
            self._identity = Identity(fields[0], fields[1], fields[2], fields[3], reply,
                                      driver.value.decode("latin-1"))
            return self._identity

    def errors(self) -> list[tuple[int, str]]:
        """Empties the instrument's error queue ("SYST:ERR?"): (code, text) pairs, oldest
        first; an empty list when there is no error."""
        with self._lock:
            found = []
            for _ in range(100):  # the queue is finite; a broken link must not loop forever
                code = lib.ViInt32()
                text = ctypes.create_string_buffer(h.DVQV4200_ERROR_TEXT_SIZE)
                self._call(self._library.dvQV4200_errorQuery, "reading the error queue", None,
                           ctypes.byref(code), text, changes=False)
                if code.value == 0:
                    break
                found.append((code.value, text.value.decode("latin-1").strip().strip('"')))
            return found

    def write(self, command: str) -> None:
        """Sends a command as it is, ended by a carriage return (in place of a line end it
        has). No status check: an error it causes shows in errors(), or fails the next
        call."""
        with self._lock:
            data = command.rstrip("\r\n") + "\r"
            self._call(self._library.dvQV4200_writeInstrData, f"sending {command!r}", None,
                       data.encode("latin-1"))

    def read(self) -> str:
        """Reads one reply (to a query sent with write), without its line end."""
        with self._lock:
            return self._read_reply("reading a reply")

    def query(self, command: str) -> str:
        """Sends a query and returns its reply, without its line end."""
        with self._lock:
            self.write(command)
            return self._read_reply(f"reading the reply to {command!r}")

    def _read_reply(self, what: str) -> str:
        reply = b""
        buffer = ctypes.create_string_buffer(READ_SIZE)
        count = lib.ViUInt32()
        while True:
            status = self._library.dvQV4200_readInstrData(self._vi, READ_SIZE, buffer, ctypes.byref(count))
            if status < 0:
                check(status, self._vi, what)
            reply += buffer.raw[: min(count.value, READ_SIZE)]
            if status != h.VI_SUCCESS_MAX_CNT:  # a reply longer than one read goes on
                break
        return reply.decode("latin-1").rstrip("\r\n")

    def check_status(self, what: str) -> None:
        """The driver's status check for raw commands: reads the Standard Event Status
        Register and raises DVQV4200_ERROR_INSTRUMENT_SPECIFIC, with the instrument's
        error texts, when it reports a command or an execution error."""
        with self._lock:
            reply = self.query("*ESR?")
            try:
                register = int(reply.strip())
            except ValueError:
                raise Error(h.VI_ERROR_INSTR_INTERPRETING_RESPONSE,
                            f"{what}: the status register reads {reply!r}") from None
            if register & 0x30:
                texts = "; ".join(f"{code},{text}" for code, text in self.errors())
                raise Error(h.DVQV4200_ERROR_INSTRUMENT_SPECIFIC,
                            f"{what}: the instrument reports {texts or 'an error'} "
                            f"({status_code(h.DVQV4200_ERROR_INSTRUMENT_SPECIFIC)})")

    def settings(self) -> dict[str, Any]:
        """A snapshot of the instrument's settings, asked of the instrument now: the
        timebase and horizontal offset, each channel's display, coupling, range,
        offset, probe and bandwidth, and the edge trigger, in base units."""
        with self._lock:
            snapshot = read_settings(self.query)
            self._snapshot = freeze(snapshot)
            return snapshot

    def _known_settings(self) -> Mapping[str, Any]:
        if self._snapshot is None:
            self._snapshot = freeze(read_settings(self.query))
        return self._snapshot

    # ---- channels, timebase, trigger, acquisition --------------------------------------

    def channel(self, number: int) -> "Channel":
        """Input `number` (1 to 4)."""
        return Channel(self, a.number(number, P2, "choosing a channel", "channel", 1, 4))

    def horizontal(self, scale: Quantity = "200 us", offset: Quantity = "0 s") -> None:
        """Sets the timebase, `scale` per division (one of the instrument's rows), and
        the horizontal offset, the time of the first sample after the trigger (-10 to
        +25 divisions)."""
        with self._lock:
            what = "setting the timebase"
            timebase = a.row("timebase", scale, P2, what, "scale")
            in_unit = a.quantity("time", offset, P3, what, "offset", tables.offset_exponent(timebase))
            self._call(self._library.dvQV4200_horizontalSetup, what, {P2: "scale", P3: "offset"},
                       timebase.code, in_unit)

    def display(self, xy: bool = False, x: int = 1, y: int = 2) -> None:
        """Chooses the normal display, or the XY display with input `x` on the X axis
        and input `y` on the Y axis."""
        with self._lock:
            what = "choosing the display"
            fmt = h.DVQV4200_DISPLAY_XY if a.boolean(xy, P2, what, "xy") else h.DVQV4200_DISPLAY_NORMAL
            self._call(self._library.dvQV4200_horizontalDisplay, what, None, fmt,
                       a.number(x, P3, what, "x", 1, 4), a.number(y, P4, what, "y", 1, 4))

    def averaging(self, count: int = 0, type: str = "normal", display_mode: str = "normal") -> None:
        """Averages `count` acquisitions (0 switches averaging off; 2, 4, 16 or 64), of
        the averaging `type` ("normal" or "envelope"), and sets the trace display mode
        ("normal" or "envelope")."""
        with self._lock:
            what = "setting the averaging"
            code = a.choice(tables.AVERAGE_COUNTS, count, P3, what, "count")  # 0 among them: off
            self._call(self._library.dvQV4200_setWaveformDisplay, what, None,
                       a.choice(tables.AVERAGING_TYPES, type, P2, what, "type"), code,
                       a.choice(tables.DISPLAY_MODES, display_mode, P4, what, "display mode"),
                       h.VI_TRUE if count else h.VI_FALSE)

    def fft(self, on: bool = True, window: str = "hanning", scale: str = "log") -> None:
        """Switches the FFT on or off, with its window ("rectangular", "hamming",
        "hanning", "blackman") and vertical scale ("linear", "log")."""
        with self._lock:
            what = "setting the FFT"
            self._call(self._library.dvQV4200_FFT, what, None, a.boolean(on, P2, what, "on"),
                       a.choice(tables.FFT_WINDOWS, window, P3, what, "window"),
                       a.choice(tables.FFT_SCALES, scale, P4, what, "scale"))

    def operating_mode(self, mode: str = "scope", language: str = "english") -> None:
        """Chooses the operating mode ("scope", "analyser", "recorder", "multimeter")
        and the menu language ("english", "french", "german", "spanish", "italian")."""
        with self._lock:
            what = "choosing the operating mode"
            self._call(self._library.dvQV4200_setOptionDisplay, what, None,
                       a.choice(tables.OPERATING_MODES, mode, P3, what, "mode"),
                       a.choice(tables.LANGUAGES, language, P5, what, "language"))

    def autoset(self) -> None:
        """Starts the instrument's autoset (it does not wait for it to finish)."""
        with self._lock:
            self._call(self._library.dvQV4200_runAutoset, "starting the autoset", None)

    def run(self) -> None:
        """Starts acquisition."""
        with self._lock:
            self._call(self._library.dvQV4200_runAcquisition, "starting the acquisition", None, h.VI_TRUE)

    def stop(self) -> None:
        """Stops acquisition."""
        with self._lock:
            self._call(self._library.dvQV4200_runAcquisition, "stopping the acquisition", None, h.VI_FALSE)

    # ---- waveforms -------------------------------------------------------------------

    def read_waveform(self, channel: int) -> Waveform:
        """The current trace of input `channel` (1 to 4), in volts. The input's trace
        must be displayed (DVQV4200_ERROR_CHANNEL_NOT_ACTIVE otherwise)."""
        with self._lock:
            what = f"reading channel {channel}"
            number = a.number(channel, P2, what, "channel", 1, 4)
            known = self._known_settings()
            self._call(self._library.dvQV4200_readChToArr, what, None, number - 1, self._wave_pointer,
                       self._points_pointer, 0, self._interval_pointer, changes=False)
            if not math.isclose(self._interval.value * tables.SAMPLES_PER_DIVISION, known["timebase"],
                                rel_tol=1e-6):
                # The record's timebase is not the snapshot's: the settings changed behind
                # the Scope's back, so they are asked again.
                self._snapshot = None
                known = self._known_settings()
            return self._waveform(what, number, known["horizontal_offset"], known)

    def read_file(self, name: str | os.PathLike[str], location: str | int) -> Waveform:
        """A trace file (".TRC") read into volts: from the "instrument"'s memory, or a
        path on the "pc". Its time axis starts at 0."""
        with self._lock:
            what = f"reading the trace file {os.fspath(name)}"
            where = a.location(location, P2, what)
            if where == h.DVQV4200_LOCATION_PC:
                split(name)  # a file, not a directory
            self._call(self._library.dvQV4200_readFileToArr, what, {P3: "the name"}, where,
                       a.name(name, P3, what), self._wave_pointer, self._points_pointer, 0,
                       self._interval_pointer, changes=False)
            return self._waveform(what, None, 0.0, None)

    def quick_acquisition(self, channel: int = 1, scale: Quantity = "200 us", range: Quantity = "4 V",
                          coupling: str = "dc") -> Waveform:
        """The driver's one-call acquisition: input `channel` on `range` with probe 1
        and no offset, the timebase `scale` with the offset -250 of its unit, an
        automatic edge trigger on the input at 0 V, acquisition started, and its trace
        read."""
        with self._lock:
            what = f"acquiring channel {channel}"
            number = a.number(channel, P2, what, "channel", 1, 4)
            timebase = a.row("timebase", scale, P3, what, "scale")
            sensitivity = a.row("range", range, P4, what, "range")
            self._call(self._library.dvQV4200_example, what, None, number - 1, timebase.code, sensitivity.code,
                       a.choice(tables.COUPLINGS, coupling, P5, what, "coupling"), self._wave_pointer,
                       self._points_pointer, 0, self._interval_pointer)
            known = self._known_settings()
            return self._waveform(what, number, known["horizontal_offset"], known)

    def _waveform(self, what: str, channel: int | None, t0: float, known: Mapping[str, Any] | None) -> Waveform:
        points = self._points.value
        if not 0 <= points <= len(self._wave):
            raise Error(h.VI_ERROR_INSTR_INTERPRETING_RESPONSE, f"{what}: the driver reports {points} points")
        metadata: dict[str, Any] = {
            "identity": self._identity.text if self._identity else "",
            "resource": self._resource,
            "time": datetime.datetime.now(datetime.timezone.utc),
        }
        if known is not None:
            metadata["settings"] = known  # read-only, shared by the waveforms of one snapshot
        return Waveform(self._wave[:points].copy(), float(self._interval.value), float(t0), channel, metadata)

    def store_waveform(self, channel: int, name: str | os.PathLike[str], location: str | int = "instrument",
                       overwrite: bool = False) -> None:
        """Stores the current trace of input `channel` as a trace file (".TRC", at most
        12 characters): in the "instrument"'s memory, or at a path on the "pc"."""
        with self._lock:
            what = f"storing channel {channel} as {os.fspath(name)}"
            number = a.number(channel, P2, what, "channel", 1, 4)
            where = a.location(location, P3, what)
            if where == h.DVQV4200_LOCATION_PC:
                split(name)  # a file, not a directory
            self._call(self._library.dvQV4200_readChToFile, what, {P4: "the name"}, number - 1, where,
                       a.name(name, P4, what), a.boolean(overwrite, P5, what, "overwrite"), changes=False)

    def load_reference(self, name: str, memory: int) -> None:
        """Loads a trace file of the instrument's memory into reference memory 1 to 4."""
        with self._lock:
            what = f"loading {name} into reference memory {memory}"
            self._call(self._library.dvQV4200_writeFileToMem, what, {P3: "the name"}, a.name(name, P3, what),
                       a.number(memory, P4, what, "memory", 1, 4))

    # ---- measurements and cursors ------------------------------------------------------

    def measure(self, kind: str, channel: int = 1, second: int = 2) -> float | None:
        """One automatic measurement of input `channel` in base units, e.g. "frequency",
        "period", "peak_to_peak", "amplitude", "rise_time" (qv4200.tables.MEASUREMENTS);
        "phase" is between `channel` and `second`. None when the instrument has no value
        (its no-value 9.91E37)."""
        with self._lock:
            what = f"measuring the {kind} of channel {channel}"
            code = a.choice(tables.MEASUREMENTS, kind, P2, what, "measurement")
            value = lib.ViReal64()
            self._call(self._library.dvQV4200_readMeasurement, what, None, code,
                       a.number(channel, P3, what, "channel", 1, 4) - 1, ctypes.byref(value),
                       a.number(second, P4, what, "second channel", 1, 4) - 1)
            return a.value_or_none(value.value)

    def cursors(self, channel: int = 1, mode: str | None = None, positions: Sequence[float] = (),
                auto: bool = False) -> Cursors:
        """Reads the cursors of input `channel`. With `mode` ("off", "time", "phase")
        first places them: `positions` are the time cursors' positions on the screen
        (0 to 2000; two, or three for the phase cursors), `auto` the instrument's
        automatic cursor state."""
        with self._lock:
            what = f"setting the cursors of channel {channel}"
            reference = a.number(channel, P3 if mode is not None else P2, what, "channel", 1, 4) - 1
            if mode is not None:
                code = a.choice(tables.CURSOR_MODES, mode, P2, what, "mode")
                wanted = 3 if code == h.DVQV4200_CURSORS_PHASE else 2
                given = [float(p) for p in positions] + [0.0] * (3 - len(positions))
                if len(positions) not in (0, wanted):
                    raise refuse(P5, what, f"{len(positions)} positions given, {wanted} are placed in mode {mode!r}")
                self._call(self._library.dvQV4200_setCursors, what,
                           {P5: "position 1", P6: "position 2", P7: "position 3"}, code, reference,
                           h.VI_FALSE if a.boolean(auto, P4, what, "auto") else h.VI_TRUE, *given[:3])
            values = [lib.ViReal64(math.nan) for _ in range(8)]
            self._call(self._library.dvQV4200_readCursors, f"reading the cursors of channel {channel}", None,
                       reference, *[ctypes.byref(v) for v in values], changes=False)
            t1, t2, dt, t3, v1, v2, dv, v3 = (v.value for v in values)
            return Cursors(t1, t2, dt, v1, v2, dv, None if math.isnan(t3) else t3, None if math.isnan(v3) else v3)

    # ---- setups and hardcopy -----------------------------------------------------------

    def save_setup(self, name: str | os.PathLike[str], location: str | int = "instrument",
                    overwrite: bool = False) -> None:
        """Saves the instrument's setup as `name` (".CFG", at most 12 characters): in the
        "instrument"'s memory, or at a path on the "pc"."""
        self._setup(h.DVQV4200_SETUP_SAVE, name, location, overwrite, f"saving the setup as {os.fspath(name)}")

    def recall_setup(self, name: str | os.PathLike[str], location: str | int = "instrument") -> None:
        """Recalls a setup saved with save_setup (it takes the instrument 1.5 s)."""
        self._setup(h.DVQV4200_SETUP_RECALL, name, location, False, f"recalling the setup {os.fspath(name)}")

    def _setup(self, operation: int, name: str | os.PathLike[str], location: str | int, overwrite: bool,
               what: str) -> None:
        with self._lock:
            where = a.location(location, P3, what)
            if where == h.DVQV4200_LOCATION_PC:
                split(name)  # a file, not a directory
            self._call(self._library.dvQV4200_saveSetup, what, {P4: "the name"}, operation, where,
                       a.name(name, P4, what), a.boolean(overwrite, P5, what, "overwrite"),
                       changes=operation == h.DVQV4200_SETUP_RECALL)

    def screenshot(self, path: str | os.PathLike[str], color: bool = True, overwrite: bool = False) -> None:
        """Prints the screen to a BMP file in the instrument, fetches it to `path` and
        deletes it in the instrument. The file is read as the block "MMEM:DATA?"
        answers: in colour it is larger than dvQV4200_fileTransfer moves."""
        with self._lock:
            what = "printing the screen"
            destination = target(path, overwrite, what)
            self._call(self._library.dvQV4200_setHardcopy, what, None, tables.HARDCOPY_LANGUAGES["bmp"],
                       h.DVQV4200_HCOPY_DEST_FILE, HARDCOPY_FILE.encode(), a.boolean(color, P5, what, "color"),
                       changes=False)
            self._call(self._library.dvQV4200_runHardcopy, what, None, h.VI_TRUE, changes=False)
            self.check_status(what)
            try:
                self.write(f'MMEM:DATA? "{HARDCOPY_FILE}"')
                picture = self._read_block(f"fetching {HARDCOPY_FILE}", trailer=2)
            except BaseException:
                with contextlib.suppress(Error):
                    self.files.delete(HARDCOPY_FILE)
                raise
            self.files.delete(HARDCOPY_FILE)
            # Whole or not at all: the file is written in a fresh directory beside the
            # target, then replaces it.
            with tempfile.TemporaryDirectory(dir=os.path.dirname(destination), prefix=".qv4200-") as work:
                written = os.path.join(work, HARDCOPY_FILE)
                with builtins.open(written, "wb") as out:
                    out.write(picture)
                os.replace(written, destination)

    def _read_block(self, what: str, trailer: int) -> bytes:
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
                status = self._library.dvQV4200_readInstrData(self._vi, min(READ_SIZE, end - len(received)),
                                                              buffer, ctypes.byref(count))
                if status < 0:
                    check(status, self._vi, what)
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

def open(resource: str, id_query: bool = True, reset: bool = False, timeout: float | None = None) -> Scope:
    """Opens a session to the instrument at the VISA `resource` ("ASRL/dev/ttyUSB0::INSTR",
    "TCPIP::192.0.2.7::INSTR") and returns its Scope, a context manager that closes it.

    id_query: check that the instrument is of the QV4200 family;
    reset:    reset it ("*RST") after opening;
    timeout:  the I/O timeout in seconds (the driver's 4 s when None; transfers and
              the self-test take the driver's own longer timeouts).
    """
    library = lib.load()
    what = f"opening {resource}"
    if timeout is not None and not (isinstance(timeout, (int, float)) and 0 < timeout < 2**32 / 1000):
        raise refuse(h.VI_ERROR_PARAMETER1, what, f"timeout {timeout!r} is not a positive number of seconds")
    vi = lib.ViSession()
    status = library.dvQV4200_init(resource.encode("latin-1"), a.boolean(id_query, P2, what, "id_query"),
                                   ctypes.byref(vi))
    if status < 0:
        error = failure(status, vi.value, what)
        if vi.value:  # some failures leave the session open
            library.dvQV4200_close(vi.value)
        raise error
    scope = Scope(vi.value, resource, None if timeout is None else int(round(timeout * 1000)))
    try:
        if scope._timeout_ms is not None:
            check(lib.set_attribute(scope.vi, h.VI_ATTR_TMO_VALUE, scope._timeout_ms), scope.vi,
                  "setting the timeout")
        if reset:
            scope.reset()
        scope.identify()
    except BaseException:
        scope.close()
        raise
    check(status, vi.value, what)
    return scope
