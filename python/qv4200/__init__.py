"""The QV4200 oscilloscope from Python: the driver's C library through ctypes, with
NumPy arrays for waveforms, and the instrument simulator as a test fixture.

    import qv4200
    with qv4200.Simulator() as sim, qv4200.open(sim.resource) as scope:
        scope.channel(1).configure(range="4 V", coupling="dc")
        scope.horizontal(scale="200 us")
        wave = scope.read_waveform(1)          # wave.t, wave.v: NumPy arrays
        waves = scope.acquire([1, 2], timebase="1 ms", trigger_mode="normal", trigger_level="0.5 V")

qv4200.lib is the C interface itself, function by function.
"""
from .errors import ClippedWarning, CompletionWarning, Error, NoTriggerError, ParameterError, status_name
from .quantities import QuantityError
from .quantities import parse as parse_quantity
from ._locate import LibraryNotFound, SimulatorNotFound
from .channel import Channel
from .files import Files
from .meter import Meter
from .records import Cursors, FileEntry, Identity, SelfTest
from .scope import Scope, open
from .trigger import Trigger
from .simulator import Simulator, SimulatorError
from .waveform import Waveform

__version__ = "1.0.0"

__all__ = [
    "Channel", "ClippedWarning", "CompletionWarning", "Cursors", "Error", "FileEntry", "Files", "Identity",
    "LibraryNotFound", "Meter", "NoTriggerError", "ParameterError", "QuantityError", "Scope", "SelfTest",
    "Simulator", "SimulatorError", "SimulatorNotFound", "Trigger", "Waveform", "open", "parse_quantity",
    "status_name",
]
