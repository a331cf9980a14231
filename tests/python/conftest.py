"""Fixtures of the package's tests: simulators on both fronts and Scopes open on them.

ctest runs these with $QV4200_LIBRARY and $QV4200_SIM naming the build's library and
simulator; run by hand, they default to those of build/.
"""
from __future__ import annotations

import ctypes
import os
import pathlib
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "python"))
os.environ.setdefault("QV4200_LIBRARY", str(ROOT / "build" / "driver" / "libdvQV4200.so"))
os.environ.setdefault("QV4200_SIM", str(ROOT / "build" / "sim" / "qv4200-sim"))

import qv4200  # noqa: E402

pytest_plugins = ["qv4200.testing"]

# The signals the tests know: a sine to measure, a square, a triangle and a DC level.
SIGNALS = {
    1: "sine,freq=2e3,amp=0.5",
    2: "square,freq=1e3,amp=1",
    3: "triangle,freq=500,amp=2,offset=0.5",
    4: "dc,offset=0.25",
}


@pytest.fixture(scope="module", params=["serial", "vxi11"])
def simulator(request, tmp_path_factory):
    """One simulator per front and test module, with the known signals."""
    storage = tmp_path_factory.mktemp("memory")
    with qv4200.Simulator(vxi11=request.param == "vxi11", portmapper=0 if request.param == "vxi11" else None,
                          signals=SIGNALS, storage=storage, seed=1) as sim:
        yield sim


@pytest.fixture
def scope(simulator):
    """A Scope on the module's simulator, reset to the instrument's defaults."""
    with qv4200.open(simulator.resource, reset=True) as s:
        yield s


class Wire:
    """Every byte the driver writes, through qvisa's trace observer."""

    class Record(ctypes.Structure):
        _fields_ = [("event", ctypes.c_int), ("vi", ctypes.c_uint32), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                    ("count", ctypes.c_uint32), ("attr", ctypes.c_uint32), ("value", ctypes.c_uint64),
                    ("status", ctypes.c_int32)]

    Observer = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.POINTER(Record))
    WRITE = 3  # QVISA_TRACE_WRITE

    def __init__(self):
        self.writes: list[bytes] = []
        self._observer = self.Observer(self._record)
        library = qv4200.lib.load()
        self._set = getattr(library, "qvisaSetTrace", None)
        if self._set is None:
            pytest.skip("the VISA in use has no trace observer")
        self._set.argtypes = [self.Observer, ctypes.c_void_p]
        self._set.restype = None
        self._set(self._observer, None)

    def _record(self, context, record):
        r = record.contents
        if r.event == self.WRITE:
            self.writes.append(ctypes.string_at(r.data, r.count))

    def sent(self) -> bytes:
        return b"".join(self.writes)

    def clear(self) -> None:
        self.writes.clear()

    def stop(self) -> None:
        self._set(self.Observer(), None)


@pytest.fixture
def wire():
    w = Wire()
    yield w
    w.stop()
