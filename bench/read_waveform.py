#!/usr/bin/env python3
"""Reading a waveform through the Python package against the same driver call from C,
over VXI-11 to the simulator.

    python3 bench/read_waveform.py [--build build] [--batches 40] [--rounds 25] [--limit 1.05]

The C side is a loop in C (build/bench/bench_read_waveform_loop.so) that calls
dvQV4200_readChToArr and times each call; the benchmark loads it into its own process,
so that both sides read on the same session, in the same process, and see the same
machine. They take turns in short batches, the order swapping from one batch to the
next. Prints the median time of one reading on each side and their ratio; exits 1
when the package takes more than `limit` times the C call.
"""
from __future__ import annotations

import argparse
import ctypes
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

        def c_batch() -> list[float]:
            times = (ctypes.c_longlong * args.rounds)()
            status = c_loop(scope.vi, args.rounds, times)
            if status < 0:
                raise qv4200.Error(status, f"the C side failed: {qv4200.status_name(status)}")
            return [float(t) for t in times]

        def python_batch() -> list[float]:
            times = []
            for _ in range(args.rounds):
                start = time.perf_counter_ns()
                scope.read_waveform(1)
                times.append(time.perf_counter_ns() - start)
            return times

        c_batch(), python_batch()  # warm-up; the package takes the settings its waveforms carry
        c_times: list[float] = []
        python_times: list[float] = []
        for batch in range(args.batches):
            if batch % 2:
                python_times += python_batch()
                c_times += c_batch()
            else:
                c_times += c_batch()
                python_times += python_batch()

    c_median = statistics.median(c_times)
    python_median = statistics.median(python_times)
    ratio = python_median / c_median
    print(f"read_waveform over VXI-11: {len(c_times)} readings a side, in {args.batches} batches taking turns")
    print(f"  C       dvQV4200_readChToArr  median {c_median / 1e3:9.1f} us")
    print(f"  Python  scope.read_waveform   median {python_median / 1e3:9.1f} us")
    print(f"  ratio   {ratio:.3f} (limit {args.limit})")
    return 0 if ratio <= args.limit else 1


if __name__ == "__main__":
    sys.exit(main())
