#!/usr/bin/env python3
"""scripts/bench: runs every row, prints one table and writes it to out/bench.md.

    run.py --build DIR [--output FILE] [--smoke] [--only NAME,...]

Every row is a ratio (or a count or size) measured in this one run with its two sides
taking turns, graded against its goal (met or not met: every figure a row names is
graded); absolute times are printed for information only. A row that cannot be
measured stays in the table as not measured, and not met. --smoke runs each row once with small
counts: it proves that every row runs and prints, not its figure.
"""
from __future__ import annotations

import argparse
import datetime
import os
import pathlib
import platform
import shutil
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))

from common import ROOT, Context, interpreter, scratch_dir  # noqa: E402
from rows_job import job_vs_pyvisa, serial_vs_line  # noqa: E402
from rows_panel import panel_rows  # noqa: E402
from rows_python import python_row  # noqa: E402
from rows_resources import memory, shared_objects, start_up  # noqa: E402
from rows_scale import scale  # noqa: E402
from rows_sim import driver_rows, simulator_rows  # noqa: E402
from rows_tango import tango_row  # noqa: E402
from rows_wire import call_vs_wire, syscalls  # noqa: E402
from table import Row, failed, markdown  # noqa: E402

# In the order of the table.
GROUPS = [("call-vs-wire", call_vs_wire), ("syscalls", syscalls), ("job-vs-pyvisa", job_vs_pyvisa),
          ("serial-vs-line", serial_vs_line), ("memory", memory), ("shared-objects", shared_objects),
          ("start-up", start_up), ("scale", scale), ("python", python_row),
          ("simulator", simulator_rows), ("driver", driver_rows), ("tango", tango_row),
          ("panel", panel_rows)]


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="a Release build directory of the tree")
    parser.add_argument("--output", default=str(ROOT / "out" / "bench.md"), help="where the table goes")
    parser.add_argument("--smoke", action="store_true", help="each row once, with small counts")
    parser.add_argument("--only", default="", help="comma-separated groups: " + ",".join(g for g, _ in GROUPS))
    args = parser.parse_args()

    scratch = scratch_dir()
    ctx = Context(pathlib.Path(args.build).resolve(), args.smoke, interpreter(), scratch)
    wanted = {g for g in args.only.split(",") if g}
    start = time.monotonic()
    rows: list[Row] = []
    try:
        for group, measure in GROUPS:
            if wanted and group not in wanted:
                continue
            began = time.monotonic()
            try:
                found = measure(ctx)
            except Exception as error:  # a row never disappears from the table
                found = [failed(group, "(the group failed)", "the group's goals", f"{type(error).__name__}: {error}")]
            rows += found
            print(f"  {group}: {time.monotonic() - began:.1f} s", file=sys.stderr, flush=True)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    when = datetime.datetime.now().strftime("%Y-%m-%d %H:%M")
    heading = (f"scripts/bench{' --smoke' if args.smoke else ''}, {when}, {platform.node() or 'this machine'}: "
               f"{os.cpu_count()} CPUs, load average {os.getloadavg()[0]:.1f} at the end, "
               f"{time.monotonic() - start:.0f} s")
    table = markdown(rows, heading)
    print(table, end="")
    output = pathlib.Path(args.output)
    output.parent.mkdir(parents=True, exist_ok=True)
    output.write_text(table)
    return 0


if __name__ == "__main__":
    sys.exit(main())
