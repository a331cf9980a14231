"""Arguments as the driver takes them: names and quantities turned into its codes, and
refused, before anything is sent, with the status the driver gives for that
parameter."""
from __future__ import annotations

import os
from typing import Any, Mapping

import numpy as np

from . import _header as h
from .errors import refuse
from .quantities import Quantity, QuantityError, parse
from .quantities import row as _row
from .tables import Names, Row

P2, P3, P4, P5 = h.VI_ERROR_PARAMETER2, h.VI_ERROR_PARAMETER3, h.VI_ERROR_PARAMETER4, h.VI_ERROR_PARAMETER5
P6, P7, P8, P9 = h.VI_ERROR_PARAMETER6, h.VI_ERROR_PARAMETER7, h.VI_ERROR_PARAMETER8, h.VI_ERROR_INSTR_PARAMETER9

LOCATIONS = {"pc": h.DVQV4200_LOCATION_PC, "instrument": h.DVQV4200_LOCATION_INSTRUMENT}


def choice(table: Mapping[Any, int], value: Any, status: int, what: str, label: str) -> int:
    """The code of `value` in `table`. A table of the shared vocabulary (tables.Names)
    takes every spelling of a name, the qv4200 tool's too; others take a name in either
    case."""
    key = value if isinstance(table, Names) or not isinstance(value, str) else value.lower()
    if key not in table:
        names = ", ".join(repr(k) for k in table)
        also = " (or the qv4200 tool's names)" if isinstance(table, Names) else ""
        raise refuse(status, what, f"{label} {value!r} is not one of {names}{also}")
    return table[key]


def boolean(value: Any, status: int, what: str, label: str) -> int:
    if not isinstance(value, (bool, np.bool_, int, np.integer)) or value not in (0, 1):
        raise refuse(status, what, f"{label} {value!r} is not True or False")
    return h.VI_TRUE if value else h.VI_FALSE


def number(value: Any, status: int, what: str, label: str, low: int, high: int) -> int:
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)) or not low <= value <= high:
        raise refuse(status, what, f"{label} {value!r} is not a whole number from {low} to {high}")
    return int(value)


def quantity(kind: str, value: Quantity, status: int, what: str, label: str, exponent: int = 0) -> float:
    try:
        return parse(kind, value, exponent)
    except QuantityError as error:
        raise refuse(status, what, f"{label}: {error}") from None


def row(kind: str, value: Quantity, status: int, what: str, label: str) -> Row:
    """The instrument's row (timebase or range) that `value` names."""
    try:
        return _row(kind, value)
    except QuantityError as error:
        raise refuse(status, what, f"{label}: {error}") from None


def location(value: Any, status: int, what: str) -> int:
    return choice({**LOCATIONS, 0: 0, 1: 1}, value, status, what, "location")


def name(text: str | os.PathLike[str], status: int, what: str) -> bytes:
    name = os.fspath(text)
    try:
        return name.encode("ascii")
    except UnicodeEncodeError:
        raise refuse(status, what, f"the file name {name!r} is not ASCII") from None


def value_or_none(value: float) -> float | None:
    return None if value >= h.DVQV4200_NO_VALUE else value


def timeout(value: Quantity, status: int, what: str) -> int:
    """A session timeout as the qv4200 tool's --timeout takes it ("2 s", "500ms", or a
    number of seconds), in whole milliseconds: above 0 and up to one hour."""
    seconds = quantity("time", value, status, what, "timeout")
    if not 0 < seconds <= 3600:
        raise refuse(status, what, f"timeout {value!r}: give a time above 0 and up to 1 hour")
    return max(1, round(seconds * 1000))
