"""The instrument simulator qv4200-sim as a context manager: a behaving QV4200 on a
pseudo-terminal or a VXI-11 port, for scripts and their tests.

    with qv4200.Simulator(signals={1: "sine,freq=2e3,amp=0.5"}) as sim:
        with qv4200.open(sim.resource) as scope:
            wave = scope.read_waveform(1)
"""
from __future__ import annotations

import os
import selectors
import signal
import subprocess
import tempfile
import time
from types import TracebackType
from typing import IO, Callable, Mapping, Union

from . import _locate
from .quantities import parse

# A signal at an input: the simulator's own text ("sine,freq=2e3,amp=0.5"), or its
# settings, with quantities for the numbers: {"shape": "sine", "freq": "2 kHz", "amp": "0.5 V"}.
SignalDescription = Union[str, Mapping[str, Union[str, float, int]]]

# The kind of quantity each numeric setting of a signal is.
_SIGNAL_KINDS = {"freq": "frequency", "amp": "voltage", "offset": "voltage", "phase": None, "seed": None}

START_TIMEOUT = 10.0
STOP_TIMEOUT = 5.0


class SimulatorError(RuntimeError):
    """The simulator could not be started or stopped."""


def signal_text(description: SignalDescription) -> str:
    """The simulator's text for a signal."""
    if isinstance(description, str):
        return description
    settings = dict(description)
    shape = str(settings.pop("shape", "sine"))
    fields = [shape]
    for key, value in settings.items():
        kind = _SIGNAL_KINDS.get(key)
        if key not in _SIGNAL_KINDS:
            raise ValueError(f"unknown setting {key!r} of a signal (one of shape, {', '.join(_SIGNAL_KINDS)})")
        number = parse(kind, value) if kind else value
        fields.append(f"{key}={number!r}" if isinstance(number, float) else f"{key}={number}")
    return ",".join(fields)


class Simulator:
    """Starts qv4200-sim (found through $QV4200_SIM, the installed prefix or PATH) and
    stops it again.

    vxi11:   serve VXI-11 on a free port of 127.0.0.1 (else a pseudo-terminal);
    serial:  also serve a pseudo-terminal when vxi11 or socket is on;
    socket:  serve SCPI over a raw TCP socket on a free port of 127.0.0.1;
    portmapper: with vxi11, answer portmapper queries on this port (0: a free one)
             instead of registering with the host's portmapper;
    storage: a directory that holds the instrument's memory across runs;
    signals: the signal at each input, {1: "sine,freq=1e3,amp=1", 2: {...}};
    pace:    True (115200 baud) or a baud rate: send no faster than a serial line;
    seed:    the seed of the acquisition timing and of noise.

    `resource` is the VISA resource to open (the VXI-11 one when vxi11 is on, else
    the serial one when it is served, else the socket's); `resources` lists every
    front's, and
    `serial_resource`, `vxi11_resource` and `socket_resource` name each.
    """

    def __init__(
        self,
        vxi11: bool = False,
        storage: str | os.PathLike[str] | None = None,
        signals: Mapping[int, SignalDescription] | None = None,
        pace: bool | int = False,
        seed: int | None = None,
        serial: bool = False,
        socket: bool = False,
        portmapper: int | None = None,
    ) -> None:
        self.arguments: list[str] = []
        serve_serial = serial or not (vxi11 or socket)
        if serve_serial:
            self.arguments.append("--serial")
        if vxi11:
            self.arguments += ["--vxi11", "0"]
            if portmapper is not None:
                self.arguments += ["--portmapper", str(int(portmapper))]
        elif portmapper is not None:
            raise ValueError("a portmapper answers for the VXI-11 front: portmapper needs vxi11=True")
        if socket:
            self.arguments += ["--socket", "0"]
        if storage is not None:
            self.arguments += ["--storage", os.fspath(storage)]
        for channel, description in (signals or {}).items():
            if channel not in (1, 2, 3, 4):
                raise ValueError(f"input {channel!r}: the simulator has inputs 1 to 4")
            self.arguments += [f"--ch{channel}", signal_text(description)]
        if pace is True:
            self.arguments.append("--pace")
        elif pace:
            self.arguments.append(f"--pace={int(pace)}")
        if seed is not None:
            self.arguments += ["--seed", str(int(seed))]
        self._fronts = int(vxi11) + int(serve_serial) + int(socket)
        self._vxi11 = vxi11
        self.process: subprocess.Popen[bytes] | None = None
        self.resources: list[str] = []
        self._stderr: IO[bytes] | None = None

    @property
    def resource(self) -> str:
        """The resource to open: the VXI-11 front's when there is one."""
        if not self.resources:
            raise SimulatorError("the simulator is not running")
        if self._vxi11:
            return self.vxi11_resource
        return self.resources[0]

    def _front(self, kind: str, test: "Callable[[str], bool]") -> str:
        found = [r for r in self.resources if test(r)]
        if not found:
            raise SimulatorError(f"the simulator serves no {kind} front" if self.resources
                                 else "the simulator is not running")
        return found[0]

    @property
    def serial_resource(self) -> str:
        """The pseudo-terminal's resource (ASRL...::INSTR)."""
        return self._front("serial", lambda r: r.startswith("ASRL"))

    @property
    def vxi11_resource(self) -> str:
        """The VXI-11 front's resource (TCPIP::...::INSTR)."""
        return self._front("VXI-11", lambda r: r.startswith("TCPIP") and r.endswith("::INSTR"))

    @property
    def socket_resource(self) -> str:
        """The raw socket front's resource (TCPIP::host::port::SOCKET)."""
        return self._front("socket", lambda r: r.endswith("::SOCKET"))

    def start(self) -> "Simulator":
        """Starts the simulator and waits until it names its resources."""
        if self.process is not None:
            return self
        program = _locate.simulator_program()
        # A file, not a pipe, takes what it says on stderr: nobody reads it while it runs.
        self._stderr = tempfile.TemporaryFile()
        self.process = subprocess.Popen(
            [program, *self.arguments], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=self._stderr
        )
        try:
            self.resources = self._read_resources(program)
        except BaseException:
            self.stop()
            raise
        return self

    def _read_resources(self, program: str) -> list[str]:
        assert self.process is not None and self.process.stdout is not None
        out = self.process.stdout
        deadline = time.monotonic() + START_TIMEOUT
        text = b""
        with selectors.DefaultSelector() as selector:
            selector.register(out, selectors.EVENT_READ)
            while text.count(b"\n") < self._fronts:
                left = deadline - time.monotonic()
                if left <= 0 or not selector.select(left):
                    raise SimulatorError(f"{program} named no resource within {START_TIMEOUT:g} s")
                chunk = os.read(out.fileno(), 4096)
                if not chunk:
                    self.process.wait(STOP_TIMEOUT)
                    assert self._stderr is not None
                    self._stderr.seek(0)
                    error = self._stderr.read().decode(errors="replace").strip()
                    raise SimulatorError(f"{program} {' '.join(self.arguments)} ended: {error}")
                text += chunk
        return text.decode().split()

    def stop(self) -> None:
        """Stops the simulator (SIGTERM, then SIGKILL when it does not end in time)."""
        process, self.process = self.process, None
        self.resources = []
        if process is None:
            return
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
            try:
                process.wait(STOP_TIMEOUT)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        if process.stdout is not None:
            process.stdout.close()
        if self._stderr is not None:
            self._stderr.close()
            self._stderr = None

    def __enter__(self) -> "Simulator":
        return self.start()

    def __exit__(
        self, kind: type[BaseException] | None, error: BaseException | None, trace: TracebackType | None
    ) -> None:
        self.stop()

    def __del__(self) -> None:
        if getattr(self, "process", None) is not None:
            self.stop()
