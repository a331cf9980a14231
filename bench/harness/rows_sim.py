"""The in-process figures of the Google Benchmarks: the simulator's trace and its VXI-11
throughput, the record decoder, a whole driver call over the LOOP peer."""
from __future__ import annotations

import json

from common import Context, MeasurementFailed, median, run
from table import Row, failed, ratio

GOAL_TRACE_US = 30.0
GOAL_CLIENTS = 3.0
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
    what = ("the simulator's trace throughput over VXI-11 with 4 clients over 1 client "
            "(bench_sim_vxi11, libtirpc clients in process)")
    goal = f">= {GOAL_CLIENTS:.0f}x"
    try:
        found = google_benchmark(ctx, "bench_sim_vxi11", "TraceOverVxi11")
        by_threads = {int(name.rsplit("threads:", 1)[1]): v["items"] for name, v in found.items()}
        value = by_threads[4] / by_threads[1]
        rows.append(Row("simulator VXI-11 clients", what, ratio(value), goal, value >= GOAL_CLIENTS,
                        ", ".join(f"{n}: {v:.0f} traces/s" for n, v in sorted(by_threads.items()))))
    except (MeasurementFailed, KeyError, ValueError, ZeroDivisionError) as error:
        rows.append(failed("simulator VXI-11 clients", what, goal, str(error)))
    return rows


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
    try:
        found = google_benchmark(ctx, "bench_driver_record", "Decode")
        text, fixed = found["BM_DecodeTextHeader"]["time"], found["BM_DecodeFixedHeader"]["time"]
        rows.append(Row("decoder", what, f"{text * 1e6:.2f} us", "reported", None,
                        f"fixed header {fixed * 1e6:.2f} us"))
    except (MeasurementFailed, KeyError) as error:
        rows.append(failed("decoder", what, "reported", str(error)))
    what = ("`dvQV4200_readChToArr` and the configuration calls over the LOOP peer against a bare "
            "replay of their bytes, in process (bench_driver_call): the driver's own cost")
    try:
        found = google_benchmark(ctx, "bench_driver_call", ".")
        trace = found["driverCall/readChToArr"]["time"], found["wireReplay/readChToArr"]["time"]
        config = found["driverCall/configuration"]["time"], found["wireReplay/configuration"]["time"]
        rows.append(Row("call-vs-wire in process", what, ratio(trace[0] / trace[1]), "reported", None,
                        f"trace {trace[0] * 1e6:.1f} us against {trace[1] * 1e6:.1f} us; configuration "
                        f"{config[0] * 1e6:.1f} us against {config[1] * 1e6:.1f} us"))
    except (MeasurementFailed, KeyError, ZeroDivisionError) as error:
        rows.append(failed("call-vs-wire in process", what, "reported", str(error)))
    rows.append(large_read_row(ctx))
    return rows
