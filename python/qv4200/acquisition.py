"""What an acquisition applies, and how its result is judged (Scope.acquire).

A request names some settings; every other setting stays as the instrument has it. A
driver function that sets several settings at once gets the ones not named as they
were read back. Every value is checked against the instrument's tables before anything
is sent. A record counts as the acquisition's only when what it says of itself
(timebase, volts per division; a text header also its source, probe, offset and delay)
equals the settings read back after arming, and when the instrument no longer waits
for a trigger event (or, on an instrument that cannot tell, when the record differs
from the one read before arming).
"""
from __future__ import annotations

import math
from dataclasses import dataclass, field
from typing import Any, Mapping, Sequence

from . import _arguments as a
from . import _header as h
from . import tables
from ._arguments import P2, P3, P4, P5, P6, P7, P9
from .errors import refuse
from .quantities import Quantity, find_row, parse
from .trace_record import COUNTS_PER_DIVISION, TraceRecord

# The largest offset each range row allows, in volts; the probe factor does not scale it.
OFFSET_LIMITS = (0.08, 0.08, 0.4, 0.4, 2.0, 2.0, 2.5, 12.5, 12.5, 64, 64, 64, 640, 640, 640, 6400, 6400, 6400)
# The range rows each probe factor allows (inclusive).
PROBE_ROWS = {1: (0, 11), 10: (3, 14), 100: (6, 17), 1000: (9, 17)}
TRIGGER_LEVEL_LIMIT = 800.0
HOLDOFF_LIMITS = (4e-8, 30.0)
# The horizontal offset lies from -10 to +25 divisions of the timebase.
DELAY_DIVISIONS = (-10.0, 25.0)

# The known setup `defaults=True` asks for, for every setting not named.
DEFAULTS = {"coupling": "dc", "probe": 1, "range": 4.0, "offset": 0.0, "timebase": 200e-6, "delay": 0.0,
            "slope": "rising", "trigger_mode": "auto", "trigger_level": 0.0, "holdoff": 40e-9}

TRIGGER_MODES = ("auto", "normal", "single")
# Both spellings of an edge: the package's and the tool's.
SLOPE_NAMES = {"rising": "rising", "rise": "rising", "falling": "falling", "fall": "falling"}

MINIMUM_TIMEOUT = 2.0
SCREENS = 3  # the default trigger timeout waits this many screen widths (and the holdoff)
WAITING_FOR_TRIGGER = 32  # bit 5 of the SCPI operation condition register
RELATIVE = 1e-6

WHAT = "acquiring"


@dataclass
class Request:
    """The settings a caller named, checked as values (not yet against the instrument)."""

    channels: tuple[int, ...]
    timebase: tables.Row | None = None
    range: tables.Row | None = None
    offset: float | None = None
    probe: int | None = None
    coupling: str | None = None
    delay: float | None = None            # seconds
    trigger_mode: str | None = None
    trigger_level: float | None = None
    trigger_source: int | None = None
    slope: str | None = None
    trigger_timeout: float | None = None  # seconds
    defaults: bool = False

    @staticmethod
    def parse(channels: int | Sequence[int], timebase: Quantity | None, range: Quantity | None,
              offset: Quantity | None, probe: int | None, coupling: str | None, delay: Quantity | None,
              trigger_mode: str | None, trigger_level: Quantity | None, trigger_source: int | None,
              slope: str | None, trigger_timeout: Quantity | None, defaults: bool) -> "Request":
        chosen = (channels,) if isinstance(channels, int) else tuple(channels)
        if not chosen:
            raise refuse(P2, WHAT, "no channel named")
        numbers = tuple(dict.fromkeys(a.number(c, P2, WHAT, "channel", 1, 4) for c in chosen))
        request = Request(numbers, defaults=bool(a.boolean(defaults, P2, WHAT, "defaults")))
        if timebase is not None:
            request.timebase = a.row("timebase", timebase, P2, WHAT, "timebase")
        if range is not None:
            request.range = a.row("range", range, P6, WHAT, "range")
        if offset is not None:
            request.offset = a.quantity("voltage", offset, P7, WHAT, "offset")
        if probe is not None:
            if isinstance(probe, bool) or probe not in tables.PROBES:
                raise refuse(P5, WHAT, f"probe {probe!r} is not one of {', '.join(map(str, tables.PROBES))}")
            request.probe = int(probe)
        if coupling is not None:
            request.coupling = _name(tables.COUPLINGS, coupling, P4, "coupling")
        if delay is not None:
            request.delay = a.quantity("time", delay, P3, WHAT, "delay")
        if trigger_mode is not None:
            request.trigger_mode = _name({m: 0 for m in TRIGGER_MODES}, trigger_mode, P7, "trigger mode")
        if trigger_level is not None:
            request.trigger_level = a.quantity("voltage", trigger_level, P6, WHAT, "trigger level")
        if trigger_source is not None:
            request.trigger_source = a.number(trigger_source, P2, WHAT, "trigger source", 1, 4)
        if slope is not None:
            request.slope = SLOPE_NAMES[_name(SLOPE_NAMES, slope, P3, "slope")]
        if trigger_timeout is not None:
            seconds = a.quantity("time", trigger_timeout, P2, WHAT, "trigger timeout")
            if not seconds > 0:
                raise refuse(P2, WHAT, f"trigger timeout {trigger_timeout!r} is not a positive time")
            request.trigger_timeout = seconds
        return request

    def named(self, key: str) -> Any:
        """The value named for `key`, else the known setup's with `defaults`, else None."""
        value = getattr(self, key, None)
        if value is None and self.defaults:
            return DEFAULTS.get(key)
        return value


def _name(table: Mapping[str, Any], value: Any, status: int, label: str) -> str:
    if not isinstance(value, str) or value.lower() not in table:
        raise refuse(status, WHAT, f"{label} {value!r} is not one of {', '.join(map(repr, table))}")
    return value.lower()


@dataclass
class Plan:
    """The driver calls an acquisition makes, with every argument in place."""

    vertical: list[tuple[int, tuple[Any, ...]]] = field(default_factory=list)  # (channel, verticalSetup args)
    turned_on: set[int] = field(default_factory=set)
    horizontal: tuple[int, float] | None = None      # (timebase row, offset in the row's unit)
    trigger: tuple[Any, ...] | None = None           # setGeneralTrigger args
    single: bool = False
    mode: str = "auto"                               # the arming mode in force after the request
    timebase: float = 0.0                            # the seconds per division asked (or kept)


def _range_row(volts: float) -> tables.Row:
    row = find_row(volts, tables.RANGES)
    if row is None:
        raise refuse(P6, WHAT, f"the instrument's range {volts!r} V is none of its rows")
    return row


def _timebase_row(seconds: float) -> tables.Row:
    row = find_row(seconds, tables.TIMEBASES)
    if row is None:
        raise refuse(P2, WHAT, f"the instrument's timebase {seconds!r} s is none of its rows")
    return row


def plan(request: Request, before: Mapping[str, Any]) -> Plan:
    """The driver calls for `request` on an instrument whose settings read back as
    `before`; refuses, before any traffic, a value the instrument's tables do not allow."""
    result = Plan()
    vertical_named = any(request.named(k) is not None for k in ("range", "offset", "probe", "coupling"))
    for channel in request.channels:
        now = before["channels"][channel]
        if not (vertical_named or not now["displayed"]):
            continue
        probe = request.named("probe") or now["probe"]
        row = request.named("range")
        row = _range_row(row) if isinstance(row, float) else row or _range_row(now["range"])
        low, high = PROBE_ROWS.get(probe, (0, -1))
        if not low <= row.code <= high:
            allowed = f"{tables.RANGES[low].name} to {tables.RANGES[high].name}" if low <= high else "none"
            raise refuse(h.DVQV4200_ERROR_PARAMETER6_INCONSISTENT, WHAT,
                         f"range {row.name} is not available with probe x{probe} on channel {channel} "
                         f"(ranges {allowed})")
        offset = request.named("offset")
        offset = now["offset"] if offset is None else offset
        limit = OFFSET_LIMITS[row.code]
        if not -limit <= offset <= limit:
            raise refuse(P7, WHAT, f"offset {offset:g} V of channel {channel} lies outside the {row.name} range's "
                                   f"+-{limit:g} V")
        coupling = request.named("coupling") or now["coupling"]
        bandwidth = 1 if now["bandwidth"] == "auto" else 0
        if not now["displayed"]:
            result.turned_on.add(channel)
        result.vertical.append((channel, (channel, h.VI_TRUE, tables.COUPLINGS[coupling], probe, row.code,
                                          float(offset), bandwidth)))

    named_timebase = request.named("timebase")
    timebase = (_timebase_row(named_timebase) if isinstance(named_timebase, float) else named_timebase) \
        or _timebase_row(before["timebase"])
    result.timebase = timebase.value
    delay = request.named("delay")
    if named_timebase is not None or delay is not None:
        seconds = before["horizontal_offset"] if delay is None else delay
        exponent = tables.offset_exponent(timebase)
        in_unit = parse("time", seconds, exponent)
        # The bounds as the driver computes them, so that what passes here passes there.
        t = in_unit * 10.0 ** exponent
        earliest, latest = (d * timebase.value for d in DELAY_DIVISIONS)
        if not (earliest <= t <= latest) or math.isnan(t):
            raise refuse(P3, WHAT, f"delay {seconds:g} s lies off the screen at {timebase.name}/div (-10 to +25 "
                                   f"divisions: {earliest:g} s to {latest:g} s); name delay=")
        result.horizontal = (timebase.code, in_unit)

    trigger = before["trigger"]
    before_mode = "auto" if trigger["auto"] else "normal"
    keys = ("trigger_mode", "trigger_level", "trigger_source", "slope")
    mode = request.named("trigger_mode") or before_mode
    result.mode = mode
    if any(request.named(k) is not None for k in keys) or request.defaults:
        source = request.trigger_source or (request.channels[0] if request.defaults else trigger["source"])
        slope = request.named("slope") or trigger["slope"]
        level = request.named("trigger_level")
        level = trigger["level"] if level is None else level
        holdoff = request.named("holdoff") or trigger["holdoff"]
        if not -TRIGGER_LEVEL_LIMIT <= level <= TRIGGER_LEVEL_LIMIT:
            raise refuse(P6, WHAT, f"trigger level {level:g} V lies outside +-{TRIGGER_LEVEL_LIMIT:g} V")
        if not HOLDOFF_LIMITS[0] <= holdoff <= HOLDOFF_LIMITS[1]:
            raise refuse(P9, WHAT, f"the holdoff {holdoff:g} s lies outside 40 ns to 30 s")
        coupling = tables.TRIGGER_COUPLINGS[trigger["coupling"]] if trigger["coupling"] in \
            tables.TRIGGER_COUPLINGS else tables.TRIGGER_COUPLINGS["dc"]
        result.trigger = (source - 1, tables.SLOPES[slope], coupling, trigger["hysteresis"],
                          tables.TRIGGER_MODES[mode], float(level), float(holdoff))
    result.single = mode == "single"
    return result


def default_timeout(after: Mapping[str, Any]) -> float:
    """A few screen widths plus the holdoff, at least 2 s."""
    return max(MINIMUM_TIMEOUT, SCREENS * 10 * float(after["timebase"]) + float(after["trigger"]["holdoff"]))


def belongs(record: TraceRecord, channel: int, after: Mapping[str, Any]) -> bool:
    """Whether the record, read for `channel`, is one acquired with the settings read
    back: its timebase and volts per division, and what else it says of itself (a text
    header's source, probe, offset and delay), are those of the instrument now. What a
    fixed header does not say was taken from the settings, and so agrees with them."""
    setup = after["channels"][channel]
    probe_matches = record.probe is None or record.probe == setup["probe"]
    per_count = record.volts_per_division / COUNTS_PER_DIVISION
    return (record.channel == channel and probe_matches
            and math.isclose(record.timebase, after["timebase"], rel_tol=RELATIVE)
            and math.isclose(record.volts_per_division, setup["range"] / 8, rel_tol=RELATIVE)
            # A text header's offset and delay round to a count and a sample.
            and abs(record.offset - setup["offset"]) <= 2 * per_count + 1e-12
            and abs(record.t0 - after["horizontal_offset"]) <= record.sample_interval)


_PREFIXES = ((1e9, "G"), (1e6, "M"), (1e3, "k"), (1.0, ""), (1e-3, "m"), (1e-6, "u"), (1e-9, "n"), (1e-12, "p"))


def quantity_text(value: float, unit: str) -> str:
    """A value as a person writes it: 3 V, 500 mV, 1 ms, 200 us."""
    if value == 0 or not math.isfinite(value):
        return f"{value:g} {unit}"
    for factor, prefix in _PREFIXES:
        if abs(value) >= factor * (1 - 1e-9):
            return f"{round(value / factor, 9):g} {prefix}{unit}"
    return f"{value:g} {unit}"


def no_trigger_text(timeout: float, after: Mapping[str, Any], mode: str, asked_timebase: float,
                    shown: TraceRecord | None) -> str:
    """The sentence a NoTriggerError carries."""
    trigger = after["trigger"]
    text = (f"no trigger within {quantity_text(timeout, 's')}: channel {trigger['source']} never crossed "
            f"{quantity_text(trigger['level'], 'V')} ({mode} mode, {trigger['slope']} edge)")
    if shown is not None and not math.isclose(shown.timebase, asked_timebase, rel_tol=RELATIVE):
        return text + f"; the instrument still shows the acquisition made at {quantity_text(shown.timebase, 's')}/div"
    return text + "; the instrument still shows its last acquisition"
