"""A user's job through the driver against the same job as a plain pyvisa-py script,
over the serial line and VXI-11; a trace over the paced serial line against the line's
floor."""
from __future__ import annotations

from common import ROOT, Context, MeasurementFailed, Simulator, fields, free_port, median, run
from table import Row, failed, ms, ratio

JOB = ("init with identity, channels 1 and 2 and the timebase set up, both channels read in volts, "
       "close")
GOAL_SERIAL = 50.0
BAUD = 115200
BITS_PER_BYTE = 10  # start, 8 data, stop


def _job_times(ctx: Context, driver_resource: str, pyvisa_resource: str, env: dict[str, str],
               repeats: int) -> dict[str, list[float]]:
    """In-process and end-to-end seconds of each side, the two taking turns."""
    times: dict[str, list[float]] = {"driver": [], "pyvisa": [], "driver_e2e": [], "pyvisa_e2e": []}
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


def _rows(link: str, times: dict[str, list[float]], goal: float | None) -> list[Row]:
    inside = median(times["pyvisa"]) / median(times["driver"])
    whole = median(times["pyvisa_e2e"]) / median(times["driver_e2e"])
    runs = len(times["driver"])
    return [
        Row(f"job-vs-pyvisa {link}, in-process", f"{JOB}: pyvisa-py time over the driver's, timed "
            "inside each process", ratio(inside), f">= {goal:.0f}x" if goal else "reported",
            inside >= goal if goal else None,
            f"driver {ms(median(times['driver']))}, pyvisa-py {ms(median(times['pyvisa']))}; "
            f"median of {runs} runs a side, taking turns"),
        Row(f"job-vs-pyvisa {link}, end to end", "the same, each a whole process (start-up and imports "
            "included)", ratio(whole), "reported", None,
            f"driver {ms(median(times['driver_e2e']))}, pyvisa-py {ms(median(times['pyvisa_e2e']))}"),
    ]


def _failed(link: str, goal: str, why: str) -> list[Row]:
    """The two rows of `_rows`, not measured."""
    return [failed(f"job-vs-pyvisa {link}, in-process", JOB, goal, why),
            failed(f"job-vs-pyvisa {link}, end to end", JOB, "reported", why)]


def job_vs_pyvisa(ctx: Context) -> list[Row]:
    rows: list[Row] = []
    try:
        with Simulator(ctx, "--serial") as sim:
            resource = sim.resources[0]
            rows += _rows("serial", _job_times(ctx, resource, resource, {}, ctx.count(5)), GOAL_SERIAL)
    except (MeasurementFailed, KeyError, ValueError) as error:
        rows += _failed("serial", f">= {GOAL_SERIAL:.0f}x", str(error))
    try:
        # pyvisa-py asks a portmapper for the VXI-11 port, as on a real LAN; the simulator
        # answers portmapper calls on a free port (port 111 would need root).
        portmapper = free_port()
        with Simulator(ctx, "--vxi11", "0", "--portmapper", str(portmapper)) as sim:
            resource = sim.resource("TCPIP")
            env = {"QV4200_BENCH_PORTMAPPER": str(portmapper)}
            rows += _rows("VXI-11", _job_times(ctx, resource, "TCPIP::127.0.0.1::INSTR", env,
                                               ctx.count(8)), None)
    except (MeasurementFailed, KeyError, ValueError) as error:
        rows += _failed("VXI-11", "reported", str(error))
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
