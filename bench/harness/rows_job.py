"""A user's job through the driver against the same job as a plain pyvisa-py script,
over the serial line and VXI-11; a trace over the paced serial line against the line's
floor."""
from __future__ import annotations

import random
import statistics

from common import ROOT, Context, MeasurementFailed, Simulator, fields, free_port, median, run
from table import Row, failed, ms, ratio

JOB = ("init with identity, channels 1 and 2 and the timebase set up, both channels read in volts, "
       "close")
# pyvisa-py's time over the driver's, in process and end to end, on each link.
GOALS = {("serial", "in-process"): 50.0, ("serial", "end to end"): 50.0,
         ("VXI-11", "in-process"): 1.0, ("VXI-11", "end to end"): 10.0}
BAUD = 115200
BITS_PER_BYTE = 10  # start, 8 data, stop
# Runs a side: the first batch, the batches added while the goal lies within the ratio's
# 90 % interval, the most.
FIRST_RUNS, MORE_RUNS, MOST_RUNS = 20, 10, 60
RESAMPLES = 1000


def _job_times(ctx: Context, driver_resource: str, pyvisa_resource: str, env: dict[str, str],
               repeats: int, times: dict[str, list[float]] | None = None) -> dict[str, list[float]]:
    """In-process and end-to-end seconds of each side, the two taking turns; added to
    `times` when given."""
    times = times or {"driver": [], "pyvisa": [], "driver_e2e": [], "pyvisa_e2e": []}
    sides = {
        "driver": [str(ctx.program("bench/probes/bench_driver_job")), driver_resource, "1"],
        "pyvisa": [ctx.python, str(ROOT / "bench/probes/job_pyvisa.py"), pyvisa_resource, "1"],
    }
    for i in range(repeats):
        for side in (("driver", "pyvisa") if i % 2 == 0 else ("pyvisa", "driver")):
            done = run(sides[side], env=env if side == "pyvisa" else None, timeout=120)
            times[side].append(float(fields(done.stdout)["job_ns"]) / 1e9)
            times[side + "_e2e"].append(done.wall_s)
    return times


def interval(pyvisa: list[float], driver: list[float], seed: int = 25) -> tuple[float, float]:
    """The 90 % interval of median(pyvisa) / median(driver), by resampling each side."""
    rng = random.Random(seed)
    ratios = sorted(median(rng.choices(pyvisa, k=len(pyvisa))) / median(rng.choices(driver, k=len(driver)))
                    for _ in range(RESAMPLES))
    return ratios[int(0.05 * RESAMPLES)], ratios[int(0.95 * RESAMPLES) - 1]


def _unsettled(times: dict[str, list[float]], link: str) -> bool:
    """Whether a goal of `link` still lies within its ratio's 90 % interval."""
    for kind, suffix in (("in-process", ""), ("end to end", "_e2e")):
        low, high = interval(times["pyvisa" + suffix], times["driver" + suffix])
        if low < GOALS[(link, kind)] <= high:
            return True
    return False


def _measure(ctx: Context, link: str, driver_resource: str, pyvisa_resource: str,
             env: dict[str, str]) -> dict[str, list[float]]:
    """Runs until every verdict of the link holds across its 90 % interval, or MOST_RUNS."""
    times = _job_times(ctx, driver_resource, pyvisa_resource, env, ctx.count(FIRST_RUNS, 2))
    while not ctx.smoke and len(times["driver"]) < MOST_RUNS and _unsettled(times, link):
        _job_times(ctx, driver_resource, pyvisa_resource, env, MORE_RUNS, times)
    return times


def _rows(link: str, times: dict[str, list[float]]) -> list[Row]:
    rows = []
    runs = len(times["driver"])
    for kind, suffix in (("in-process", ""), ("end to end", "_e2e")):
        pyvisa, driver = times["pyvisa" + suffix], times["driver" + suffix]
        goal = GOALS[(link, kind)]
        value = median(pyvisa) / median(driver)
        low, high = interval(pyvisa, driver)
        paired = sorted(p / d for p, d in zip(pyvisa, driver))
        quartiles = statistics.quantiles(paired, n=4) if len(paired) > 1 else [paired[0]] * 3
        what = (f"{JOB}: pyvisa-py time over the driver's, timed inside each process" if kind == "in-process"
                else "the same, each a whole process (start-up and imports included)")
        # Met only when the whole interval is: a verdict that another run would not flip.
        verdict = ("" if low >= goal or high < goal else f"; the goal lies within the interval, graded "
                   "by its lower end")
        rows.append(Row(f"job-vs-pyvisa {link}, {kind}", what, ratio(value), f">= {goal:g}x (90 % interval)",
                        low >= goal,
                        f"driver {ms(median(driver))}, pyvisa-py {ms(median(pyvisa))}; median of {runs} runs "
                        f"a side, taking turns; 90 % interval {low:.1f}x-{high:.1f}x, paired runs' quartiles "
                        f"{quartiles[0]:.1f}x, {quartiles[1]:.1f}x, {quartiles[2]:.1f}x{verdict}"))
    return rows


def _failed(link: str, why: str) -> list[Row]:
    """The two rows of `_rows`, not measured."""
    return [failed(f"job-vs-pyvisa {link}, {kind}", JOB, f">= {GOALS[(link, kind)]:g}x (90 % interval)", why)
            for kind in ("in-process", "end to end")]


def job_vs_pyvisa(ctx: Context) -> list[Row]:
    rows: list[Row] = []
    try:
        with Simulator(ctx, "--serial") as sim:
            resource = sim.resources[0]
            rows += _rows("serial", _measure(ctx, "serial", resource, resource, {}))
    except (MeasurementFailed, KeyError, ValueError) as error:
        rows += _failed("serial", str(error))
    try:
        # pyvisa-py asks a portmapper for the VXI-11 port, as on a real LAN; the simulator
        # answers portmapper calls on a free port (port 111 would need root).
        portmapper = free_port()
        with Simulator(ctx, "--vxi11", "0", "--portmapper", str(portmapper)) as sim:
            resource = sim.resource("TCPIP")
            env = {"QV4200_BENCH_PORTMAPPER": str(portmapper)}
            rows += _rows("VXI-11", _measure(ctx, "VXI-11", resource, "TCPIP::127.0.0.1::INSTR", env))
    except (MeasurementFailed, KeyError, ValueError) as error:
        rows += _failed("VXI-11", str(error))
    return rows


def _line_ratios(out: str) -> tuple[list[float], list[float], list[float]]:
    """Each timed call against its floor: ratios, seconds, floors."""
    ratios, seconds, floors = [], [], []
    for line in out.splitlines():
        _, took, sent, received = line.split()
        floor = (int(sent) + int(received)) * BITS_PER_BYTE / BAUD
        seconds.append(int(took) / 1e9)
        floors.append(floor)
        ratios.append(int(took) / 1e9 / floor)
    return ratios, seconds, floors


def serial_vs_line(ctx: Context) -> list[Row]:
    """The paced serial front against the line's floor, for a trace (10 kB each way of a
    call) and for the short exchanges that most calls are made of: a bare status query
    ("*ESR?", 8 bytes in all) and the configuration calls (a few commands and the status
    check each)."""
    cases = [
        ("serial-vs-line", "trace", "`dvQV4200_readChToArr`", "1.00-1.02x, never below 1.00", 1.02, 4),
        ("serial-vs-line short", "status", "a bare `*ESR?` query (viWrite, viRead)",
         "1.00-1.05x, never below 1.00", 1.05, 40),
        ("serial-vs-line config", "config", "the configuration calls (channel, trigger, timebase)",
         "1.00-1.05x, never below 1.00", 1.05, 10),
    ]
    rows = []
    try:
        with Simulator(ctx, "--serial", "--pace") as sim:
            outputs = {operation: run([str(ctx.program("bench/probes/bench_serial_line")),
                                       sim.resources[0], operation, str(ctx.count(calls))],
                                      timeout=120).stdout
                       for _, operation, _, _, _, calls in cases}
    except MeasurementFailed as error:
        return [failed(name, f"{what} over the paced serial front", goal, str(error))
                for name, _, what, goal, _, _ in cases]
    for name, operation, what, goal, highest, _ in cases:
        what = (f"{what} over the paced serial front ({BAUD} baud) against the line's floor: "
                f"bytes both ways x {BITS_PER_BYTE} / baud")
        ratios, seconds, floors = _line_ratios(outputs[operation])
        if not ratios:
            rows.append(failed(name, what, goal, "no call was timed"))
            continue
        value = median(ratios)
        met = min(ratios) >= 1.0 and value <= highest
        rows.append(Row(name, what, ratio(value), goal, met,
                        f"call {ms(median(seconds))}, floor {ms(median(floors))}; {len(ratios)} calls, "
                        f"lowest {min(ratios):.3f}x"))
    return rows
