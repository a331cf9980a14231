"""A trace in volts over time, as read from the instrument or from a trace file."""
from __future__ import annotations

import csv
import os
from dataclasses import dataclass, field
from typing import Any

import numpy as np
import numpy.typing as npt


@dataclass(frozen=True, eq=False)
class Waveform:
    """One trace: `v` in volts at the times `t` in seconds.

    `t` counts from the trigger: the first sample lies at `t0`, the instrument's
    horizontal offset, and the samples follow every `dt` seconds. `channel` is the
    input (1 to 4), or None for a trace read from a file. `metadata` holds the
    instrument's identity, its settings when the trace was taken and the time of the
    reading (UTC, ISO 8601).
    """

    v: npt.NDArray[np.float64]
    dt: float
    t0: float = 0.0
    channel: int | None = None
    metadata: dict[str, Any] = field(default_factory=dict)

    @property
    def t(self) -> npt.NDArray[np.float64]:
        """The time of each sample in seconds, from the trigger."""
        return self.t0 + np.arange(len(self.v), dtype=np.float64) * self.dt

    def __len__(self) -> int:
        return len(self.v)

    def to_dict(self) -> dict[str, Any]:
        """The trace as plain Python values (lists, floats, strings), e.g. for JSON."""
        return {
            "channel": self.channel,
            "dt": self.dt,
            "t0": self.t0,
            "t": self.t.tolist(),
            "v": self.v.tolist(),
            "metadata": self.metadata,
        }

    def save(self, path: str | os.PathLike[str]) -> None:
        """Writes the trace by the file's extension: ".npy", an array of shape (N, 2)
        with the times in column 0 and the volts in column 1; ".csv", a header line
        (time_s, then CH<n>_V, or V for a file's trace) and one line per sample, each
        number written so that it reads back exactly."""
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
        else:
            raise ValueError(f"{name}: cannot tell the format from the extension (.npy or .csv)")
