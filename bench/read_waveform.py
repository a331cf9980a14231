#!/usr/bin/env python3
"""Reading a waveform through the Python package against the same driver call from C,
over VXI-11 to the simulator.

    python3 bench/read_waveform.py [--build build] [--batches 40] [--rounds 25] [--limit 1.05] [--json]

The C side is a loop in C (build/bench/bench_read_waveform_loop.so) that calls
dvQV4200_readChToArr and times each call; the benchmark loads it into its own process,
so that both sides read on the same session, in the same process, and see the same
machine. They take turns in short batches, the order swapping from one batch to the
next. Each pair of neighbouring batches gives one ratio of their median readings, so
that a machine that slows down or speeds up in between weighs on both sides alike; the
figure is the median of those ratios. The CPU time of each side (this thread's, the
driver's work included) is printed too: where wall time is the simulator's and the
machine's noise, it shows what the package itself adds. Exits 1 when the package takes
more than `limit` times the C call; --json prints the figures as one JSON object.
"""
from __future__ import annotations

import argparse
import ctypes
import json
import os
import pathlib
import statistics
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=str(ROOT / "build"), help="the build directory (default: build)")
    parser.add_argument("--batches", type=int, default=40, help="batches of each side")
    parser.add_argument("--rounds", type=int, default=25, help="readings per batch")
    parser.add_argument("--limit", type=float, default=1.05, help="the largest ratio Python/C that passes")
    parser.add_argument("--json", action="store_true", help="print the figures as one JSON object")
    args = parser.parse_args()

    build = pathlib.Path(args.build).resolve()
    os.environ.setdefault("QV4200_LIBRARY", str(build / "driver" / "libdvQV4200.so"))
    os.environ.setdefault("QV4200_SIM", str(build / "sim" / "qv4200-sim"))
    sys.path.insert(0, str(ROOT / "python"))
    import qv4200

    module = build / "bench" / "bench_read_waveform_loop.so"
    if not module.exists():
        print(f"{module} is not built (cmake --build {build} --target bench_read_waveform_loop)", file=sys.stderr)
        return 2
    qv4200.lib.load()  # the module uses the library the package loaded
    c_loop = ctypes.CDLL(str(module)).bench_read_waveform
    c_loop.restype = qv4200.lib.ViStatus
    c_loop.argtypes = [qv4200.lib.ViSession, ctypes.c_int, ctypes.POINTER(ctypes.c_longlong)]

    with qv4200.Simulator(vxi11=True) as sim, qv4200.open(sim.resource) as scope:
        scope.channel(1).configure(range="4 V")
        scope.horizontal(scale="200 us")

        def c_batch() -> tuple[list[float], float]:
            times = (ctypes.c_longlong * args.rounds)()
            cpu = time.thread_time_ns()
            status = c_loop(scope.vi, args.rounds, times)
            cpu = time.thread_time_ns() - cpu
            if status < 0:
                raise qv4200.Error(status, f"the C side failed: {qv4200.status_name(status)}")
            return [float(t) for t in times], cpu / args.rounds

        def python_batch() -> tuple[list[float], float]:
            times = []
            cpu = time.thread_time_ns()
            for _ in range(args.rounds):
                start = time.perf_counter_ns()
                scope.read_waveform(1)
                times.append(time.perf_counter_ns() - start)
            return times, (time.thread_time_ns() - cpu) / args.rounds

        c_batch(), python_batch()  # warm-up; the package takes the settings its waveforms carry
        c_times: list[float] = []
        python_times: list[float] = []
        ratios: list[float] = []
        c_cpu: list[float] = []
        python_cpu: list[float] = []
        for batch in range(args.batches):
            if batch % 2:
                py, py_cpu = python_batch()
                c, cpu = c_batch()
            else:
                c, cpu = c_batch()
                py, py_cpu = python_batch()
            ratios.append(statistics.median(py) / statistics.median(c))
            c_times += c
            python_times += py
            c_cpu.append(cpu)
            python_cpu.append(py_cpu)

    result = {
        "ratio": statistics.median(ratios),
        "c_us": statistics.median(c_times) / 1e3,
        "python_us": statistics.median(python_times) / 1e3,
        "c_cpu_us": statistics.median(c_cpu) / 1e3,
        "python_cpu_us": statistics.median(python_cpu) / 1e3,
        "readings": len(c_times),
        "batches": args.batches,
    }
    if args.json:
        print(json.dumps(result))
    else:
        print(f"read_waveform over VXI-11: {len(c_times)} readings a side, in {args.batches} batches taking turns")
        print(f"  C       dvQV4200_readChToArr  median {result['c_us']:9.1f} us, CPU {result['c_cpu_us']:7.1f} us")
        print(f"  Python  scope.read_waveform   median {result['python_us']:9.1f} us, CPU {result['python_cpu_us']:7.1f} us")
        print(f"  ratio   {result['ratio']:.3f} (median of the {len(ratios)} batch pairs; limit {args.limit})")
    return 0 if result["ratio"] <= args.limit else 1


if __name__ == "__main__":
    sys.exit(main())
