"""What the acquisition tests share: the table of situations, the simulator with all
its fronts, another program that talks to the same instrument over a plain TCP socket
(never through the package), and a link on which the instrument does not know the
operation status query."""
from __future__ import annotations

import contextlib
import pathlib
import re
import selectors
import socket
import threading
from dataclasses import dataclass
from typing import Iterator

import qv4200

ROOT = pathlib.Path(__file__).resolve().parents[2]
TABLE = ROOT / "tests" / "data" / "acquisitions.tsv"
COLUMNS = ("case", "transports", "before", "request", "outcome", "timebase", "range", "probe", "dt", "t0",
           "clipped", "peak")


@dataclass(frozen=True)
class Case:
    case: str
    transports: tuple[str, ...]
    before: tuple[str, ...]
    request: dict[str, str]
    outcome: str
    expected_text: str
    labels: dict[str, str]


def request_of(text: str) -> dict[str, str]:
    return dict(item.split("=", 1) for item in text.split())


def read_table() -> list[Case]:
    cases = []
    for line in TABLE.read_text().splitlines():
        if not line or line.startswith("#"):
            continue
        fields = line.split("\t")
        assert len(fields) == len(COLUMNS), line
        row = dict(zip(COLUMNS, fields))
        outcome, _, text = row["outcome"].partition(" ")
        before = () if row["before"] == "-" else tuple(step.strip() for step in row["before"].split(" | "))
        cases.append(Case(row["case"], tuple(row["transports"].split(",")), before, request_of(row["request"]),
                          outcome, text, {k: row[k] for k in COLUMNS[5:]}))
    return cases


def keyword_arguments(request: dict[str, str]) -> dict[str, object]:
    """A request of the table as Scope.acquire's arguments."""
    arguments: dict[str, object] = {}
    for key, value in request.items():
        if key == "channel":
            arguments["channels"] = [int(value)]
        elif key == "trigger_source":
            arguments[key] = int(value)
        elif key == "probe":
            arguments[key] = int(value)
        else:
            arguments[key] = value
    return arguments


_PREFIX = {"": 1.0, "m": 1e-3, "u": 1e-6, "n": 1e-9, "k": 1e3}


def number(text: str) -> float:
    """A number as the instrument or the table writes it: "400mV", "200E-6", "1ms"."""
    match = re.fullmatch(r"\s*([-+0-9.eE]+)\s*([munk]?)(?:V|s)?\s*", text)
    assert match, text
    return float(match.group(1)) * _PREFIX[match.group(2)]


class Plain:
    """Another program: SCPI over the simulator's raw socket front, one command and
    reply at a time (each reply ends with a line feed)."""

    def __init__(self, resource: str) -> None:
        _, host, port, _ = resource.split("::")
        self.connection = socket.create_connection((host, int(port)), timeout=10)
        self.pending = b""

    def send(self, command: str) -> None:
        self.connection.sendall(command.encode() + b"\r")

    def query(self, command: str) -> str:
        self.send(command)
        while b"\n" not in self.pending:
            chunk = self.connection.recv(65536)
            assert chunk, "the simulator closed the connection"
            self.pending += chunk
        line, _, self.pending = self.pending.partition(b"\n")
        return line.decode("latin-1").rstrip("\r")

    def command(self, command: str) -> None:
        """A command, then the instrument's error queue, which must be empty."""
        self.send(command)
        assert self.query("SYST:ERR?") == '0,"No error"', command

    def close(self) -> None:
        self.connection.close()


class Relay:
    """A TCP link to the simulator's socket front that passes every command through
    command() and the instrument's replies through reply(), as an instrument of
    another kind would differ; this one passes everything unchanged."""

    def __init__(self, resource: str) -> None:
        _, host, port, _ = resource.split("::")
        self.upstream = (host, int(port))
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.resource = f"TCPIP::127.0.0.1::{self.listener.getsockname()[1]}::SOCKET"
        self.stopping = False
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def command(self, one: bytes) -> bytes:
        return one

    def reply(self, data: bytes) -> bytes:
        return data

    def _serve(self) -> None:
        client, _ = self.listener.accept()
        server = socket.create_connection(self.upstream)
        command = b""
        with selectors.DefaultSelector() as selector, client, server:
            selector.register(client, selectors.EVENT_READ)
            selector.register(server, selectors.EVENT_READ)
            while not self.stopping:
                for key, _ in selector.select(0.2):
                    data = key.fileobj.recv(65536)  # type: ignore[union-attr]
                    if not data:
                        return
                    if key.fileobj is server:
                        client.sendall(self.reply(data))
                        continue
                    command += data
                    while b"\r" in command:
                        one, _, command = command.partition(b"\r")
                        server.sendall(self.command(one) + b"\r")

    def close(self) -> None:
        self.stopping = True
        self.listener.close()
        self.thread.join(5)


class WithoutOperationStatus(Relay):
    """A link on which the instrument does not know "STAT:OPER:COND?": the query reaches
    it as an undefined header (it answers nothing and enters -113), as on an instrument
    that lacks the query."""

    def command(self, one: bytes) -> bytes:
        return one.replace(b"STAT:OPER:COND?", b"STAT:OPER:XOND?")


class Rewriting(Relay):
    """A link that changes the `span` bytes from each `marker` in the replies with
    rewrite(); a marker or its span split between two pieces waits for the rest."""

    marker = b""
    span = 0

    def __init__(self, resource: str) -> None:
        self.held = bytearray()
        super().__init__(resource)

    def rewrite(self, piece: bytearray) -> bytes:
        return bytes(piece)

    def reply(self, data: bytes) -> bytes:
        self.held += data
        out = bytearray()
        while True:
            at = self.held.find(self.marker)
            if at < 0:
                # A marker may begin in the last bytes: those wait for the next piece.
                keep = next((n for n in range(len(self.marker) - 1, 0, -1)
                             if self.held.endswith(self.marker[:n])), 0)
                cut = len(self.held) - keep
                break
            if len(self.held) < at + self.span:
                cut = at
                break
            out += self.held[:at] + self.rewrite(self.held[at:at + self.span])
            del self.held[:at + self.span]
        out += self.held[:cut]
        del self.held[:cut]
        return bytes(out)


class OtherFixedHeaderBytes(Rewriting):
    """A link on which every fixed-header record ("#510034") carries `garbage` in its
    bytes 7-24, the header bytes the record format leaves undefined (the simulator
    writes the channel, coupling, range row, probe, offset and delay there); byte 10,
    the timebase code, is kept."""

    marker = b"#510034"
    span = 25

    def __init__(self, resource: str, garbage: bytes) -> None:
        assert len(garbage) == 18
        self.garbage = garbage
        super().__init__(resource)

    def rewrite(self, piece: bytearray) -> bytes:
        piece[7:10] = self.garbage[:3]
        piece[11:25] = self.garbage[4:]
        return bytes(piece)


class TextHeaderSays(Rewriting):
    """A link on which the text header's field `old` ("COUPling DC;") reads `new`, of
    the same length."""

    def __init__(self, resource: str, old: bytes, new: bytes) -> None:
        assert len(old) == len(new)
        self.marker, self.span, self.new = old, len(old), new
        super().__init__(resource)

    def rewrite(self, piece: bytearray) -> bytes:
        return self.new


TRANSPORTS = ("serial", "vxi11", "socket")


@contextlib.contextmanager
def instrument(transport: str) -> Iterator[tuple[qv4200.Simulator, str, Plain]]:
    """A fresh simulator (seeded, the table's signals: its defaults) on every front,
    the resource the package opens for `transport`, and another program's link."""
    with qv4200.Simulator(serial=True, vxi11=True, portmapper=0, socket=True, seed=1) as sim:
        other = Plain(sim.socket_resource)
        proxy = None
        try:
            if transport == "socket-without-operation-status":
                proxy = WithoutOperationStatus(sim.socket_resource)
                resource = proxy.resource
            else:
                resource = {"serial": sim.serial_resource, "vxi11": sim.vxi11_resource,
                            "socket": sim.socket_resource}[transport]
            yield sim, resource, other
        finally:
            other.close()
            if proxy is not None:
                proxy.close()
