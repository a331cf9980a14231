"""The instrument from Python: qv4200.open() and the Scope it returns."""
from __future__ import annotations

import contextlib
import ctypes
import datetime
import math
import os
import threading
import time
import warnings
from types import TracebackType
from typing import Any, Mapping, Sequence

import numpy as np

from . import _arguments as a
from . import _header as h
from . import acquisition
from . import hardcopy
from . import lib
from . import tables
from ._arguments import P2, P3, P4, P5, P6, P7, P9
from ._locking import locked
from .channel import Channel
from .errors import ClippedWarning, Error, NoTriggerError, check, failure, instrument_text, refuse, status_code
from .exchanges import Exchanges, is_query
from .files import Files, split, target
from .hardcopy import HARDCOPY_FILE
from .meter import Meter
from .quantities import Quantity, QuantityError, parse
from .records import Cursors, Identity, SelfTest
from .settings import freeze, read_settings
from .trace_record import TraceRecord, decode
from .trigger import Trigger
from .waveform import Waveform

POLL_PAUSE = 0.05  # s between two looks at an instrument that waits for a trigger


class Scope(Exchanges):
    """A session with one instrument, opened by qv4200.open().

    Channels are numbered 1 to 4 throughout. Quantities are numbers in base units or
    texts with their unit ("200 us", "4 V"). A failure raises qv4200.Error; an
    argument that is refused raises qv4200.ParameterError (also a ValueError) before
    anything is sent.

    Calls through one Scope are serialised, so a Scope may be shared between threads;
    Scopes on different instruments work in parallel.

    The Scope keeps no copy of the instrument's settings: what it reports (a
    waveform's labels, settings()) is read from the instrument when it is asked, so a
    change made by the front panel or another program is seen at once. A failure the
    instrument explains carries the instrument's own text (its error queue).
    """

    def __init__(self, vi: int, resource: str, timeout_ms: int | None) -> None:
        self._vi = vi
        self._resource = resource
        self._timeout_ms = timeout_ms
        self._lock = threading.RLock()
        self._library = lib.load()
        self._identity: Identity | None = None
        # Whether the instrument answers "STAT:OPER:COND?" (None: not asked yet). A
        # capability of the instrument, not a setting: it is learned once per session.
        self._operation_status: bool | None = None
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

    @locked
    def close(self) -> None:
        """Closes the session; nothing is sent to the instrument. Closing twice is
        harmless."""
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

    @locked
    def reset(self) -> None:
        """Resets the instrument ("*RST") and puts it back into the driver's data format."""
        self._call(self._library.dvQV4200_reset, "resetting the instrument", None)

    @locked
    def self_test(self) -> SelfTest:
        """Runs the instrument's self-test (up to 80 s); a failed test is no error."""
        result = lib.ViInt16()
        message = ctypes.create_string_buffer(h.DVQV4200_SELF_TEST_MESSAGE_SIZE)
        self._call(self._library.dvQV4200_selfTest, "running the self-test", None,
                   ctypes.byref(result), message)
        return SelfTest(result.value == 0, result.value, message.value.decode("latin-1"))

    @locked
    def identify(self) -> Identity:
        """The instrument's identification ("*IDN?") and the driver's revision."""
        driver = ctypes.create_string_buffer(h.DVQV4200_DRIVER_REVISION_SIZE)
        text = ctypes.create_string_buffer(h.DVQV4200_INSTRUMENT_REVISION_SIZE)
        self._call(self._library.dvQV4200_revisionQuery, "asking the instrument's identity", None,
                   driver, text)
        reply = text.value.decode("latin-1").strip()
        fields = [f.strip() for f in reply.split(",")] + ["", "", "", ""]
        self._identity = Identity(fields[0], fields[1], fields[2], fields[3], reply,
                                  driver.value.decode("latin-1"))
        return self._identity

    @locked
    def errors(self) -> list[tuple[int, str]]:
        """Empties the instrument's error queue ("SYST:ERR?"): (code, text) pairs, oldest
        first; an empty list when there is no error. The error bits of the event status
        register ("*ESR?") are read and so cleared with them: an error reported here
        does not fail a later call."""
        return self._take_errors()

    @locked
    def write(self, command: str, check: bool = True) -> None:
        """Sends a command as it is, ended by a carriage return (in place of a line end it
        has). A command that asks for no reply is then checked as the qv4200 tool's scpi
        checks it: the instrument's event status register and error queue are read, and
        an error there raises qv4200.Error with the instrument's own text. check=False
        sends the command alone. A query (a command with "?") is not checked here: its
        reply is read with read()."""
        self._send(command)
        if check and not is_query(command):
            self._check_instrument(f"sending {command!r}")

    @locked
    def read(self) -> str:
        """Reads one reply (to a query sent with write), without its line end. When no
        reply comes in time, the failure says what the instrument's error queue holds."""
        return self._read_reply("reading a reply")

    @locked
    def query(self, command: str, check: bool = True) -> str:
        """Sends a query and returns its reply, without its line end.

        A query the instrument refuses gets no reply; so that this is known at once and
        not after the timeout, "*IDN?" goes out behind the query: when its answer comes
        first, the query had none, and the failure carries the instrument's error text
        (-113,"Undefined header"). check=False sends the query alone and waits for its
        reply as long as the timeout."""
        what = f"reading the reply to {command!r}"
        identity = self._identity.text if self._identity else None
        marked = check and identity is not None and command.strip().upper() != "*IDN?"
        self._send(command)
        if not marked:
            return self._read_reply(what)
        self._send("*IDN?")
        first = self._read_reply(what)
        if first.strip() == identity:
            found = self._take_errors()
            if found:
                raise Error(h.DVQV4200_ERROR_INSTRUMENT_SPECIFIC,
                            f"{what}: no reply; the instrument reports {instrument_text(found)} "
                            f"({status_code(h.DVQV4200_ERROR_INSTRUMENT_SPECIFIC)})", found)
            raise Error(h.VI_ERROR_TMO, f"{what}: the instrument sent no reply, and no error "
                        f"(it answered the *IDN? sent after it) ({status_code(h.VI_ERROR_TMO)})")
        marker = self._read_reply(what)
        if marker.strip() != identity:
            raise Error(h.VI_ERROR_INSTR_INTERPRETING_RESPONSE,
                        f"{what}: the reply {first!r} was followed by {marker!r}, not by the identity")
        return first

    @locked
    def check_status(self, what: str) -> None:
        """The driver's status check for raw commands: reads the Standard Event Status
        Register and raises DVQV4200_ERROR_INSTRUMENT_SPECIFIC, with the instrument's
        error texts, when it reports a command or an execution error."""
        reply = self._ask("*ESR?")
        try:
            register = int(reply.strip())
        except ValueError:
            raise Error(h.VI_ERROR_INSTR_INTERPRETING_RESPONSE,
                        f"{what}: the status register reads {reply!r}") from None
        if register & 0x30:
            found = self._queue()
            texts = instrument_text(found)
            raise Error(h.DVQV4200_ERROR_INSTRUMENT_SPECIFIC,
                        f"{what}: the instrument reports {texts or 'an error'} "
                        f"({status_code(h.DVQV4200_ERROR_INSTRUMENT_SPECIFIC)})", found)

    @locked
    def settings(self) -> dict[str, Any]:
        """A snapshot of the instrument's settings, asked of the instrument now: the
        timebase and horizontal offset, each channel's display, coupling, range,
        offset, probe and bandwidth, and the edge trigger, in base units."""
        return read_settings(self._ask)

    # ---- channels, timebase, trigger, acquisition --------------------------------------

    def channel(self, number: int) -> "Channel":
        """Input `number` (1 to 4)."""
        return Channel(self, a.number(number, P2, "choosing a channel", "channel", 1, 4))

    @locked
    def horizontal(self, scale: Quantity = "200 us", offset: Quantity = "0 s") -> None:
        """Sets the timebase, `scale` per division (one of the instrument's rows), and
        the horizontal offset, the time of the first sample after the trigger (-10 to
        +25 divisions)."""
        what = "setting the timebase"
        timebase = a.row("timebase", scale, P2, what, "scale")
        in_unit = a.quantity("time", offset, P3, what, "offset", tables.offset_exponent(timebase))
        self._call(self._library.dvQV4200_horizontalSetup, what, {P2: "scale", P3: "offset"},
                   timebase.code, in_unit)

    @locked
    def display(self, xy: bool = False, x: int = 1, y: int = 2) -> None:
        """Chooses the normal display, or the XY display with input `x` on the X axis
        and input `y` on the Y axis."""
        what = "choosing the display"
        fmt = h.DVQV4200_DISPLAY_XY if a.boolean(xy, P2, what, "xy") else h.DVQV4200_DISPLAY_NORMAL
        self._call(self._library.dvQV4200_horizontalDisplay, what, None, fmt,
                   a.number(x, P3, what, "x", 1, 4), a.number(y, P4, what, "y", 1, 4))

    @locked
    def averaging(self, count: int = 0, type: str = "normal", display_mode: str = "normal") -> None:
        """Averages `count` acquisitions (0 switches averaging off; 2, 4, 16 or 64), of
        the averaging `type` ("normal" or "envelope"), and sets the trace display mode
        ("normal" or "envelope")."""
        what = "setting the averaging"
        code = a.choice(tables.AVERAGE_COUNTS, count, P3, what, "count")  # 0 among them: off
        self._call(self._library.dvQV4200_setWaveformDisplay, what, None,
                   a.choice(tables.AVERAGING_TYPES, type, P2, what, "type"), code,
                   a.choice(tables.DISPLAY_MODES, display_mode, P4, what, "display mode"),
                   h.VI_TRUE if count else h.VI_FALSE)

    @locked
    def fft(self, on: bool = True, window: str = "hanning", scale: str = "log") -> None:
        """Switches the FFT on or off, with its window ("rectangular", "hamming",
        "hanning", "blackman") and vertical scale ("linear", "log")."""
        what = "setting the FFT"
        self._call(self._library.dvQV4200_FFT, what, None, a.boolean(on, P2, what, "on"),
                   a.choice(tables.FFT_WINDOWS, window, P3, what, "window"),
                   a.choice(tables.FFT_SCALES, scale, P4, what, "scale"))

    @locked
    def operating_mode(self, mode: str = "scope", language: str = "english") -> None:
        """Chooses the operating mode ("scope", "analyser", "recorder", "multimeter")
        and the menu language ("english", "french", "german", "spanish", "italian")."""
        what = "choosing the operating mode"
        self._call(self._library.dvQV4200_setOptionDisplay, what, None,
                   a.choice(tables.OPERATING_MODES, mode, P3, what, "mode"),
                   a.choice(tables.LANGUAGES, language, P5, what, "language"))

    @locked
    def autoset(self) -> None:
        """Starts the instrument's autoset (it does not wait for it to finish)."""
        self._call(self._library.dvQV4200_runAutoset, "starting the autoset", None)

    @locked
    def run(self) -> None:
        """Starts acquisition."""
        self._call(self._library.dvQV4200_runAcquisition, "starting the acquisition", None, h.VI_TRUE)

    @locked
    def stop(self) -> None:
        """Stops acquisition."""
        self._call(self._library.dvQV4200_runAcquisition, "stopping the acquisition", None, h.VI_FALSE)

    # ---- waveforms -------------------------------------------------------------------

    def acquire(self, channels: int | Sequence[int] = (1,), *, timebase: Quantity | None = None,
                range: Quantity | None = None, offset: Quantity | None = None, probe: int | None = None,
                coupling: str | None = None, delay: Quantity | None = None, trigger_mode: str | None = None,
                trigger_level: Quantity | None = None, trigger_source: int | None = None,
                slope: str | None = None, trigger_timeout: Quantity | None = None,
                defaults: bool = False) -> dict[int, Waveform]:
        """Makes one acquisition and returns the traces of `channels` (1 to 4) as a dict
        {channel: Waveform}, in the order named.

        Only the settings named are applied; every other one stays as the instrument
        has it (set by the front panel, another program or an earlier call) and is read
        back and reported. `range`, `offset`, `probe` and `coupling` apply to each channel
        named; `delay` is the horizontal offset (the time of the screen's left edge from
        the trigger); `trigger_mode` is "auto", "normal" or "single" (one acquisition,
        armed by the trigger call; the automatic trigger stays as the instrument has
        it, so with it on the acquisition completes without a trigger event); `slope`
        "rising" or "falling" ("rise", "fall"). A channel whose trace is off is turned on
        (metadata["turned_on"]). defaults=True asks for the known setup in place of
        every setting not named: dc, probe x1, 4 V, offset 0 V, 200 us, delay 0 s, a
        rising edge at 0 V on the first channel named, auto, holdoff 40 ns.

        Every value is checked against the instrument's tables before anything is sent.
        A trace is returned only when its record belongs to an acquisition made with
        the settings read back after arming; until `trigger_timeout` (default: three
        screen widths plus the holdoff, at least 2 s) the instrument is asked again,
        then qv4200.NoTriggerError says which trigger never came and what the
        instrument still shows. Every label of a waveform comes from its record and the
        settings read back: dt and t0, metadata "timebase", "range", "offset", "probe",
        "coupling", "clipped" (a sample at the record's full scale; also a
        ClippedWarning), and the "settings" read back after arming. A fixed-header
        record says only its timebase and sensitivity: its channel is the one asked
        for, and its offset, t0, probe and coupling are the settings read back.
        """
        request = acquisition.Request.parse(channels, timebase, range, offset, probe, coupling, delay,
                                            trigger_mode, trigger_level, trigger_source, slope, trigger_timeout,
                                            defaults)
        return self._acquire(request)

    @locked
    def _acquire(self, request: acquisition.Request) -> dict[int, Waveform]:
        self._open_or_fail("acquiring")
        before = read_settings(self._ask)
        plan = acquisition.plan(request, before)
        status_known = self._knows_operation_status()
        previous: dict[int, bytes | None] = {}
        if not status_known and plan.mode != "auto":
            # Nothing tells when a trigger came: a new acquisition shows as a record
            # that differs from the one there before arming.
            for number in request.channels:
                try:
                    previous[number] = self._read_record(number)
                except Error:
                    previous[number] = None
        for number, arguments in plan.vertical:
            what = f"setting up channel {number}"
            self._call(self._library.dvQV4200_verticalSetup, what,
                       {P6: "range", h.DVQV4200_ERROR_PARAMETER6_INCONSISTENT: "range with the probe",
                        P7: "offset"}, *arguments)
        if plan.horizontal is not None:
            self._call(self._library.dvQV4200_horizontalSetup, "setting the timebase",
                       {P2: "timebase", P3: "delay"}, *plan.horizontal)
        if plan.trigger is not None:
            # In single mode this call also arms the one acquisition.
            self._call(self._library.dvQV4200_setGeneralTrigger, "setting the trigger",
                       {P5: "hysteresis", P6: "trigger level", P9: "holdoff"}, *plan.trigger)
        if not plan.single:  # a single acquisition was armed by the trigger call
            self._call(self._library.dvQV4200_runAcquisition, "starting the acquisition", None, h.VI_TRUE)
        after = read_settings(self._ask)
        mode = "single" if plan.single else "auto" if after["trigger"]["auto"] else "normal"
        timeout = request.trigger_timeout or acquisition.default_timeout(after)
        deadline = time.monotonic() + timeout
        found: dict[int, TraceRecord] = {}
        last: dict[int, TraceRecord] = {}
        while True:
            if not (status_known and self._waiting_for_trigger()):
                for number in request.channels:
                    if number in found:
                        continue
                    raw = self._read_record(number)
                    record = self._decode(raw, f"reading channel {number}", number, after)
                    last[number] = record
                    if acquisition.belongs(record, number, after) and (
                            status_known or mode == "auto" or raw != previous.get(number)):
                        found[number] = record
                if len(found) == len(request.channels):
                    break
            if time.monotonic() >= deadline:
                first = request.channels[0]
                shown = last.get(first)
                if shown is None:
                    try:
                        shown = self._decode(self._read_record(first), f"reading channel {first}", first,
                                             after)
                    except Error:
                        shown = None
                raise NoTriggerError(h.VI_ERROR_TMO,
                                     acquisition.no_trigger_text(timeout, after, mode, plan.timebase, shown))
            time.sleep(POLL_PAUSE)
        return {number: self._labelled(found[number], after, mode, number in plan.turned_on)
                for number in request.channels}

    def _open_or_fail(self, what: str) -> None:
        if not self._vi:
            raise Error(h.VI_ERROR_INV_OBJECT, f"{what}: the session to {self._resource} is closed")

    def _knows_operation_status(self) -> bool:
        """Whether the instrument answers "STAT:OPER:COND?"; asked once per session. An
        instrument that does not know it has its error taken off the queue."""
        if self._operation_status is None:
            try:
                int(self.query("STAT:OPER:COND?").strip())
                self._operation_status = True
            except (Error, ValueError) as error:
                if isinstance(error, Error) and error.status not in (
                        h.DVQV4200_ERROR_INSTRUMENT_SPECIFIC, h.VI_ERROR_TMO, h.VI_ERROR_INSTR_INTERPRETING_RESPONSE):
                    raise
                self._take_errors()
                self._operation_status = False
        return self._operation_status

    def _waiting_for_trigger(self) -> bool:
        reply = self._ask("STAT:OPER:COND?")
        try:
            return bool(int(reply.strip()) & acquisition.WAITING_FOR_TRIGGER)
        except ValueError:
            raise Error(h.VI_ERROR_INSTR_INTERPRETING_RESPONSE,
                        f"asking whether the instrument waits for a trigger: it answered {reply!r}") from None

    @staticmethod
    def _decode(raw: bytes, what: str, channel: int, settings: Mapping[str, Any]) -> TraceRecord:
        """The record read for `channel`; what its header does not say is taken from the
        settings read back."""
        return decode(raw, what, channel, settings["channels"][channel]["offset"], settings["horizontal_offset"])

    def _labelled(self, record: TraceRecord, settings: Mapping[str, Any], mode: str,
                  turned_on: bool = False) -> Waveform:
        """A waveform labelled from its record and the settings read back."""
        setup = settings["channels"][record.channel]
        trigger = dict(settings["trigger"], mode=mode)
        clipped = record.clipped
        metadata: dict[str, Any] = {
            "identity": self._identity.text if self._identity else "",
            "resource": self._resource,
            "time": datetime.datetime.now(datetime.timezone.utc),
            "timebase": record.timebase,
            "range": record.range,
            "volts_per_division": record.volts_per_division,
            "offset": record.offset,
            "probe": record.probe if record.probe is not None else setup["probe"],
            "coupling": record.coupling if record.coupling is not None else setup["coupling"],
            "trigger": trigger,
            "clipped": clipped,
            "turned_on": turned_on,
            "layout": record.layout,
            "settings": freeze(settings),  # read-only
        }
        if clipped:
            warnings.warn(ClippedWarning(f"channel {record.channel}: the trace reaches the record's full scale "
                                         f"({acquisition.quantity_text(record.range, 'V')} range): it is clipped"),
                          stacklevel=3)
        return Waveform(record.volts.copy(), record.sample_interval, record.t0, record.channel, metadata)

    @locked
    def read_waveform(self, channel: int) -> Waveform:
        """The current trace of input `channel` (1 to 4), in volts, without arming: its
        labels come from its record and from the settings read back now (as
        acquire's). The input's trace must be displayed
        (DVQV4200_ERROR_CHANNEL_NOT_ACTIVE otherwise)."""
        what = f"reading channel {channel}"
        number = a.number(channel, P2, what, "channel", 1, 4)
        self._open_or_fail(what)
        settings = read_settings(self._ask)
        if not settings["channels"][number]["displayed"]:
            raise failure(h.DVQV4200_ERROR_CHANNEL_NOT_ACTIVE, self._vi, what)
        record = self._decode(self._read_record(number), what, number, settings)
        return self._labelled(record, settings, "auto" if settings["trigger"]["auto"] else "normal")

    @locked
    def read_record(self, channel: int) -> bytes:
        """The raw reply to "TRAC? INT<channel>": the waveform record as the instrument
        sends it (a fixed or a text header and the samples), without the bytes after
        its block."""
        number = a.number(channel, P2, f"reading the record of channel {channel}", "channel", 1, 4)
        self._open_or_fail("reading a record")
        return self._read_record(number)

    @locked
    def read_file(self, name: str | os.PathLike[str], location: str | int) -> Waveform:
        """A trace file (".TRC") read into volts: from the "instrument"'s memory, or a
        path on the "pc". Its time axis starts at 0."""
        what = f"reading the trace file {os.fspath(name)}"
        where = a.location(location, P2, what)
        if where == h.DVQV4200_LOCATION_PC:
            split(name)  # a file, not a directory
        self._call(self._library.dvQV4200_readFileToArr, what, {P3: "the name"}, where,
                   a.name(name, P3, what), self._wave_pointer, self._points_pointer, 0,
                   self._interval_pointer)
        return self._waveform(what, None, 0.0, None)

    @locked
    def quick_acquisition(self, channel: int = 1, scale: Quantity = "200 us", range: Quantity = "4 V",
                          coupling: str = "dc") -> Waveform:
        """The driver's one-call acquisition: input `channel` on `range` with probe 1
        and no offset, the timebase `scale` with the offset -250 of its unit, an
        automatic edge trigger on the input at 0 V, acquisition started, and its trace
        read. The time origin and the settings are read back afterwards."""
        what = f"acquiring channel {channel}"
        number = a.number(channel, P2, what, "channel", 1, 4)
        timebase = a.row("timebase", scale, P3, what, "scale")
        sensitivity = a.row("range", range, P4, what, "range")
        self._call(self._library.dvQV4200_example, what, None, number - 1, timebase.code, sensitivity.code,
                   a.choice(tables.COUPLINGS, coupling, P5, what, "coupling"), self._wave_pointer,
                   self._points_pointer, 0, self._interval_pointer)
        known = read_settings(self._ask)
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
            metadata["settings"] = freeze(known)  # read-only
        return Waveform(self._wave[:points].copy(), float(self._interval.value), float(t0), channel, metadata)

    @locked
    def store_waveform(self, channel: int, name: str | os.PathLike[str], location: str | int = "instrument",
                       overwrite: bool = False) -> None:
        """Stores the current trace of input `channel` as a trace file (".TRC", at most
        12 characters): in the "instrument"'s memory, or at a path on the "pc"."""
        what = f"storing channel {channel} as {os.fspath(name)}"
        number = a.number(channel, P2, what, "channel", 1, 4)
        where = a.location(location, P3, what)
        if where == h.DVQV4200_LOCATION_PC:
            split(name)  # a file, not a directory
        self._call(self._library.dvQV4200_readChToFile, what, {P4: "the name"}, number - 1, where,
                   a.name(name, P4, what), a.boolean(overwrite, P5, what, "overwrite"))

    @locked
    def load_reference(self, name: str, memory: int) -> None:
        """Loads a trace file of the instrument's memory into reference memory 1 to 4."""
        what = f"loading {name} into reference memory {memory}"
        self._call(self._library.dvQV4200_writeFileToMem, what, {P3: "the name"}, a.name(name, P3, what),
                   a.number(memory, P4, what, "memory", 1, 4))

    # ---- measurements and cursors ------------------------------------------------------

    @locked
    def measure(self, kind: str, channel: int = 1, second: int = 2) -> float | None:
        """One automatic measurement of input `channel` in base units, e.g. "frequency",
        "period", "peak_to_peak", "amplitude", "rise_time" (qv4200.tables.MEASUREMENTS);
        "phase" is between `channel` and `second`. None when the instrument has no value
        (its no-value 9.91E37)."""
        what = f"measuring the {kind} of channel {channel}"
        code = a.choice(tables.MEASUREMENTS, kind, P2, what, "measurement")
        value = lib.ViReal64()
        self._call(self._library.dvQV4200_readMeasurement, what, None, code,
                   a.number(channel, P3, what, "channel", 1, 4) - 1, ctypes.byref(value),
                   a.number(second, P4, what, "second channel", 1, 4) - 1)
        return a.value_or_none(value.value)

    @locked
    def cursors(self, channel: int = 1, mode: str | None = None, positions: Sequence[float] = (),
                auto: bool = False) -> Cursors:
        """Reads the cursors of input `channel`. With `mode` ("off", "time", "phase")
        first places them: `positions` are the time cursors' positions on the screen
        (0 to 2000; two, or three for the phase cursors), `auto` the instrument's
        automatic cursor state."""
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
                   reference, *[ctypes.byref(v) for v in values])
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

    @locked
    def _setup(self, operation: int, name: str | os.PathLike[str], location: str | int, overwrite: bool,
               what: str) -> None:
        where = a.location(location, P3, what)
        if where == h.DVQV4200_LOCATION_PC:
            split(name)  # a file, not a directory
        self._call(self._library.dvQV4200_saveSetup, what, {P4: "the name"}, operation, where,
                   a.name(name, P4, what), a.boolean(overwrite, P5, what, "overwrite"))

    @locked
    def screenshot(self, path: str | os.PathLike[str], color: bool = True, overwrite: bool = False) -> None:
        """Prints the screen to a BMP file in the instrument, fetches it to `path` and
        deletes it in the instrument. The file is read as the block "MMEM:DATA?"
        answers: in colour it is larger than dvQV4200_fileTransfer moves."""
        what = "printing the screen"
        destination = target(path, overwrite, what)
        self._call(self._library.dvQV4200_setHardcopy, what, None, tables.HARDCOPY_LANGUAGES["bmp"],
                   h.DVQV4200_HCOPY_DEST_FILE, HARDCOPY_FILE.encode(), a.boolean(color, P5, what, "color"))
        self._call(self._library.dvQV4200_runHardcopy, what, None, h.VI_TRUE)
        self.check_status(what)
        try:
            self.write(f'MMEM:DATA? "{HARDCOPY_FILE}"')
            picture = hardcopy.read_block(self._library, self._vi, f"fetching {HARDCOPY_FILE}", trailer=2)
        except BaseException:
            with contextlib.suppress(Error):
                self.files.delete(HARDCOPY_FILE)
            raise
        self.files.delete(HARDCOPY_FILE)
        hardcopy.save(picture, destination)


def open(resource: str, id_query: bool = True, reset: bool = False, timeout: Quantity | None = None) -> Scope:
    """Opens a session to the instrument at the VISA `resource` ("ASRL/dev/ttyUSB0::INSTR",
    "TCPIP::192.0.2.7::INSTR") and returns its Scope, a context manager that closes it.

    id_query: check that the instrument is of the QV4200 family;
    reset:    reset it ("*RST") after opening;
    timeout:  the I/O timeout, a time as the qv4200 tool's --timeout takes it ("2 s",
              "500ms") or a number of seconds (the driver's 4 s when None; transfers
              and the self-test take the driver's own longer timeouts).
    """
    library = lib.load()
    what = f"opening {resource}"
    timeout_ms = None if timeout is None else _timeout_ms(timeout, what)
    vi = lib.ViSession()
    status = library.dvQV4200_init(resource.encode("latin-1"), a.boolean(id_query, P2, what, "id_query"),
                                   ctypes.byref(vi))
    if status < 0:
        error = failure(status, vi.value, what)
        if vi.value:  # some failures leave the session open
            library.dvQV4200_close(vi.value)
        raise error
    scope = Scope(vi.value, resource, timeout_ms)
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


def _timeout_ms(timeout: Quantity, what: str) -> int:
    """A timeout in whole milliseconds, from a time or a number of seconds."""
    if isinstance(timeout, bool):
        raise refuse(h.VI_ERROR_PARAMETER1, what, f"timeout {timeout!r} is not a time")
    try:
        seconds = parse("time", timeout)
    except QuantityError as error:
        raise refuse(h.VI_ERROR_PARAMETER1, what, f"timeout: {error}") from None
    if not 0 < seconds < 2**32 / 1000 or round(seconds * 1000) < 1:
        raise refuse(h.VI_ERROR_PARAMETER1, what, f"timeout {timeout!r} is not a positive time of at least 1 ms")
    return int(round(seconds * 1000))
