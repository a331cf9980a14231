"""A trace in volts over time, as read from the instrument or from a trace file."""
from __future__ import annotations

import csv
import datetime
import json
import os
from typing import Any

import numpy as np
import numpy.typing as npt

from .settings import thaw


class Waveform:
    """One trace: `v` in volts at the times `t` in seconds.

    `t` counts from the trigger: the first sample lies at `t0`, and the samples follow
    every `dt` seconds. `channel` is the input (1 to 4), or None for a trace read from
    a file. `metadata` holds the instrument's "identity", the "resource", the "time" of
    the reading (a datetime in UTC) and, for a channel's trace, the instrument's
    "settings" read back when it was taken (a read-only mapping, as Scope.settings()
    gives them).

    A trace of Scope.acquire or Scope.read_waveform is labelled from its own record
    and the settings read back: `dt`, `t0` and `channel` are the record's, and the
    metadata adds its "timebase" (s per division), "range" (8 divisions, V),
    "volts_per_division", "offset" (V), "probe" and "coupling", whether it is
    "clipped" (a sample at the record's full scale), the record's "layout" ("fixed" or
    "text"), the "trigger" as read back, and "turned_on" (acquire switched the trace
    on). A fixed-header record says only its timebase and sensitivity: its channel is
    the one asked for, and its t0, offset, probe and coupling are as read back.
    """

    __slots__ = ("v", "dt", "t0", "channel", "metadata")

    def __init__(self, v: npt.NDArray[np.float64], dt: float, t0: float = 0.0, channel: int | None = None,
                 metadata: dict[str, Any] | None = None) -> None:
        self.v = v
        self.dt = dt
        self.t0 = t0
        self.channel = channel
        self.metadata: dict[str, Any] = {} if metadata is None else metadata

    def __repr__(self) -> str:
        source = f"channel {self.channel}" if self.channel is not None else "a file"
        return f"<qv4200.Waveform of {source}: {len(self.v)} points, dt={self.dt!r} s, t0={self.t0!r} s>"

    @property
    def t(self) -> npt.NDArray[np.float64]:
        """The time of each sample in seconds, from the trigger."""
        return self.t0 + np.arange(len(self.v), dtype=np.float64) * self.dt

    def __len__(self) -> int:
        return len(self.v)

    def to_dict(self) -> dict[str, Any]:
        """The trace as plain Python values (lists, floats, strings; the time in ISO
        8601), e.g. for JSON."""
        metadata = {key: value.isoformat() if isinstance(value, datetime.datetime) else value
                    for key, value in thaw(self.metadata).items()}
        return {
            "channel": self.channel,
            "dt": self.dt,
            "t0": self.t0,
            "t": self.t.tolist(),
            "v": self.v.tolist(),
            "metadata": metadata,
        }

    def save(self, path: str | os.PathLike[str]) -> None:
        """Writes the trace by the file's extension: ".npy", an array of shape (N, 2)
        with the times in column 0 and the volts in column 1; ".csv", a header line
        (time_s, then CH<n>_V, or V for a file's trace) and one line per sample, each
        number written so that it reads back exactly; ".json", the plain values of
        to_dict() with the metadata."""
        name = os.fspath(path)
        extension = os.path.splitext(name)[1].lower()
        if extension == ".npy":
            np.save(name, np.column_stack([self.t, self.v]))
        elif extension == ".csv":
            column = f"CH{self.channel}_V" if self.channel is not None else "V"
            with open(name, "w", newline="") as out:
                writer = csv.writer(out)
                writer.writerow(["time_s", column])
                writer.writerows(zip(map(repr, self.t.tolist()), map(repr, self.v.tolist())))
        elif extension == ".json":
            with open(name, "w") as out:
                json.dump(self.to_dict(), out)
        else:
            raise ValueError(f"{name}: cannot tell the format from the extension (.npy, .csv or .json)")
