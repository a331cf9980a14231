"""What the instrument reports, as plain records."""
from __future__ import annotations

from dataclasses import dataclass
from typing import NamedTuple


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
