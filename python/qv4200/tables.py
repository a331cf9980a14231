"""The instrument's rows and keywords as the package offers them: a user says "200 us"
or "dc", the driver takes the row or the code.

The codes come from the header (qv4200.lib); the values of the rows are the
instrument's, and a test checks them against the header's names for them.
"""
from __future__ import annotations

from typing import NamedTuple

from . import _header as h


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


COUPLINGS = _choices("DVQV4200_COUPLING_")
TRIGGER_COUPLINGS = _choices("DVQV4200_TRIG_COUPLING_")
SLOPES = _choices("DVQV4200_SLOPE_")
TRIGGER_MODES = _choices("DVQV4200_TRIG_MODE_")
PULSE_TYPES = _choices("DVQV4200_PULSE_")
VIDEO_POLARITIES = _choices("DVQV4200_VIDEO_POLARITY_")
VIDEO_STANDARDS = {"525": h.DVQV4200_VIDEO_525_LINES, "625": h.DVQV4200_VIDEO_625_LINES}
CURSOR_MODES = _choices("DVQV4200_CURSORS_")
MEASUREMENTS = _choices("DVQV4200_MEAS_")
AVERAGING_TYPES = _choices("DVQV4200_AVERAGING_")
AVERAGE_COUNTS = {int(name): code for name, code in _choices("DVQV4200_AVERAGE_COUNT_").items()}
DISPLAY_MODES = _choices("DVQV4200_DISPLAY_MODE_")
FFT_WINDOWS = _choices("DVQV4200_FFT_WINDOW_")
FFT_SCALES = _choices("DVQV4200_FFT_SCALE_")
OPERATING_MODES = _choices("DVQV4200_MODE_")
LANGUAGES = _choices("DVQV4200_LANGUAGE_")
HARDCOPY_LANGUAGES = _choices("DVQV4200_HCOPY_LANG_")
METER_COUPLINGS = _choices("DVQV4200_METER_COUPLING_")
METER_FUNCTIONS = {
    "volt": h.DVQV4200_METER_VOLT,
    "resistance": h.DVQV4200_METER_RESISTANCE,
    "continuity": h.DVQV4200_METER_CONTINUITY,
    "capacitance": h.DVQV4200_METER_CAPACITANCE,
    "diode": h.DVQV4200_METER_DIODE,
    "pt100": h.DVQV4200_METER_PT100,
}

