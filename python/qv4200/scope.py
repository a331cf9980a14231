"""The instrument from Python: qv4200.open() and the Scope it returns."""
from __future__ import annotations

import ctypes
import datetime
import math
import os
import tempfile
import threading
from dataclasses import dataclass
from types import TracebackType
from typing import Any, Callable, Mapping, NamedTuple, Sequence

import numpy as np

from . import _files
from . import _header as h
from . import lib
from . import tables
from .errors import Error, check, failure, refuse
from .quantities import Quantity, QuantityError, fixed_row, parse, row
from .settings import freeze, read_settings, thaw
from .waveform import Waveform

P2, P3, P4, P5 = h.VI_ERROR_PARAMETER2, h.VI_ERROR_PARAMETER3, h.VI_ERROR_PARAMETER4, h.VI_ERROR_PARAMETER5
P6, P7, P8, P9 = h.VI_ERROR_PARAMETER6, h.VI_ERROR_PARAMETER7, h.VI_ERROR_PARAMETER8, h.VI_ERROR_INSTR_PARAMETER9

LOCATIONS = {"pc": h.DVQV4200_LOCATION_PC, "instrument": h.DVQV4200_LOCATION_INSTRUMENT}
READ_SIZE = 512  # the most dvQV4200_readInstrData reads in one call
TEXT_SIZE = 513  # an error or identity text of up to 512 characters and its terminator
HARDCOPY_FILE = "SCRN.BMP"  # a hardcopy file's name has exactly 8 characters


class Identity(NamedTuple):
    """What the instrument says it is ("*IDN?"), and the driver's revision."""

    manufacturer: str
    model: str
    serial: str
    firmware: str
    text: str
    driver_revision: str


class SelfTest(NamedTuple):
    """The instrument's self-test: `result` 0 means it passed."""

    passed: bool
    result: int
    message: str


class FileEntry(NamedTuple):
    """A file in the instrument's memory."""

    name: str
    type: str
    size: int


@dataclass(frozen=True)
class Cursors:
    """The cursor positions as the instrument reports them; time3 and voltage3 are
    None unless the phase cursors are on."""

    time1: float
    time2: float
    delta_time: float
    voltage1: float
    voltage2: float
    delta_voltage: float
    time3: float | None = None
    voltage3: float | None = None


def _choice(table: Mapping[Any, int], value: Any, status: int, what: str, label: str) -> int:
    key = value.lower() if isinstance(value, str) else value
    if key not in table:
        names = ", ".join(repr(k) for k in table)
        raise refuse(status, what, f"{label} {value!r} is not one of {names}")
    return table[key]


def _boolean(value: Any, status: int, what: str, label: str) -> int:
    if not isinstance(value, (bool, np.bool_, int, np.integer)) or value not in (0, 1):
        raise refuse(status, what, f"{label} {value!r} is not True or False")
    return h.VI_TRUE if value else h.VI_FALSE


def _number(value: Any, status: int, what: str, label: str, low: int, high: int) -> int:
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)) or not low <= value <= high:
        raise refuse(status, what, f"{label} {value!r} is not a whole number from {low} to {high}")
    return int(value)


def _quantity(kind: str, value: Quantity, status: int, what: str, label: str, exponent: int = 0) -> float:
    try:
        return parse(kind, value, exponent)
    except QuantityError as error:
        raise refuse(status, what, f"{label}: {error}") from None


def _location(value: Any, status: int, what: str) -> int:
    return _choice({**LOCATIONS, 0: 0, 1: 1}, value, status, what, "location")


def _name(text: str | os.PathLike[str], status: int, what: str) -> bytes:
    name = os.fspath(text)
    try:
        return name.encode("ascii")
    except UnicodeEncodeError:
        raise refuse(status, what, f"the file name {name!r} is not ASCII") from None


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
    one driver call each. Settings changed behind its back (the front panel, another
    program) are seen after the next change made through it, or with settings().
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
            message = ctypes.create_string_buffer(17)
            self._call(self._library.dvQV4200_selfTest, "running the self-test", None,
                       ctypes.byref(result), message, changes=False)
            return SelfTest(result.value == 0, result.value, message.value.decode("latin-1"))

    def identify(self) -> Identity:
        """The instrument's identification ("*IDN?") and the driver's revision."""
        with self._lock:
            driver = ctypes.create_string_buffer(25)
            text = ctypes.create_string_buffer(TEXT_SIZE)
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
                text = ctypes.create_string_buffer(TEXT_SIZE)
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
                            f"(DVQV4200_ERROR_INSTRUMENT_SPECIFIC, 0x{h.DVQV4200_ERROR_INSTRUMENT_SPECIFIC & 0xFFFFFFFF:08X})")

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
        return Channel(self, _number(number, P2, "choosing a channel", "channel", 1, 4))

    def horizontal(self, scale: Quantity = "200 us", offset: Quantity = "0 s") -> None:
        """Sets the timebase, `scale` per division (one of the instrument's rows), and
        the horizontal offset, the time of the first sample after the trigger (-10 to
        +25 divisions)."""
        with self._lock:
            what = "setting the timebase"
            try:
                timebase = row("timebase", scale)
            except QuantityError as error:
                raise refuse(P2, what, f"scale: {error}") from None
            in_unit = _quantity("time", offset, P3, what, "offset", tables.offset_exponent(timebase))
            self._call(self._library.dvQV4200_horizontalSetup, what, {P2: "scale", P3: "offset"},
                       timebase.code, in_unit)

    def display(self, xy: bool = False, x: int = 1, y: int = 2) -> None:
        """Chooses the normal display, or the XY display with input `x` on the X axis
        and input `y` on the Y axis."""
        with self._lock:
            what = "choosing the display"
            fmt = h.DVQV4200_DISPLAY_XY if _boolean(xy, P2, what, "xy") else h.DVQV4200_DISPLAY_NORMAL
            self._call(self._library.dvQV4200_horizontalDisplay, what, None, fmt,
                       _number(x, P3, what, "x", 1, 4), _number(y, P4, what, "y", 1, 4))

    def averaging(self, count: int = 0, type: str = "normal", display_mode: str = "normal") -> None:
        """Averages `count` acquisitions (0 switches averaging off; 2, 4, 16 or 64), of
        the averaging `type` ("normal" or "envelope"), and sets the trace display mode
        ("normal" or "envelope")."""
        with self._lock:
            what = "setting the averaging"
            counts = {0: h.DVQV4200_AVERAGE_COUNT_0, **tables.AVERAGE_COUNTS}
            code = _choice(counts, count, P3, what, "count")
            self._call(self._library.dvQV4200_setWaveformDisplay, what, None,
                       _choice(tables.AVERAGING_TYPES, type, P2, what, "type"), code,
                       _choice(tables.DISPLAY_MODES, display_mode, P4, what, "display mode"),
                       h.VI_TRUE if count else h.VI_FALSE)

    def fft(self, on: bool = True, window: str = "hanning", scale: str = "log") -> None:
        """Switches the FFT on or off, with its window ("rectangular", "hamming",
        "hanning", "blackman") and vertical scale ("linear", "log")."""
        with self._lock:
            what = "setting the FFT"
            self._call(self._library.dvQV4200_FFT, what, None, _boolean(on, P2, what, "on"),
                       _choice(tables.FFT_WINDOWS, window, P3, what, "window"),
                       _choice(tables.FFT_SCALES, scale, P4, what, "scale"))

    def operating_mode(self, mode: str = "scope", language: str = "english") -> None:
        """Chooses the operating mode ("scope", "analyser", "recorder", "multimeter")
        and the menu language ("english", "french", "german", "spanish", "italian")."""
        with self._lock:
            what = "choosing the operating mode"
            self._call(self._library.dvQV4200_setOptionDisplay, what, None,
                       _choice(tables.OPERATING_MODES, mode, P3, what, "mode"),
                       _choice(tables.LANGUAGES, language, P5, what, "language"))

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

    def trigger(self, source: int = 1, level: Quantity = "0 V", slope: str = "rising", coupling: str = "dc",
                mode: str = "auto", holdoff: Quantity = "40 ns", hysteresis: int = 0) -> None:
        """Sets the edge trigger on input `source` and the arming mode ("normal",
        "auto", "single"; one mode for the whole process, which the other trigger
        types follow). `coupling` is "ac", "dc", "high_pass" or "low_pass"; `slope`
        "rising" or "falling"; `hysteresis` 0 to 3."""
        with self._lock:
            what = "setting the trigger"
            self._call(self._library.dvQV4200_setGeneralTrigger, what,
                       {P5: "hysteresis", P6: "level", P9: "holdoff"},
                       _number(source, P2, what, "source", 1, 4) - 1,
                       _choice(tables.SLOPES, slope, P3, what, "slope"),
                       _choice(tables.TRIGGER_COUPLINGS, coupling, P4, what, "coupling"),
                       _number(hysteresis, P5, what, "hysteresis", 0, 3),
                       _choice(tables.TRIGGER_MODES, mode, P7, what, "mode"),
                       _quantity("voltage", level, P6, what, "level"),
                       _quantity("time", holdoff, P9, what, "holdoff"))

    def pulse_trigger(self, width: Quantity, compare: str = "greater") -> None:
        """Triggers on a pulse whose width is "equal" to, "greater" or "less" than `width`."""
        with self._lock:
            what = "setting the pulse trigger"
            self._call(self._library.dvQV4200_setPulsTrigger, what, {P9: "width"},
                       _choice(tables.PULSE_TYPES, compare, P2, what, "compare"),
                       _quantity("time", width, P9, what, "width"))

    def delayed_trigger(self, delay: Quantity, source: int = 1, level: Quantity = "0 V", slope: str = "rising",
                        coupling: str = "dc", holdoff: Quantity = "40 ns", hysteresis: int = 0) -> None:
        """Triggers `delay` after an arming edge on input `source`."""
        with self._lock:
            what = "setting the delayed trigger"
            args = self._arming(what, source, level, slope, coupling, hysteresis)
            self._call(self._library.dvQV4200_setDelayedTrigger, what,
                       {P5: "hysteresis or level", P6: "delay", P9: "holdoff"}, *args,
                       _quantity("time", delay, P6, what, "delay"), _quantity("time", holdoff, P9, what, "holdoff"))

    def count_trigger(self, events: int, source: int = 1, level: Quantity = "0 V", slope: str = "rising",
                      coupling: str = "dc", holdoff: Quantity = "40 ns", hysteresis: int = 0) -> None:
        """Triggers after `events` events (3 to 16384) that follow an arming edge on
        input `source`."""
        with self._lock:
            what = "setting the count trigger"
            args = self._arming(what, source, level, slope, coupling, hysteresis)
            self._call(self._library.dvQV4200_setCountTrigger, what,
                       {P5: "hysteresis or level", P6: "events", P9: "holdoff"}, *args,
                       _number(events, P6, what, "events", -(2**31), 2**31 - 1),
                       _quantity("time", holdoff, P9, what, "holdoff"))

    def _arming(self, what: str, source: int, level: Quantity, slope: str, coupling: str,
                hysteresis: int) -> tuple[int, int, int, int, float]:
        return (_number(source, P2, what, "source", 1, 4), _choice(tables.SLOPES, slope, P3, what, "slope"),
                _choice(tables.TRIGGER_COUPLINGS, coupling, P4, what, "coupling"),
                _number(hysteresis, P5, what, "hysteresis", 0, 3), _quantity("voltage", level, P5, what, "level"))

    def video_trigger(self, line: int, standard: str = "625", polarity: str = "negative",
                      holdoff: Quantity = "40 ns") -> None:
        """Triggers on video line `line` (1 to 625) of the "525" or "625" line standard,
        with "positive" or "negative" synchronisation."""
        with self._lock:
            what = "setting the video trigger"
            self._call(self._library.dvQV4200_setVideoTrigger, what, {P5: "line", P9: "holdoff"},
                       _choice(tables.VIDEO_STANDARDS, str(standard), P3, what, "standard"),
                       _choice(tables.VIDEO_POLARITIES, polarity, P4, what, "polarity"),
                       _number(line, P5, what, "line", -(2**15), 2**15 - 1),
                       _quantity("time", holdoff, P9, what, "holdoff"))

    # ---- waveforms -------------------------------------------------------------------

    def read_waveform(self, channel: int) -> Waveform:
        """The current trace of input `channel` (1 to 4), in volts. The input's trace
        must be displayed (DVQV4200_ERROR_CHANNEL_NOT_ACTIVE otherwise)."""
        with self._lock:
            what = f"reading channel {channel}"
            number = _number(channel, P2, what, "channel", 1, 4)
            known = self._known_settings()
            self._call(self._library.dvQV4200_readChToArr, what, None, number - 1, self._wave_pointer,
                       self._points_pointer, 0, self._interval_pointer, changes=False)
            return self._waveform(what, number, known["horizontal_offset"], known)

    def read_file(self, name: str | os.PathLike[str], location: str | int) -> Waveform:
        """A trace file (".TRC") read into volts: from the "instrument"'s memory, or a
        path on the "pc". Its time axis starts at 0."""
        with self._lock:
            what = f"reading the trace file {os.fspath(name)}"
            where = _location(location, P2, what)
            directory, base = _files.split(name) if where == h.DVQV4200_LOCATION_PC else ("", os.fspath(name))
            with _files.in_directory(directory):
                self._call(self._library.dvQV4200_readFileToArr, what, {P3: "the name"}, where,
                           _name(base, P3, what), self._wave_pointer, self._points_pointer, 0,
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
            number = _number(channel, P2, what, "channel", 1, 4)
            try:
                timebase = row("timebase", scale)
            except QuantityError as error:
                raise refuse(P3, what, f"scale: {error}") from None
            try:
                sensitivity = row("range", range)
            except QuantityError as error:
                raise refuse(P4, what, f"range: {error}") from None
            self._call(self._library.dvQV4200_example, what, None, number - 1, timebase.code, sensitivity.code,
                       _choice(tables.COUPLINGS, coupling, P5, what, "coupling"), self._wave_pointer,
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
            number = _number(channel, P2, what, "channel", 1, 4)
            where = _location(location, P3, what)
            directory, base = _files.split(name) if where == h.DVQV4200_LOCATION_PC else ("", os.fspath(name))
            with _files.in_directory(directory):
                self._call(self._library.dvQV4200_readChToFile, what, {P4: "the name"}, number - 1, where,
                           _name(base, P4, what), _boolean(overwrite, P5, what, "overwrite"), changes=False)

    def load_reference(self, name: str, memory: int) -> None:
        """Loads a trace file of the instrument's memory into reference memory 1 to 4."""
        with self._lock:
            what = f"loading {name} into reference memory {memory}"
            self._call(self._library.dvQV4200_writeFileToMem, what, {P3: "the name"}, _name(name, P3, what),
                       _number(memory, P4, what, "memory", 1, 4))

    # ---- measurements and cursors ------------------------------------------------------

    def measure(self, kind: str, channel: int = 1, second: int = 2) -> float | None:
        """One automatic measurement of input `channel` in base units, e.g. "frequency",
        "period", "peak_to_peak", "amplitude", "rise_time" (qv4200.tables.MEASUREMENTS);
        "phase" is between `channel` and `second`. None when the instrument has no value
        (its no-value 9.91E37)."""
        with self._lock:
            what = f"measuring the {kind} of channel {channel}"
            code = _choice(tables.MEASUREMENTS, kind, P2, what, "measurement")
            value = lib.ViReal64()
            self._call(self._library.dvQV4200_readMeasurement, what, None, code,
                       _number(channel, P3, what, "channel", 1, 4) - 1, ctypes.byref(value),
                       _number(second, P4, what, "second channel", 1, 4) - 1)
            return _value_or_none(value.value)

    def cursors(self, channel: int = 1, mode: str | None = None, positions: Sequence[float] = (),
                auto: bool = False) -> Cursors:
        """Reads the cursors of input `channel`. With `mode` ("off", "time", "phase")
        first places them: `positions` are the time cursors' positions on the screen
        (0 to 2000; two, or three for the phase cursors), `auto` the instrument's
        automatic cursor state."""
        with self._lock:
            what = f"setting the cursors of channel {channel}"
            reference = _number(channel, P3 if mode is not None else P2, what, "channel", 1, 4) - 1
            if mode is not None:
                code = _choice(tables.CURSOR_MODES, mode, P2, what, "mode")
                wanted = 3 if code == h.DVQV4200_CURSORS_PHASE else 2
                given = [float(p) for p in positions] + [0.0] * (3 - len(positions))
                if len(positions) not in (0, wanted):
                    raise refuse(P5, what, f"{len(positions)} positions given, {wanted} are placed in mode {mode!r}")
                self._call(self._library.dvQV4200_setCursors, what,
                           {P5: "position 1", P6: "position 2", P7: "position 3"}, code, reference,
                           h.VI_FALSE if _boolean(auto, P4, what, "auto") else h.VI_TRUE, *given[:3])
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
            where = _location(location, P3, what)
            directory, base = _files.split(name) if where == h.DVQV4200_LOCATION_PC else ("", os.fspath(name))
            with _files.in_directory(directory):
                self._call(self._library.dvQV4200_saveSetup, what, {P4: "the name"}, operation, where,
                           _name(base, P4, what), _boolean(overwrite, P5, what, "overwrite"),
                           changes=operation == h.DVQV4200_SETUP_RECALL)

    def screenshot(self, path: str | os.PathLike[str], color: bool = True, overwrite: bool = False) -> None:
        """Prints the screen to a BMP file in the instrument, fetches it to `path` and
        deletes it in the instrument."""
        with self._lock:
            what = "printing the screen"
            self._call(self._library.dvQV4200_setHardcopy, what, None, tables.HARDCOPY_LANGUAGES["bmp"],
                       h.DVQV4200_HCOPY_DEST_FILE, HARDCOPY_FILE.encode(), _boolean(color, P5, what, "color"),
                       changes=False)
            self._call(self._library.dvQV4200_runHardcopy, what, None, h.VI_TRUE, changes=False)
            self.check_status(what)
            self.files.get(HARDCOPY_FILE, path, overwrite=overwrite)
            self.files.delete(HARDCOPY_FILE)


class Channel:
    """One input of a Scope (scope.channel(n))."""

    def __init__(self, scope: Scope, number: int) -> None:
        self.scope = scope
        self.number = number

    def __repr__(self) -> str:
        return f"<qv4200.Channel {self.number} of {self.scope.resource}>"

    def configure(self, range: Quantity = "4 V", coupling: str = "dc", probe: int = 1, offset: Quantity = "0 V",
                  bandwidth: str | bool = "auto", displayed: bool = True) -> None:
        """Sets the input: its full-screen `range` (8 divisions; one of the instrument's
        rows, which the probe factor limits), `coupling` ("ac", "dc", "gnd"), `probe`
        factor (1, 10, 100, 1000), vertical `offset` (within the range's limit),
        `bandwidth` ("auto" or "fixed") and whether its trace is `displayed`."""
        scope = self.scope
        with scope._lock:
            what = f"configuring channel {self.number}"
            try:
                sensitivity = row("range", range)
            except QuantityError as error:
                raise refuse(P6, what, f"range: {error}") from None
            if probe not in tables.PROBES or isinstance(probe, bool):
                raise refuse(P5, what, f"probe {probe!r} is not one of {', '.join(map(str, tables.PROBES))}")
            automatic = _choice({"auto": 1, "fixed": 0, True: 1, False: 0}, bandwidth, P8, what, "bandwidth")
            scope._call(scope._library.dvQV4200_verticalSetup, what,
                        {P6: "range", h.DVQV4200_ERROR_PARAMETER6_INCONSISTENT: f"range {sensitivity.name} with "
                         f"probe x{probe}", P7: "offset"},
                        self.number, _boolean(displayed, P3, what, "displayed"),
                        _choice(tables.COUPLINGS, coupling, P4, what, "coupling"), int(probe), sensitivity.code,
                        _quantity("voltage", offset, P7, what, "offset"), automatic)

    def read(self) -> Waveform:
        """The input's current trace (scope.read_waveform)."""
        return self.scope.read_waveform(self.number)

    def measure(self, kind: str) -> float | None:
        """One automatic measurement of the input (scope.measure)."""
        return self.scope.measure(kind, self.number)


class Meter:
    """The instrument's multimeter (scope.meter)."""

    def __init__(self, scope: Scope) -> None:
        self.scope = scope

    def configure(self, function: str = "volt", input: int = 1, coupling: str = "dc",
                  range: Quantity | None = None) -> None:
        """Sets the multimeter's `function` ("volt", "resistance", "continuity",
        "capacitance", "diode", "pt100"), the coupling of `input` ("ac", "dc", "acdc")
        and its range: None for automatic ranging, else one of the function's fixed
        ranges ("4 V", "8 kOhm", "50 nF"). The operating mode is not changed."""
        scope = self.scope
        with scope._lock:
            what = f"configuring the multimeter on input {input}"
            code = _choice(tables.METER_FUNCTIONS, function, P3, what, "function")
            volt = ohm = capacitance = 0
            if range is not None:
                try:
                    if code == h.DVQV4200_METER_VOLT:
                        volt = fixed_row("voltage", range, tables.METER_VOLT_RANGES, "voltage range").code
                    elif code == h.DVQV4200_METER_RESISTANCE:
                        ohm = fixed_row("resistance", range, tables.METER_OHM_RANGES, "resistance range").code
                    elif code == h.DVQV4200_METER_CAPACITANCE:
                        capacitance = fixed_row("capacitance", range, tables.METER_CAPACITANCE_RANGES,
                                                "capacitance range").code
                    else:
                        raise QuantityError(f"the function {function!r} has no range")
                except QuantityError as error:
                    status = {h.DVQV4200_METER_RESISTANCE: P7, h.DVQV4200_METER_CAPACITANCE: P8}.get(code, P6)
                    raise refuse(status, what, f"range: {error}") from None
            scope._call(scope._library.dvQV4200_Meterconfig, what, None, _number(input, P2, what, "input", 1, 4),
                        code, _choice(tables.METER_COUPLINGS, coupling, P4, what, "coupling"),
                        h.VI_TRUE if range is None else h.VI_FALSE, volt, ohm, capacitance)

    def read(self, input: int = 1) -> float | None:
        """The multimeter's reading of `input` in base units; None for the
        instrument's no-value (9.91E37, e.g. an overload)."""
        scope = self.scope
        with scope._lock:
            what = f"reading the multimeter on input {input}"
            value = lib.ViReal64()
            scope._call(scope._library.dvQV4200_readMeterMeas, what, None, _number(input, P2, what, "input", 1, 4),
                        ctypes.byref(value), changes=False)
            return _value_or_none(value.value)


class Files:
    """The instrument's mass memory (scope.files)."""

    def __init__(self, scope: Scope) -> None:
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
                with _files.in_directory(work):
                    scope._call(scope._library.dvQV4200_fileTransfer, what, {P2: "the name"},
                                _name(name, P2, what), h.DVQV4200_TRANSFER_DOWNLOAD, h.VI_TRUE, changes=False)
                os.replace(os.path.join(work, name), target)

    def put(self, path: str | os.PathLike[str], overwrite: bool = False) -> None:
        """Copies the PC file at `path` into the instrument's memory, under its name."""
        scope = self.scope
        with scope._lock:
            directory, base = _files.split(path)
            what = f"sending {os.fspath(path)}"
            with _files.in_directory(directory):
                scope._call(scope._library.dvQV4200_fileTransfer, what, {P2: "the name"}, _name(base, P2, what),
                            h.DVQV4200_TRANSFER_UPLOAD, _boolean(overwrite, P4, what, "overwrite"), changes=False)

    def delete(self, name: str) -> None:
        """Deletes a file in the instrument's memory."""
        scope = self.scope
        with scope._lock:
            if '"' in name or any(ord(c) < 0x20 for c in name):
                raise refuse(P2, f"deleting {name!r}", "a name holds no quote or control character")
            scope.write(f'MMEM:DEL "{name}"')
            scope.check_status(f"deleting {name}")


def _value_or_none(value: float) -> float | None:
    return None if value >= h.DVQV4200_NO_VALUE else value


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
    status = library.dvQV4200_init(resource.encode("latin-1"), _boolean(id_query, P2, what, "id_query"),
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
