"""A snapshot of the instrument's settings, asked with the query form of each command
the driver sends ("VOLT1:RANG:PTP?" for "VOLT1:RANG:PTP 4V")."""
from __future__ import annotations

from types import MappingProxyType
from typing import Any, Callable, Mapping

from . import _header as h
from .errors import Error
from .quantities import QuantityError, parse

_COUPLINGS = {"AC": "ac", "DC": "dc", "GRO": "gnd"}
_SLOPES = {"POS": "rising", "NEG": "falling"}


def _number(text: str) -> float:
    return float(text)


def _flag(text: str) -> bool:
    return bool(int(text))


def _voltage(text: str) -> float:
    # A range answers as its keyword ("800mV", "1.6kV") or as a number of volts.
    return parse("voltage", text)


def _source(text: str) -> int:
    if not text.upper().startswith("INT"):
        raise ValueError(text)
    return int(text[3:])


def _keyword(table: dict[str, str]) -> Callable[[str], str]:
    return lambda text: table[text.upper()]


# (key, query, reading of the reply), in the order they are asked.
GENERAL = (
    ("timebase", "DISP:TRAC:X:PDIV?", _number),
    ("horizontal_offset", "SWE:OFFS:TIME?", _number),
    ("running", "TRIG:RUN:STAT?", _flag),
)
CHANNEL = (
    ("displayed", "DISP:TRAC:STAT{n}?", _flag),
    ("coupling", "INP{n}:COUP?", _keyword(_COUPLINGS)),
    ("range", "VOLT{n}:RANG:PTP?", _voltage),
    ("offset", "VOLT{n}:RANG:OFFS?", _number),
    ("probe", "DISP:TRAC:Y:PDIV{n}?", lambda text: int(float(text))),
    ("bandwidth", "SENS:BAND{n}:AUTO?", lambda text: "auto" if _flag(text) else "fixed"),
)
TRIGGER = (
    ("source", "TRIG:SOUR?", _source),
    ("slope", "TRIG:SLOP?", _keyword(_SLOPES)),
    ("level", "TRIG:LEV?", _number),
    ("holdoff", "TRIG:HOLD?", _number),
    ("hysteresis", "TRIG:HYST?", lambda text: int(float(text))),
    ("coupling", "TRIG:COUP?", _keyword(_COUPLINGS)),
    ("auto", "TRIG:ATRIG?", _flag),
)


def read_settings(query: Callable[[str], str]) -> dict[str, Any]:
    """The settings, each read with `query` (a Scope's query)."""

    def ask(command: str, reading: Callable[[str], Any]) -> Any:
        reply = query(command)
        try:
            return reading(reply.strip())
        except (ValueError, KeyError, QuantityError):
            raise Error(h.VI_ERROR_INSTR_INTERPRETING_RESPONSE,
                        f"reading the settings: {command} answered {reply!r}") from None

    snapshot: dict[str, Any] = {key: ask(command, reading) for key, command, reading in GENERAL}
    snapshot["channels"] = {
        n: {key: ask(command.format(n=n), reading) for key, command, reading in CHANNEL} for n in range(1, 5)
    }
    snapshot["trigger"] = {key: ask(command, reading) for key, command, reading in TRIGGER}
    return snapshot


def freeze(settings: Mapping[str, Any]) -> Mapping[str, Any]:
    """A read-only view of a snapshot, which waveforms share without copying it."""
    return MappingProxyType({k: freeze(v) if isinstance(v, Mapping) else v for k, v in settings.items()})


def thaw(settings: Mapping[Any, Any]) -> dict[Any, Any]:
    """A plain copy of a snapshot, for the caller to keep or change."""
    return {k: thaw(v) if isinstance(v, Mapping) else v for k, v in settings.items()}
