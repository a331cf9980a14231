#!/usr/bin/env python3
"""Reading a waveform through the Python package against the same driver call from C,
over VXI-11 to one simulator, in interleaved batches so that both see the same machine.

    python3 bench/read_waveform.py [--build build] [--batches 10] [--rounds 100] [--limit 1.05]

Prints the median time of one reading on each side and their ratio; exits 1 when the
package takes more than `limit` times the C call.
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
    parser.add_argument("--batches", type=int, default=10)
    parser.add_argument("--rounds", type=int, default=100, help="readings per batch and side")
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

    c_times: list[float] = []
    python_times: list[float] = []
    with qv4200.Simulator(vxi11=True) as sim, qv4200.open(sim.resource) as scope:
        scope.channel(1).configure(range="4 V")
        scope.horizontal(scale="200 us")
        scope.read_waveform(1)  # the settings the waveforms carry are taken once
        helper = subprocess.Popen([str(c_side), sim.resource], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  text=True)
        assert helper.stdin is not None and helper.stdout is not None
        try:
            for batch in range(args.batches + 1):  # the first batch of each side warms up
                helper.stdin.write(f"{args.rounds}\n")
                helper.stdin.flush()
                line = helper.stdout.readline()
                if not line:
                    print("the C side ended", file=sys.stderr)
                    return 2
                python_batch = []
                for _ in range(args.rounds):
                    start = time.perf_counter_ns()
                    scope.read_waveform(1)
                    python_batch.append(time.perf_counter_ns() - start)
                if batch:
                    c_times += [float(t) for t in line.split()]
                    python_times += python_batch
            helper.stdin.write("q\n")
            helper.stdin.flush()
        finally:
            helper.stdin.close()
            helper.wait(10)

    c_median = statistics.median(c_times)
    python_median = statistics.median(python_times)
    ratio = python_median / c_median
    print(f"read_waveform over VXI-11, {len(c_times)} readings each, interleaved in {args.batches} batches")
    print(f"  C       dvQV4200_readChToArr  median {c_median / 1e3:9.1f} us")
    print(f"  Python  scope.read_waveform   median {python_median / 1e3:9.1f} us")
    print(f"  ratio   {ratio:.3f} (limit {args.limit})")
    return 0 if ratio <= args.limit else 1


if __name__ == "__main__":
    sys.exit(main())
