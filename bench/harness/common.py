"""What the rows share: the build's programs, simulators started and stopped on free
ports, running a program and timing it, medians."""
from __future__ import annotations

import dataclasses
import os
import pathlib
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[2]


@dataclasses.dataclass
class Context:
    build: pathlib.Path  # a Release build of the tree
    smoke: bool          # one repetition, small counts: that every row runs, not its figure
    python: str          # Debian's interpreter, with pyvisa-py and NumPy
    scratch: pathlib.Path

    def program(self, relative: str) -> pathlib.Path:
        return self.build / relative

    def count(self, full: int, smoke: int = 1) -> int:
        return smoke if self.smoke else full


class MeasurementFailed(Exception):
    """A row could not be measured; its text says why."""


def free_port() -> int:
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Simulator:
    """qv4200-sim with the given options, stopped when the block ends. `resources` are the
    VISA resources it prints, one per front."""

    def __init__(self, ctx: Context, *options: str) -> None:
        self.ctx = ctx
        self.options = list(options)
        # Without a portmapper of its own, a VXI-11 simulator registers with the host's
        # rpcbind; the bench keeps to itself.
        if "--vxi11" in self.options and "--portmapper" not in self.options:
            self.options += ["--portmapper", "0"]
        self.resources: list[str] = []
        self.process: subprocess.Popen[str] | None = None

    def __enter__(self) -> "Simulator":
        self.process = subprocess.Popen([str(self.ctx.program("sim/qv4200-sim")), *self.options],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                        start_new_session=True)
        fronts = sum(1 for o in self.options if o in ("--serial", "--vxi11", "--socket")) or 1
        assert self.process.stdout is not None
        while len(self.resources) < fronts:
            line = self.process.stdout.readline()
            if not line:
                raise MeasurementFailed(f"qv4200-sim {' '.join(self.options)} did not start")
            self.resources.append(line.strip())
        return self

    def resource(self, prefix: str) -> str:
        return next(r for r in self.resources if r.startswith(prefix))

    @property
    def pid(self) -> int:
        assert self.process is not None
        return self.process.pid

    def peak_rss_kib(self) -> int:
        """The simulator's peak resident set so far (VmHWM)."""
        for line in pathlib.Path(f"/proc/{self.pid}/status").read_text().splitlines():
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
        raise MeasurementFailed("no VmHWM for the simulator")

    def __exit__(self, *exc: object) -> None:
        if self.process is None:
            return
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


@dataclasses.dataclass
class Finished:
    stdout: str
    wall_s: float


def run(command: list[str], env: dict[str, str] | None = None, timeout: float = 120,
        cwd: pathlib.Path | None = None) -> Finished:
    """Runs a program to its end, timed from the start of the process to its exit."""
    full_env = dict(os.environ, **(env or {}))
    start = time.perf_counter()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=full_env,
                               cwd=cwd, text=True)
    deadline = start + timeout
    while True:
        pid, status = os.waitpid(process.pid, os.WNOHANG)
        if pid:
            break
        if time.perf_counter() > deadline:
            process.kill()
            raise MeasurementFailed(f"{pathlib.Path(command[0]).name} took longer than {timeout} s")
        time.sleep(0.0005)
    wall = time.perf_counter() - start
    out = process.stdout.read() if process.stdout else ""
    err = process.stderr.read() if process.stderr else ""
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        raise MeasurementFailed(f"{pathlib.Path(command[0]).name} failed ({process.returncode}): "
                                f"{err.strip().splitlines()[-1] if err.strip() else out.strip()[-200:]}")
    return Finished(out, wall)


def fields(text: str) -> dict[str, str]:
    """The "key value" lines the probes print."""
    found = {}
    for line in text.splitlines():
        key, _, value = line.partition(" ")
        found[key] = value.strip()
    return found


def median(values: list[float]) -> float:
    return statistics.median(values) if values else float("nan")


def scratch_dir() -> pathlib.Path:
    return pathlib.Path(tempfile.mkdtemp(prefix="qv4200-bench-"))


def interpreter() -> str:
    """Debian's python3, where python3-pyvisa-py and python3-numpy are."""
    return "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
