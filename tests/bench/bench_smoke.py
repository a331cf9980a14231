#!/usr/bin/env python3
"""scripts/bench cannot rot: a smoke run (each row once, small counts) against this
build must print every row of the table with a figure, graded against a goal (met or
not met, never merely reported). It asserts that the rows ran and were graded, never
what they measured.

    bench_smoke.py BUILD_DIR OUTPUT
"""
import pathlib
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
ROWS = [
    "call-vs-wire", "config-vs-wire", "syscalls",
    "job-vs-pyvisa serial, in-process", "job-vs-pyvisa serial, end to end",
    "job-vs-pyvisa VXI-11, in-process", "job-vs-pyvisa VXI-11, end to end",
    "serial-vs-line", "memory", "shared objects", "start-up",
    "scale, one simulator", "scale, one simulator each", "python",
    "simulator trace", "simulator VXI-11 clients", "decoder", "call-vs-wire in process",
    "tango events",
    "panel, one viewer, unpaced serial", "panel, four viewers, unpaced serial",
    "panel, one viewer, paced serial", "panel, four viewers, paced serial",
    "panel, answer to frame", "panel, memory",
]


def main() -> int:
    build, output = sys.argv[1], pathlib.Path(sys.argv[2])
    done = subprocess.run([str(ROOT / "scripts/bench"), "--build", build, "--smoke", "--output", str(output)],
                          capture_output=True, text=True, timeout=600)
    sys.stderr.write(done.stderr)
    if done.returncode != 0:
        print(f"scripts/bench exited {done.returncode}\n{done.stdout}")
        return 1
    printed = {}
    for line in done.stdout.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split(" | ")]
        if len(cells) == 6:
            printed[cells[0]] = cells
    problems = [f"row {name!r} is missing" for name in ROWS if name not in printed]
    problems += [f"row {name!r} was not measured: {printed[name][5]}" for name in ROWS
                 if name in printed and printed[name][2] in ("", "not measured")]
    problems += [f"row {name!r} is not graded: {printed[name][4]!r}" for name in printed
                 if name != "row" and printed[name][4] not in ("met", "**not met**")]
    if output.read_text() != done.stdout:
        problems.append(f"{output} differs from what was printed")
    for problem in problems:
        print(problem)
    print(done.stdout)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
