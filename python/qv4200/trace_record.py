"""A channel's waveform record as the instrument sends it ("TRAC? INT<n>"), decoded
with NumPy: the samples in volts and every label the record carries itself.

Two layouts. The fixed-header record is a block "#510034" whose header defines two
bytes: byte 10 the timebase row and byte 30 the sensitivity code; 2500 samples follow
at byte 41. The other header bytes mean nothing an instrument promises, so they are
not read: such a record's channel is the one its query asked for, and its offset (the
screen's centre line) and t0 (the horizontal offset) are the settings read back. The
text-header record has "keyword value;" fields (TIME:SCALe, SIZE, ZERO:OFFSet, SOURce,
COUPling, PROBe, RANGe, VOLT:SCALe, DELay) before the block "#5100..." of its samples,
and is taken at its word. A sample is a signed 32-bit big-endian count; 32768 counts
make a division, 250 samples a division, and the zero level of a fixed header is
393216 counts (12 divisions).
"""
from __future__ import annotations

import re
from dataclasses import dataclass

import numpy as np
import numpy.typing as npt

from . import _header as h
from .errors import Error
from .tables import RANGES, SAMPLES_PER_DIVISION, TIMEBASES

FIXED_MARKER = b"#510034"
TEXT_MARKER = b"#5100"
COUNTS_PER_DIVISION = 32768
ZERO_LEVEL = 12 * COUNTS_PER_DIVISION
FIXED_SAMPLES = 2500
FIXED_SAMPLES_OFFSET = 41
# The sensitivity codes 0 to 15 of a fixed-header record are the first 16 range rows.
SENSITIVITY_CODES = 16
# The acquisition keeps 12 divisions above and below the screen's centre line: a sample
# there is at the record's full scale.
FULL_SCALE_DIVISIONS = 12

FIXED_TIMEBASE_CODE = 10
FIXED_SENSITIVITY_CODE = 30

_TEXT_COUPLINGS = {"AC": "ac", "DC": "dc", "GRO": "gnd"}


@dataclass(frozen=True)
class TraceRecord:
    """One decoded record: what the instrument says it acquired."""

    layout: str                   # "fixed" or "text"
    channel: int                  # 1 to 4: the record's source, else the channel asked for
    volts: npt.NDArray[np.float64]
    sample_interval: float        # s
    volts_per_division: float
    offset: float                 # V on the screen's centre line
    t0: float                     # s from the trigger to sample 0
    probe: int | None             # None when the record does not say
    coupling: str | None          # "ac", "dc", "gnd"; None when the record does not say

    @property
    def timebase(self) -> float:
        """Seconds per division."""
        return self.sample_interval * SAMPLES_PER_DIVISION

    @property
    def range(self) -> float:
        """The full-screen range (8 divisions) in volts."""
        return 8 * self.volts_per_division

    @property
    def clipped(self) -> bool:
        """Whether any sample lies at the record's full scale (12 divisions from the
        centre line), where the acquisition cuts the signal off."""
        limit = FULL_SCALE_DIVISIONS * self.volts_per_division * (1 - 1e-6)
        return bool(np.any(np.abs(self.volts - self.offset) >= limit))


def _invalid(what: str, why: str) -> Error:
    return Error(h.VI_ERROR_INSTR_INTERPRETING_RESPONSE, f"{what}: the record {why}")


def decode(record: bytes, what: str, channel: int, offset: float, t0: float) -> TraceRecord:
    """Decodes a record (the instrument's reply from its start: the fixed header's "#"
    or the text header's first field) of the query for `channel`. `offset` and `t0`
    are that channel's vertical and the horizontal offset as read back: what a fixed
    header does not say. Raises Error for a record it cannot read."""
    fixed = record.find(FIXED_MARKER, 0, 20)
    if fixed >= 0:
        return _fixed(record[fixed:], what, channel, offset, t0)
    text = record.find(TEXT_MARKER, 0, 200)
    if text >= 0:
        return _text(record, text, what, channel)
    raise _invalid(what, "has neither a fixed nor a text header")


def _fixed(record: bytes, what: str, channel: int, offset: float, t0: float) -> TraceRecord:
    end = FIXED_SAMPLES_OFFSET + 4 * FIXED_SAMPLES
    if len(record) < end:
        raise _invalid(what, f"ends after {len(record)} of its {end} bytes")
    timebase_code, sensitivity = record[FIXED_TIMEBASE_CODE], record[FIXED_SENSITIVITY_CODE]
    if timebase_code >= len(TIMEBASES) or sensitivity >= SENSITIVITY_CODES:
        raise _invalid(what, f"has timebase code {timebase_code} and sensitivity code {sensitivity}")
    interval = TIMEBASES[timebase_code].value / SAMPLES_PER_DIVISION
    per_division = RANGES[sensitivity].value / 8
    per_count = per_division / COUNTS_PER_DIVISION
    counts = np.frombuffer(record, dtype=">i4", count=FIXED_SAMPLES, offset=FIXED_SAMPLES_OFFSET)
    return TraceRecord(
        layout="fixed", channel=channel,
        volts=(counts.astype(np.float64) - ZERO_LEVEL) * per_count,
        sample_interval=interval, volts_per_division=per_division, offset=offset, t0=t0,
        probe=None, coupling=None)


_FIELD = re.compile(rb"\s*([A-Za-z:]+)\s+([^;]*);")


def _text(record: bytes, marker: int, what: str, channel: int) -> TraceRecord:
    fields = {key.decode("ascii").upper(): value.decode("latin-1").strip()
              for key, value in _FIELD.findall(record[:marker])}

    def number(key: str) -> float:
        try:
            return float(fields[key])
        except (KeyError, ValueError):
            raise _invalid(what, f"has no number in its field {key}") from None

    interval = number("TIME:SCALE")
    size = int(number("SIZE"))
    zero = number("ZERO:OFFSET")
    per_count = number("VOLT:SCALE")
    delay = number("DELAY") if "DELAY" in fields else 0.0
    # A source the record does not name (or not as an input) is the channel asked for.
    source = fields.get("SOURCE", "")
    named = int(source[3]) if re.fullmatch(r"INT[1-4]", source, re.I) else channel
    digits = record[marker + 2:marker + 7]
    length = int(digits) if digits.isdigit() else -1
    start = marker + 7
    if not 0 <= size <= length // 4 or len(record) < start + 4 * size:
        raise _invalid(what, f"announces {size} samples in a block of {length} bytes, "
                             f"{len(record) - start} received")
    probe = fields.get("PROBE", "")
    counts = np.frombuffer(record, dtype=">i4", count=size, offset=start)
    return TraceRecord(
        layout="text", channel=named,
        volts=(counts.astype(np.float64) - zero) * per_count,
        sample_interval=interval, volts_per_division=per_count * COUNTS_PER_DIVISION,
        offset=(ZERO_LEVEL - zero) * per_count, t0=delay,
        probe=int(probe) if probe.isdigit() and int(probe) else None,
        coupling=_TEXT_COUPLINGS.get(fields.get("COUPLING", "").upper()))
