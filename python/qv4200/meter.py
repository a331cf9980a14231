"""The instrument's multimeter (scope.meter)."""
from __future__ import annotations

import ctypes
from typing import TYPE_CHECKING

from . import _arguments as a
from . import _header as h
from . import lib
from . import tables
from ._arguments import P2, P3, P4, P6, P7, P8
from ._locking import Part, locked
from .errors import refuse
from .quantities import Quantity, QuantityError, fixed_row

if TYPE_CHECKING:
    from .scope import Scope


class Meter(Part):
    """The instrument's multimeter (scope.meter)."""

    def __init__(self, scope: "Scope") -> None:
        super().__init__(scope)
        # The input the last configure() through this Scope set up: what read() reads
        # when it is given no input (the caller's own choice, not the instrument's state).
        self.configured_input: int | None = None

    @locked
    def configure(self, function: str = "volt", input: int = 1, coupling: str = "dc",
                  range: Quantity | None = None) -> None:
        """Sets the multimeter's `function` ("volt", "resistance", "continuity",
        "capacitance", "diode", "pt100"), the coupling of `input` ("ac", "dc", "acdc")
        and its range: None for automatic ranging, else one of the function's fixed
        ranges ("4 V", "8 kOhm", "50 nF"). The operating mode is not changed. A
        following read() without an input reads this `input`."""
        scope = self.scope
        what = f"configuring the multimeter on input {input}"
        code = a.choice(tables.METER_FUNCTIONS, function, P3, what, "function")
        volt = ohm = capacitance = 0
        if range is not None:
            try:
                if code == h.DVQV4200_METER_VOLT:
                    volt = fixed_row("voltage", range, tables.METER_VOLT_RANGES, "voltage range").code
                elif code == h.DVQV4200_METER_RESISTANCE:
                    ohm = fixed_row("resistance", range, tables.METER_OHM_RANGES, "resistance range").code
                elif code == h.DVQV4200_METER_CAPACITANCE:
                    capacitance = fixed_row("capacitance", range, tables.METER_CAPACITANCE_RANGES,
                                            "capacitance range").code
                else:
                    raise QuantityError(f"the function {function!r} has no range")
            except QuantityError as error:
                status = {h.DVQV4200_METER_RESISTANCE: P7, h.DVQV4200_METER_CAPACITANCE: P8}.get(code, P6)
                raise refuse(status, what, f"range: {error}") from None
        scope._call(scope._library.dvQV4200_Meterconfig, what, None, a.number(input, P2, what, "input", 1, 4),
                    code, a.choice(tables.METER_COUPLINGS, coupling, P4, what, "coupling"),
                    h.VI_TRUE if range is None else h.VI_FALSE, volt, ohm, capacitance)
        self.configured_input = input

    @locked
    def read(self, input: int | None = None) -> float | None:
        """The multimeter's reading of `input` in base units; None for the
        instrument's no-value (9.91E37, e.g. an overload). Without `input`, the input
        that configure() set up last through this Scope; when configure() was not
        called, the input must be named (a reading of an input nobody chose is refused,
        not taken from input 1)."""
        scope = self.scope
        if input is None:
            if self.configured_input is None:
                raise refuse(P2, "reading the multimeter",
                             "no input configured through this Scope: name it, e.g. meter.read(1)")
            input = self.configured_input
        what = f"reading the multimeter on input {input}"
        value = lib.ViReal64()
        scope._call(scope._library.dvQV4200_readMeterMeas, what, None, a.number(input, P2, what, "input", 1, 4),
                    ctypes.byref(value))
        return a.value_or_none(value.value)
