"""One input of the instrument (scope.channel(n))."""
from __future__ import annotations

from typing import TYPE_CHECKING

from . import _arguments as a
from . import _header as h
from . import tables
from ._arguments import P3, P4, P5, P6, P7, P8
from ._locking import Part, locked
from .errors import refuse
from .quantities import Quantity
from .waveform import Waveform

if TYPE_CHECKING:
    from .scope import Scope


class Channel(Part):
    """One input of a Scope (scope.channel(n))."""

    def __init__(self, scope: "Scope", number: int) -> None:
        super().__init__(scope)
        self.number = number

    def __repr__(self) -> str:
        return f"<qv4200.Channel {self.number} of {self.scope.resource}>"

    @locked
    def configure(self, range: Quantity = "4 V", coupling: str = "dc", probe: int = 1, offset: Quantity = "0 V",
                  bandwidth: str | bool = "auto", displayed: bool = True) -> None:
        """Sets the input: its full-screen `range` (8 divisions; one of the instrument's
        rows, which the probe factor limits), `coupling` ("ac", "dc", "gnd"), `probe`
        factor (1, 10, 100, 1000), vertical `offset` (within the range's limit),
        `bandwidth` ("auto" or "fixed") and whether its trace is `displayed`."""
        scope = self.scope
        what = f"configuring channel {self.number}"
        sensitivity = a.row("range", range, P6, what, "range")
        if probe not in tables.PROBES or isinstance(probe, bool):
            raise refuse(P5, what, f"probe {probe!r} is not one of {', '.join(map(str, tables.PROBES))}")
        automatic = a.choice({"auto": 1, "fixed": 0, True: 1, False: 0}, bandwidth, P8, what, "bandwidth")
        scope._call(scope._library.dvQV4200_verticalSetup, what,
                    {P6: "range", h.DVQV4200_ERROR_PARAMETER6_INCONSISTENT: f"range {sensitivity.name} with "
                     f"probe x{probe}", P7: "offset"},
                    self.number, a.boolean(displayed, P3, what, "displayed"),
                    a.choice(tables.COUPLINGS, coupling, P4, what, "coupling"), int(probe), sensitivity.code,
                    a.quantity("voltage", offset, P7, what, "offset"), automatic)

    def read(self) -> Waveform:
        """The input's current trace (scope.read_waveform)."""
        return self.scope.read_waveform(self.number)

    def measure(self, kind: str) -> float | None:
        """One automatic measurement of the input (scope.measure)."""
        return self.scope.measure(kind, self.number)
