"""The browser panel (qv4200 serve): frames delivered to one and to four viewers against
the driver's own trace rate on the same link, the delay from the instrument's answer to
the frame reaching a viewer, and the panel's memory over time."""
from __future__ import annotations

import json
import pathlib
import socket
import subprocess
import threading
import time

from common import Context, MeasurementFailed, Simulator, fields, median, run
from table import Row, failed, ms, ratio

GOAL_COST = 0.10  # the panel may cost at most a tenth of the link's rate
GOAL_GROWTH = 1.10
GOAL_DELAY_MEDIAN = 0.005  # seconds
GOAL_DELAY_P95 = 0.020


class Panel:
    """qv4200 serve on `resource`; `port` is where it listens."""

    def __init__(self, ctx: Context, resource: str) -> None:
        self.process = subprocess.Popen([str(ctx.program("tools/qv4200")), "-r", resource, "serve",
                                         "--listen", "127.0.0.1:0"], stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True)
        assert self.process.stdout is not None
        line = self.process.stdout.readline()
        if "open http://" not in line:
            self.stop()
            raise MeasurementFailed(f"qv4200 serve did not start: {line.strip()}")
        self.port = int(line.rsplit(":", 1)[1].split("/")[0])

    def rss_kib(self) -> int:
        for line in pathlib.Path(f"/proc/{self.process.pid}/status").read_text().splitlines():
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
        raise MeasurementFailed("no VmRSS for qv4200 serve")

    def stop(self) -> None:
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def _exactly(s: socket.socket, n: int) -> bytes:
    data = bytearray()
    while len(data) < n:
        chunk = s.recv(n - len(data))
        if not chunk:
            raise MeasurementFailed("the panel closed a viewer's WebSocket")
        data += chunk
    return bytes(data)


class Viewer:
    """A WebSocket client that reads every frame the panel sends it and notes, for each,
    its sequence, whether it holds traces, and the delay since the instrument's answer."""

    def __init__(self, port: int) -> None:
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.sock.sendall((f"GET /ws HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
                           "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n").encode())
        head = b""
        while not head.endswith(b"\r\n\r\n"):
            head += _exactly(self.sock, 1)
        if b" 101 " not in head.split(b"\r\n")[0]:
            raise MeasurementFailed(f"the panel refused a viewer: {head.splitlines()[0]!r}")
        self.frames: list[tuple[float, int, bool, float]] = []  # (received, sequence, traces, delay)
        self.stopping = False
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self) -> None:
        try:
            while not self.stopping:
                message = b""
                while True:
                    b0, b1 = _exactly(self.sock, 2)
                    length = b1 & 0x7F
                    if length == 126:
                        length = int.from_bytes(_exactly(self.sock, 2), "big")
                    elif length == 127:
                        length = int.from_bytes(_exactly(self.sock, 8), "big")
                    message += _exactly(self.sock, length)
                    if b0 & 0x80:
                        break
                received = time.monotonic_ns()
                if message[:4] != b"QVF1":
                    continue
                n = int.from_bytes(message[4:8], "little")
                header = json.loads(message[8:8 + n])
                delay = (received - header.get("answeredNs", received)) / 1e9
                self.frames.append((received / 1e9, header["sequence"], bool(header["traces"]), delay))
        except (OSError, MeasurementFailed):
            pass

    def rate(self, since: float, until: float) -> float:
        """Frames with traces per second between two monotonic times: from the first such
        frame to the last (a slow link gives few frames in the window)."""
        times = [t for t, _, traces, _ in self.frames if since <= t < until and traces]
        if len(times) < 2:
            raise MeasurementFailed(f"only {len(times)} frames with traces in {until - since:.1f} s")
        return (len(times) - 1) / (times[-1] - times[0])

    def close(self) -> None:
        self.stopping = True
        self.sock.close()
        self.thread.join(timeout=5)


def _viewers_rate(ctx: Context, resource: str, count: int, seconds: float) -> tuple[float, list[float]]:
    """The frames per second each of `count` viewers got (the slowest), and the delays."""
    panel = Panel(ctx, resource)
    viewers: list[Viewer] = []
    try:
        viewers = [Viewer(panel.port) for _ in range(count)]
        deadline = time.monotonic() + 20
        while not all(any(f[2] for f in v.frames) for v in viewers):  # the link is up: traces
            if time.monotonic() > deadline:
                raise MeasurementFailed("the panel sent no traces within 20 s")
            time.sleep(0.05)
        start = time.monotonic()
        time.sleep(seconds)
        end = time.monotonic()
        rates = [v.rate(start, end) for v in viewers]
        delays = [d for v in viewers for t, _, traces, d in v.frames if start <= t < end and traces]
        return min(rates), delays
    finally:
        for v in viewers:
            v.close()
        panel.stop()


def _driver_rate(ctx: Context, resource: str, seconds: float) -> float:
    out = fields(run([str(ctx.program("bench/probes/bench_trace_rate")), resource, str(seconds)],
                     timeout=seconds + 60).stdout)
    return float(out["pairs"]) / float(out["seconds"])


def _cost_rows(ctx: Context, link: str, options: list[str], seconds: float) -> tuple[list[Row], list[float]]:
    what = ("frames with channels 1 and 2 that each viewer gets from `qv4200 serve`, over the "
            f"driver's own rate of reading both channels on the same link ({link}); the cost is "
            "1 - that ratio")
    goal = f"cost < {GOAL_COST:.0%}"
    names = (f"panel, one viewer, {link}", f"panel, four viewers, {link}")
    try:
        with Simulator(ctx, "--serial", *options) as sim:
            resource = sim.resource("ASRL")
            # The two sides take turns on the one link.
            driver = [_driver_rate(ctx, resource, seconds)]
            one, delays = _viewers_rate(ctx, resource, 1, seconds)
            driver.append(_driver_rate(ctx, resource, seconds))
            four, delays4 = _viewers_rate(ctx, resource, 4, seconds)
            driver.append(_driver_rate(ctx, resource, seconds))
    except MeasurementFailed as error:
        return [failed(names[0], what, goal, str(error)),
                failed(names[1], "the same with four viewers at once", goal, str(error))], []
    rate = median(driver)
    rows = []
    for name, text, got in ((names[0], what, one), (names[1], "the same with four viewers at once", four)):
        cost = 1 - got / rate
        rows.append(Row(name, text, f"cost {cost:.0%}", goal, cost < GOAL_COST,
                        f"{got:.2f} frames/s against the driver's {rate:.2f} pairs/s; each frame "
                        "also reads the settings back (about 25 short queries) and the operation "
                        "status, as the acquisition model does for every current trace"))
    return rows, delays + delays4


def panel_rows(ctx: Context) -> list[Row]:
    # The unpaced simulator shows what the panel adds per frame; the paced line at
    # 115200 baud (1 Mbaud in a smoke run) is the link a user has.
    rows, delays = _cost_rows(ctx, "unpaced serial", [], 0.5 if ctx.smoke else 5.0)
    paced, paced_delays = _cost_rows(ctx, "paced serial", ["--pace=1000000" if ctx.smoke else "--pace"],
                                     1.0 if ctx.smoke else 12.0)
    rows += paced
    all_delays = sorted(delays + paced_delays)
    what = ("from the instrument's last answer for a frame to a viewer on this machine having read "
            "it: median and 95th percentile, one and four viewers, both links")
    goal = f"median <= {GOAL_DELAY_MEDIAN * 1e3:.0f} ms, 95th percentile <= {GOAL_DELAY_P95 * 1e3:.0f} ms"
    if all_delays:
        middle, high = median(all_delays), all_delays[int(0.95 * (len(all_delays) - 1))]
        rows.append(Row("panel, answer to frame", what, f"{ms(middle)}; {ms(high)}", goal,
                        middle <= GOAL_DELAY_MEDIAN and high <= GOAL_DELAY_P95, f"{len(all_delays)} frames"))
    else:
        rows.append(failed("panel, answer to frame", what, goal, "no frame was measured"))
    rows.append(_memory(ctx))
    return rows


def _memory(ctx: Context) -> Row:
    early, late = (1.0, 2.0) if ctx.smoke else (60.0, 600.0)
    what = (f"resident memory of `qv4200 serve` with one viewer, after {late:.0f} s over after "
            f"{early:.0f} s")
    goal = f"<= {GOAL_GROWTH:.2f}x"
    try:
        with Simulator(ctx, "--serial") as sim:
            panel = Panel(ctx, sim.resource("ASRL"))
            viewer = None
            try:
                viewer = Viewer(panel.port)
                start = time.monotonic()
                time.sleep(early)
                first = panel.rss_kib()
                time.sleep(max(0.0, late - (time.monotonic() - start)))
                last = panel.rss_kib()
                frames = len(viewer.frames)
            finally:
                if viewer:
                    viewer.close()
                panel.stop()
    except MeasurementFailed as error:
        return failed("panel, memory", what, goal, str(error))
    growth = last / first
    return Row("panel, memory", what, ratio(growth), goal, growth <= GOAL_GROWTH,
               f"{first / 1024:.1f} MB, then {last / 1024:.1f} MB; {frames} frames sent")
