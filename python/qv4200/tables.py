"""The instrument's rows and keywords as the package offers them: a user says "200 us"
or "dc", the driver takes the row or the code.

The codes come from the header (qv4200.lib); the values of the rows are the
instrument's, and a test checks them against the header's names for them. The names of
the keyword choices the qv4200 tool takes too (measurements, slopes, couplings, trigger
modes, multimeter functions) come from the table the two share (qv4200._vocabulary):
each accepts the package's name ("frequency", "rising"), the tool's ("freq", "rise")
and the table's other spellings, in either case and with "-" or "_".
"""
from __future__ import annotations

from typing import Iterator, Mapping, NamedTuple

from . import _header as h
from . import _vocabulary


class Row(NamedTuple):
    """One row of an instrument table: its code for the driver, its value in base
    units and the name the instrument and the tool write it with."""

    code: int
    value: float
    name: str


def _rows(values: list[tuple[float, str]]) -> tuple[Row, ...]:
    return tuple(Row(code, value, name) for code, (value, name) in enumerate(values))


# Seconds per division of the 35 timebase rows (1-2.5-5 steps with 25, 125 and 250 ns).
TIMEBASES = _rows([
    (1e-9, "1ns"), (2e-9, "2ns"), (5e-9, "5ns"), (10e-9, "10ns"), (25e-9, "25ns"),
    (50e-9, "50ns"), (125e-9, "125ns"), (250e-9, "250ns"), (500e-9, "500ns"),
    (1e-6, "1us"), (2.5e-6, "2.5us"), (5e-6, "5us"), (10e-6, "10us"), (20e-6, "20us"),
    (50e-6, "50us"), (100e-6, "100us"), (200e-6, "200us"), (500e-6, "500us"),
    (1e-3, "1ms"), (2e-3, "2ms"), (5e-3, "5ms"), (10e-3, "10ms"), (20e-3, "20ms"),
    (50e-3, "50ms"), (100e-3, "100ms"), (200e-3, "200ms"), (500e-3, "500ms"),
    (1.0, "1s"), (2.0, "2s"), (5.0, "5s"), (10.0, "10s"), (20.0, "20s"), (50.0, "50s"),
    (100.0, "100s"), (200.0, "200s"),
])

# Full-screen ranges (8 divisions) of the 18 sensitivity rows, with the keyword the
# instrument takes.
RANGES = _rows([
    (20e-3, "20mV"), (40e-3, "40mV"), (80e-3, "80mV"), (160e-3, "160mV"), (400e-3, "400mV"),
    (800e-3, "800mV"), (1.6, "1.6V"), (4.0, "4V"), (8.0, "8V"), (16.0, "16V"), (40.0, "40V"),
    (80.0, "80V"), (160.0, "160V"), (400.0, "400V"), (800.0, "800V"), (1.6e3, "1.6kV"),
    (4e3, "4kV"), (8e3, "8kV"),
])

# The multimeter's fixed ranges.
METER_VOLT_RANGES = _rows([(0.4, "400mV"), (4.0, "4V"), (40.0, "40V"), (400.0, "400V"), (800.0, "800V")])
METER_OHM_RANGES = _rows([
    (80.0, "80Ohm"), (800.0, "800Ohm"), (8e3, "8kOhm"), (80e3, "80kOhm"), (800e3, "800kOhm"),
    (8e6, "8MOhm"), (32e6, "32MOhm"),
])
METER_CAPACITANCE_RANGES = _rows([
    (5e-9, "5nF"), (50e-9, "50nF"), (500e-9, "500nF"), (5e-6, "5uF"), (50e-6, "50uF"),
    (500e-6, "500uF"), (5e-3, "5mF"),
])

# A channel's trace spans the screen's 10 divisions with DVQV4200_TRACE_POINTS samples.
SAMPLES_PER_DIVISION = h.DVQV4200_TRACE_POINTS // 10

PROBES = (h.DVQV4200_PROBE_X1, h.DVQV4200_PROBE_X10, h.DVQV4200_PROBE_X100, h.DVQV4200_PROBE_X1000)


def offset_exponent(timebase: Row) -> int:
    """The unit, 10**exponent seconds, in which the driver takes the horizontal offset
    at a timebase row: ns up to the 500 ns row, us up to 500 us, ms up to 500 ms, s
    from 1 s on."""
    seconds = timebase.value
    return -9 if seconds < 1e-6 else -6 if seconds < 1e-3 else -3 if seconds < 1 else 0


def _choices(prefix: str) -> dict[str, int]:
    """The header's constants that start with `prefix`, by the rest of their name in
    small letters: DVQV4200_COUPLING_DC is "dc" among the prefix DVQV4200_COUPLING_."""
    return {name[len(prefix):].lower(): value for name, value in vars(h).items()
            if name.startswith(prefix) and isinstance(value, int)}


def _key(name: str) -> str:
    """The form two spellings are compared in: small letters, "_" for "-"."""
    return name.lower().replace("-", "_")


class Names(Mapping[str, int]):
    """The names of one family of the shared vocabulary, by the driver's code.

    It iterates (and so lists, in messages) the package's names in the order of their
    codes; looking a name up takes any spelling the table gives for it.
    """

    def __init__(self, family: str):
        rows = sorted((row for row in _vocabulary.ROWS if row[0] == family), key=lambda row: row[1])
        if not rows:
            raise ValueError(f"no family {family!r} in the vocabulary")
        self.family = family
        self._package = {package: code for _, code, _, package, _ in rows}
        self._tool = {code: tool for _, code, tool, _, _ in rows}
        self._spellings = {}
        for _, code, tool, package, also in rows:
            for name in (tool, package, *also):
                self._spellings[_key(name)] = code

    def __getitem__(self, name: str) -> int:
        if not isinstance(name, str):
            raise KeyError(name)
        return self._spellings[_key(name)]

    def __iter__(self) -> Iterator[str]:
        return iter(self._package)

    def __len__(self) -> int:
        return len(self._package)

    def name(self, code: int) -> str:
        """The package's name for `code`."""
        return next(name for name, c in self._package.items() if c == code)

    def tool_name(self, code: int) -> str:
        """The qv4200 tool's name for `code`."""
        return self._tool[code]

    def __repr__(self) -> str:
        return f"Names({self.family!r}: {', '.join(self)})"


COUPLINGS = Names("coupling")
TRIGGER_COUPLINGS = Names("trigger-coupling")
SLOPES = Names("slope")
TRIGGER_MODES = Names("trigger-mode")
PULSE_TYPES = _choices("DVQV4200_PULSE_")
VIDEO_POLARITIES = _choices("DVQV4200_VIDEO_POLARITY_")
VIDEO_STANDARDS = {"525": h.DVQV4200_VIDEO_525_LINES, "625": h.DVQV4200_VIDEO_625_LINES}
CURSOR_MODES = _choices("DVQV4200_CURSORS_")
MEASUREMENTS = Names("measurement")
AVERAGING_TYPES = _choices("DVQV4200_AVERAGING_")
AVERAGE_COUNTS = {int(name): code for name, code in _choices("DVQV4200_AVERAGE_COUNT_").items()}
DISPLAY_MODES = _choices("DVQV4200_DISPLAY_MODE_")
FFT_WINDOWS = _choices("DVQV4200_FFT_WINDOW_")
FFT_SCALES = _choices("DVQV4200_FFT_SCALE_")
OPERATING_MODES = _choices("DVQV4200_MODE_")
LANGUAGES = _choices("DVQV4200_LANGUAGE_")
HARDCOPY_LANGUAGES = _choices("DVQV4200_HCOPY_LANG_")
METER_COUPLINGS = Names("meter-coupling")
METER_FUNCTIONS = Names("meter-function")

# The header's constants of each family of the vocabulary: the package's names are
# theirs (a test checks that the codes agree).
VOCABULARY_HEADER_PREFIXES = {
    "coupling": "DVQV4200_COUPLING_",
    "trigger-coupling": "DVQV4200_TRIG_COUPLING_",
    "slope": "DVQV4200_SLOPE_",
    "trigger-mode": "DVQV4200_TRIG_MODE_",
    "measurement": "DVQV4200_MEAS_",
    "meter-coupling": "DVQV4200_METER_COUPLING_",
    "meter-function": "DVQV4200_METER_",
}

