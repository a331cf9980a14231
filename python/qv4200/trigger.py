"""The instrument's triggers (scope.trigger): the edge trigger with the arming mode,
and the pulse, delayed, count and video triggers that follow that mode."""
from __future__ import annotations

from typing import Callable

from . import _arguments as a
from . import tables
from ._arguments import P2, P3, P4, P5, P6, P7, P9
from ._locking import Part, locked
from .quantities import Quantity


class Trigger(Part):
    """scope.trigger(...) sets the edge trigger; .pulse(), .delayed(), .count() and
    .video() the other trigger types."""

    @locked
    def __call__(self, source: int = 1, level: Quantity = "0 V", slope: str = "rising", coupling: str = "dc",
                 mode: str = "auto", holdoff: Quantity = "40 ns", hysteresis: int = 0) -> None:
        """Sets the edge trigger on input `source` and the arming mode ("normal",
        "auto", "single"; one mode for the whole process, which the other trigger
        types follow). `coupling` is "ac", "dc", "high_pass" or "low_pass"; `slope`
        "rising" or "falling"; `hysteresis` 0 to 3."""
        scope = self.scope
        what = "setting the trigger"
        scope._call(scope._library.dvQV4200_setGeneralTrigger, what,
                    {P5: "hysteresis", P6: "level", P9: "holdoff"},
                    a.number(source, P2, what, "source", 1, 4) - 1,
                    a.choice(tables.SLOPES, slope, P3, what, "slope"),
                    a.choice(tables.TRIGGER_COUPLINGS, coupling, P4, what, "coupling"),
                    a.number(hysteresis, P5, what, "hysteresis", 0, 3),
                    a.choice(tables.TRIGGER_MODES, mode, P7, what, "mode"),
                    a.quantity("voltage", level, P6, what, "level"),
                    a.quantity("time", holdoff, P9, what, "holdoff"))

    @locked
    def pulse(self, width: Quantity, compare: str = "greater") -> None:
        """Triggers on a pulse whose width is "equal" to, "greater" or "less" than `width`."""
        scope = self.scope
        what = "setting the pulse trigger"
        scope._call(scope._library.dvQV4200_setPulsTrigger, what, {P9: "width"},
                    a.choice(tables.PULSE_TYPES, compare, P2, what, "compare"),
                    a.quantity("time", width, P9, what, "width"))

    def delayed(self, delay: Quantity, source: int = 1, level: Quantity = "0 V", slope: str = "rising",
                coupling: str = "dc", holdoff: Quantity = "40 ns", hysteresis: int = 0) -> None:
        """Triggers `delay` after an arming edge on input `source`."""
        what = "setting the delayed trigger"
        self._armed(self.scope._library.dvQV4200_setDelayedTrigger, what, "delay",
                    lambda: a.quantity("time", delay, P6, what, "delay"),
                    source, level, slope, coupling, holdoff, hysteresis)

    def count(self, events: int, source: int = 1, level: Quantity = "0 V", slope: str = "rising",
              coupling: str = "dc", holdoff: Quantity = "40 ns", hysteresis: int = 0) -> None:
        """Triggers after `events` events (3 to 16384) that follow an arming edge on
        input `source`."""
        what = "setting the count trigger"
        self._armed(self.scope._library.dvQV4200_setCountTrigger, what, "events",
                    lambda: a.number(events, P6, what, "events", -(2**31), 2**31 - 1),
                    source, level, slope, coupling, holdoff, hysteresis)

    @locked
    def video(self, line: int, standard: str = "625", polarity: str = "negative",
              holdoff: Quantity = "40 ns") -> None:
        """Triggers on video line `line` (1 to 625) of the "525" or "625" line standard,
        with "positive" or "negative" synchronisation."""
        scope = self.scope
        what = "setting the video trigger"
        scope._call(scope._library.dvQV4200_setVideoTrigger, what, {P5: "line", P9: "holdoff"},
                    a.choice(tables.VIDEO_STANDARDS, str(standard), P3, what, "standard"),
                    a.choice(tables.VIDEO_POLARITIES, polarity, P4, what, "polarity"),
                    a.number(line, P5, what, "line", -(2**15), 2**15 - 1),
                    a.quantity("time", holdoff, P9, what, "holdoff"))


    @locked
    def _armed(self, function: Callable[..., int], what: str, label: str, value: Callable[[], float],
               source: int, level: Quantity, slope: str, coupling: str, holdoff: Quantity, hysteresis: int) -> None:
        """The delayed and count triggers: the arming event's arguments, then `value`
        (parameter 6, checked after them), then the holdoff."""
        scope = self.scope
        scope._call(function, what, {P5: "hysteresis or level", P6: label, P9: "holdoff"},
                    a.number(source, P2, what, "source", 1, 4), a.choice(tables.SLOPES, slope, P3, what, "slope"),
                    a.choice(tables.TRIGGER_COUPLINGS, coupling, P4, what, "coupling"),
                    a.number(hysteresis, P5, what, "hysteresis", 0, 3),
                    a.quantity("voltage", level, P5, what, "level"), value(),
                    a.quantity("time", holdoff, P9, what, "holdoff"))
