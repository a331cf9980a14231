"""The in-process figures of the Google Benchmarks: the simulator's trace and its VXI-11
throughput, the record decoder, a whole driver call over the LOOP peer."""
from __future__ import annotations

import concurrent.futures
import json
import time

from common import Context, MeasurementFailed, median, run
from rows_scale import simulators, throughput
from table import Row, failed, ratio

GOAL_TRACE_US = 30.0
GOAL_CLIENTS = 3.0
GOAL_DECODER_US = 10.0
# The driver's own time in a call over the LOOP peer: a twentieth of one VXI-11 round
# trip on the loopback (400 us here).
GOAL_DRIVER_OWN_US = 20.0
GOAL_LARGE_READ = 12.0  # a 1 MB read over VXI-11 against a 100 kB one: linear, not worse
UNIT_S = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}


def google_benchmark(ctx: Context, program: str, pattern: str) -> dict[str, dict[str, float]]:
    """Median real time (seconds) and items per second of each benchmark matching `pattern`."""
    repetitions = ctx.count(5)
    done = run([str(ctx.program(f"bench/{program}")), f"--benchmark_filter={pattern}", "--benchmark_format=json",
                f"--benchmark_repetitions={repetitions}", "--benchmark_enable_random_interleaving=true",
                f"--benchmark_min_time={0.01 if ctx.smoke else 0.2}"], timeout=300)
    runs: dict[str, dict[str, list[float]]] = {}
    for b in json.loads(done.stdout)["benchmarks"]:
        if b.get("run_type") != "iteration" or b.get("error_occurred"):
            continue
        entry = runs.setdefault(b["run_name"], {"time": [], "items": []})
        entry["time"].append(b["real_time"] * UNIT_S[b["time_unit"]])
        if "items_per_second" in b:
            entry["items"].append(b["items_per_second"])
    if not runs:
        raise MeasurementFailed(f"{program} ran no benchmark matching {pattern}")
    return {name: {"time": median(v["time"]), "items": median(v["items"]) if v["items"] else 0.0}
            for name, v in runs.items()}


def simulator_rows(ctx: Context) -> list[Row]:
    rows = []
    what = ("the simulator's `TRAC? INT1` in the text-header layout the driver selects: parsed, "
            "acquired, encoded (bench_sim_commands, in process)")
    goal = f"<= {GOAL_TRACE_US:.0f} us"
    try:
        found = google_benchmark(ctx, "bench_sim_commands", "TraceQuery")
        text = found["TraceQueryTextHeader"]["time"]
        others = ", ".join(f"{name} {v['time'] * 1e6:.1f} us" for name, v in found.items()
                           if name != "TraceQueryTextHeader")
        rows.append(Row("simulator trace", what, f"{text * 1e6:.1f} us", goal, text * 1e6 <= GOAL_TRACE_US,
                        f"{others}; median of {ctx.count(5)} repetitions"))
    except (MeasurementFailed, KeyError, ValueError) as error:
        rows.append(failed("simulator trace", what, goal, str(error)))
    rows.append(simulator_clients(ctx))
    return rows


def _clients_rate(ctx: Context, resource: str, clients: int, seconds: float) -> dict[str, float]:
    """Traces per second of `clients` programs with one driver session each, all reading
    over the same window; errors and crossed replies summed."""
    for lead in (0.5, 2.0):  # seconds for the programs to start and open their sessions
        start_at = time.clock_gettime_ns(time.CLOCK_MONOTONIC) + int(lead * 1e9)
        with concurrent.futures.ThreadPoolExecutor(clients) as pool:
            # Program i's session reads channel i % 4 + 1.
            found = list(pool.map(lambda i: throughput(ctx, [resource], seconds, start_at, first=i),
                                  range(clients)))
        if not any(f["late"] for f in found):
            return {"rate": sum(f["traces"] for f in found) / seconds,
                    "errors": sum(f["errors"] for f in found), "crossed": sum(f["crossed"] for f in found)}
    raise MeasurementFailed(f"{clients} client programs did not open their sessions in time")


def simulator_clients(ctx: Context) -> Row:
    what = ("the simulator's trace throughput over VXI-11 with 4 client programs over 1, each a driver "
            "session reading its own channel and checking it (bench_scale_sessions, the programs over one "
            "window, 1 and 4 taking turns)")
    goal = f">= {GOAL_CLIENTS:.0f}x, 0 errors, 0 crossed replies"
    seconds = 0.1 if ctx.smoke else 1.0
    rates: dict[int, list[float]] = {1: [], 4: []}
    errors = crossed = 0
    try:
        with simulators(ctx, 1) as (sim,):
            for i in range(ctx.count(3)):
                for clients in ((1, 4) if i % 2 == 0 else (4, 1)):
                    found = _clients_rate(ctx, sim.resources[0], clients, seconds)
                    rates[clients].append(found["rate"])
                    errors += int(found["errors"])
                    crossed += int(found["crossed"])
        value = median(rates[4]) / median(rates[1])
    except (MeasurementFailed, KeyError, ValueError, ZeroDivisionError) as error:
        return failed("simulator VXI-11 clients", what, goal, str(error))
    return Row("simulator VXI-11 clients", what, ratio(value), goal,
               value >= GOAL_CLIENTS and errors == 0 and crossed == 0,
               f"1: {median(rates[1]):.0f} traces/s, 4: {median(rates[4]):.0f} traces/s; median of "
               f"{len(rates[1])} windows of {seconds:g} s each; {errors} errors, {crossed} crossed replies")


def large_read_row(ctx: Context) -> Row:
    what = ("a 1 MB read over VXI-11 against a 100 kB read, qvisa against an in-process device "
            "(bench_visa_vxi11): the receive buffer grows geometrically")
    goal = f"<= {GOAL_LARGE_READ:.0f}x"
    try:
        found = google_benchmark(ctx, "bench_visa_vxi11", "largeRead")
        small, large = found["largeRead/100000/real_time"]["time"], found["largeRead/1000000/real_time"]["time"]
        value = large / small
        return Row("large VXI-11 read", what, ratio(value), goal, value <= GOAL_LARGE_READ,
                   f"100 kB {small * 1e6:.0f} us, 1 MB {large * 1e6:.0f} us")
    except (MeasurementFailed, KeyError, ZeroDivisionError) as error:
        return failed("large VXI-11 read", what, goal, str(error))


def driver_rows(ctx: Context) -> list[Row]:
    rows = []
    what = "the record decoder on 2500 samples, text header and fixed header (bench_driver_record)"
    goal = f"<= {GOAL_DECODER_US:.0f} us each"
    try:
        found = google_benchmark(ctx, "bench_driver_record", "Decode")
        text, fixed = found["BM_DecodeTextHeader"]["time"], found["BM_DecodeFixedHeader"]["time"]
        rows.append(Row("decoder", what, f"{text * 1e6:.2f} us", goal,
                        max(text, fixed) * 1e6 <= GOAL_DECODER_US, f"fixed header {fixed * 1e6:.2f} us"))
    except (MeasurementFailed, KeyError) as error:
        rows.append(failed("decoder", what, goal, str(error)))
    what = ("`dvQV4200_readChToArr` and the configuration calls over the LOOP peer against a bare "
            "replay of their bytes, in process (bench_driver_call): the driver's own cost")
    goal = f"the driver's own time (call less replay) <= {GOAL_DRIVER_OWN_US:.0f} us a call"
    try:
        found = google_benchmark(ctx, "bench_driver_call", ".")
        trace = found["driverCall/readChToArr"]["time"], found["wireReplay/readChToArr"]["time"]
        config = found["driverCall/configuration"]["time"], found["wireReplay/configuration"]["time"]
        own = {"trace": (trace[0] - trace[1]) * 1e6, "configuration": (config[0] - config[1]) * 1e6}
        rows.append(Row("call-vs-wire in process", what, ratio(trace[0] / trace[1]), goal,
                        max(own.values()) <= GOAL_DRIVER_OWN_US,
                        f"trace {trace[0] * 1e6:.1f} us against {trace[1] * 1e6:.1f} us; configuration "
                        f"{config[0] * 1e6:.1f} us against {config[1] * 1e6:.1f} us; the driver's own "
                        + ", ".join(f"{k} {v:.1f} us" for k, v in own.items())))
    except (MeasurementFailed, KeyError, ZeroDivisionError) as error:
        rows.append(failed("call-vs-wire in process", what, goal, str(error)))
    rows.append(large_read_row(ctx))
    return rows
