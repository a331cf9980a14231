#!/usr/bin/env python3
"""Reading a waveform through the Python package against the same driver call from C,
over VXI-11 to one simulator.

    python3 bench/read_waveform.py [--build build] [--batches 40] [--rounds 25] [--limit 1.05]

The sides take turns in short batches (the order rotating from one round to the
next), so that all see the same machine; each batch opens its own session and has the
simulator to itself, since a simulator with several links open answers them at
different speeds. A third side makes the driver call through ctypes alone, so that
the package's own cost (package / ctypes) shows apart from that of calling C from a
Python process (ctypes / C). Prints the median time of one reading on each side and
the ratios; exits 1 when the package takes more than `limit` times the C call.
"""
from __future__ import annotations

import argparse
import os
import pathlib
import statistics
import subprocess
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

    c_side = build / "bench" / "bench_read_waveform_c"
    if not os.access(c_side, os.X_OK):
        print(f"{c_side} is not built (cmake --build {build} --target bench_read_waveform_c)", file=sys.stderr)
        return 2

    with qv4200.Simulator(vxi11=True) as sim:
        with qv4200.open(sim.resource) as scope:
            scope.channel(1).configure(range="4 V")
            scope.horizontal(scale="200 us")
        helper = subprocess.Popen([str(c_side), sim.resource], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  text=True)
        assert helper.stdin is not None and helper.stdout is not None

        def c_batch() -> list[float]:
            helper.stdin.write(f"{args.rounds}\n")
            helper.stdin.flush()
            line = helper.stdout.readline()
            if not line:
                raise SystemExit("the C side ended")
            return [float(t) for t in line.split()]

        def python_batch() -> list[float]:
            times = []
            with qv4200.open(sim.resource) as scope:
                scope.read_waveform(1)  # warms up, and takes the settings the waveforms carry
                for _ in range(args.rounds):
                    start = time.perf_counter_ns()
                    scope.read_waveform(1)
                    times.append(time.perf_counter_ns() - start)
            return times

        def ctypes_batch() -> list[float]:
            times = []
            with qv4200.open(sim.resource) as scope:
                call = qv4200.lib.dvQV4200_readChToArr
                arguments = (scope.vi, 0, scope._wave_pointer, scope._points_pointer, 0, scope._interval_pointer)
                call(*arguments)
                for _ in range(args.rounds):
                    start = time.perf_counter_ns()
                    call(*arguments)
                    times.append(time.perf_counter_ns() - start)
            return times

        sides = {"C": c_batch, "ctypes": ctypes_batch, "package": python_batch}
        times: dict[str, list[float]] = {name: [] for name in sides}
        order = list(sides)
        try:
            for side in order:  # warm-up
                sides[side]()
            for batch in range(args.batches):
                for side in order[batch % 3:] + order[: batch % 3]:
                    times[side] += sides[side]()
        finally:
            helper.stdin.close()
            helper.wait(10)

    median = {side: statistics.median(t) for side, t in times.items()}
    ratio = median["package"] / median["C"]
    print(f"read_waveform over VXI-11: {len(times['C'])} readings a side, in {args.batches} rounds of batches")
    print(f"  C        dvQV4200_readChToArr           median {median['C'] / 1e3:9.1f} us")
    print(f"  ctypes   the same call through ctypes   median {median['ctypes'] / 1e3:9.1f} us")
    print(f"  package  scope.read_waveform            median {median['package'] / 1e3:9.1f} us")
    print(f"  package / C      {ratio:.3f} (limit {args.limit})")
    print(f"  package / ctypes {median['package'] / median['ctypes']:.3f}")
    print(f"  ctypes / C       {median['ctypes'] / median['C']:.3f}")
    return 0 if ratio <= args.limit else 1


if __name__ == "__main__":
    sys.exit(main())
