"""Quantities as users write them: "200 us", "4V", "-1.5 V", "4.7 kOhm", or a number in
base units.

The qv4200 tool accepts and refuses the same texts (tests/data/quantities.tsv is the
table both are tested with); the units and prefixes come from the vocabulary the two
share (data/vocabulary.tsv).
"""
from __future__ import annotations

import decimal
import math
import numbers
import re
from typing import Sequence, Union

from . import _vocabulary
from .tables import RANGES, TIMEBASES, Row

Quantity = Union[str, float, int]

def _spellings(family: str) -> dict[str, int]:
    """Every spelling of `family` in the vocabulary shared with the qv4200 tool, exactly
    as written (letter case counts for units and prefixes), with its code."""
    found: dict[str, int] = {}
    for row_family, code, tool, package, also in _vocabulary.ROWS:
        if row_family == family:
            for name in (tool, package, *also):
                found.setdefault(name, code)
    return found


# The unit symbols of each kind, from the shared vocabulary; a prefix may stand before
# any of them.
UNITS: dict[str, tuple[str, ...]] = {
    kind: tuple(_spellings(f"unit-{unit}"))
    for kind, unit in [("timebase", "time"), ("range", "voltage"), ("voltage", "voltage"),
                       ("time", "time"), ("frequency", "frequency"), ("resistance", "resistance"),
                       ("current", "current"), ("capacitance", "capacitance")]
}

# The two kinds whose value must be one of the instrument's rows.
ROWS: dict[str, tuple[str, Sequence[Row]]] = {
    "timebase": ("timebase", TIMEBASES),
    "range": ("sensitivity", RANGES),
}

# Decimal exponents of the prefixes, from the shared vocabulary; the value is formed in
# decimal, so that "200 us" is the double nearest to 0.0002, as "2e-4" is.
PREFIXES = _spellings("prefix")

_NUMBER = re.compile(r"([+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)?)\s*(.*)", re.S)


class QuantityError(ValueError):
    """A quantity the package refuses, with the reason."""


def _unit_exponent(kind: str, unit: str, text: str) -> int:
    symbols = UNITS[kind]
    if not unit or unit in symbols:
        return 0
    if unit[0] in PREFIXES and unit[1:] in symbols:
        return PREFIXES[unit[0]]
    prefixes = list(PREFIXES)
    raise QuantityError(
        f"{text!r}: the unit {unit!r} is not one of a {kind}'s "
        f"({symbols[0]}, optionally after a prefix {', '.join(prefixes[:-1])} or {prefixes[-1]})"
    )


def _decimal(kind: str, text: str) -> decimal.Decimal:
    match = _NUMBER.fullmatch(text.strip())
    if not match:
        raise QuantityError(f"{text!r} is not a {kind}: a number, optionally with its unit, e.g. {example(kind)!r}")
    number, unit = match.groups()
    value = decimal.Decimal(number).scaleb(_unit_exponent(kind, unit, text))
    if not math.isfinite(float(value)):
        raise QuantityError(f"{text!r} is not a finite {kind}")
    return value


def example(kind: str) -> str:
    """A text that the kind accepts, for messages."""
    return {"timebase": "200 us", "range": "4 V", "voltage": "100 mV", "time": "-250 us",
            "frequency": "1 kHz", "resistance": "4.7 kOhm", "current": "10 mA",
            "capacitance": "50 nF"}[kind]


def nearest(value: float, rows: Sequence[Row]) -> Row:
    """The row nearest to `value` (above 0), by ratio (the rows grow in 1-2-5 steps)."""
    return min(rows, key=lambda row: abs(math.log(value / row.value)))


def find_row(value: float, rows: Sequence[Row]) -> Row | None:
    """The row whose value is `value` (to a part in 10**9), or None."""
    for row in rows:
        if math.isclose(value, row.value, rel_tol=1e-9):
            return row
    return None


def parse(kind: str, quantity: Quantity, exponent: int = 0) -> float:
    """The value of `quantity` for `kind` in base units, or in units of 10**exponent
    (the scaling is done in decimal: "-2 ms" in microseconds is exactly -2000).

    `quantity` is a text with or without its unit ("200 us", "200us", "2e-4"), or a
    number in base units. For "timebase" and "range" the value must be one of the
    instrument's rows, and a bare small integer is refused, since it could be meant
    as a row number. Raises QuantityError with the reason.
    """
    if kind not in UNITS:
        raise ValueError(f"unknown kind of quantity {kind!r} (one of {', '.join(UNITS)})")
    if isinstance(quantity, bool) or not isinstance(quantity, (str, numbers.Real)):
        raise QuantityError(f"{quantity!r} is not a {kind}: give a number or a text such as {example(kind)!r}")
    typed = isinstance(quantity, str)
    if isinstance(quantity, numbers.Integral):
        quantity = str(int(quantity))
    if isinstance(quantity, str):
        text = quantity
        value = _decimal(kind, text)
    else:
        text = repr(float(quantity))
        if not math.isfinite(float(quantity)):
            raise QuantityError(f"{text} is not a finite {kind}")
        value = decimal.Decimal(text)  # the shortest text that reads back as the number
    if kind in ROWS:
        what, rows = ROWS[kind]
        # A text of digits alone could be meant as a row, whatever its size ("20" and "50"
        # alike); a whole number given as a number is in base units unless it is small
        # enough to be a row's index.
        typed_digits = typed and text.strip().isdigit()
        if typed_digits or (text.strip().isdigit() and int(text) < len(rows)):
            raise QuantityError(
                f"{text.strip()!r} could be a row number: give the {kind} with its unit, "
                f"e.g. '{text.strip()} {UNITS[kind][0]}'"
            )
        if not float(value) > 0:
            raise QuantityError(
                f"{text!r} is not a {what} of the instrument: give a value above 0 "
                f"(one of {', '.join(r.name for r in rows)})"
            )
        if find_row(float(value), rows) is None:
            raise QuantityError(
                f"{text!r} is not a {what} of the instrument (nearest: {nearest(float(value), rows).name})"
            )
    return float(value.scaleb(-exponent))


def row(kind: str, quantity: Quantity) -> Row:
    """The instrument's row (timebase or range) that `quantity` names."""
    rows = ROWS[kind][1]
    found = find_row(parse(kind, quantity), rows)
    assert found is not None
    return found


def fixed_row(kind: str, quantity: Quantity, rows: Sequence[Row], what: str) -> Row:
    """The row of a fixed table (the multimeter's ranges) that `quantity` names."""
    value = parse(kind, quantity)
    found = find_row(value, rows)
    if found is None:
        raise QuantityError(f"{quantity!r} is not a {what} (one of {', '.join(r.name for r in rows)})")
    return found
