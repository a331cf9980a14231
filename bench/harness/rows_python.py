"""The Python package's read_waveform against the same driver call made from C, through
bench/read_waveform.py."""
from __future__ import annotations

import json
import subprocess

from common import ROOT, Context, MeasurementFailed, run
from table import Row, failed, ratio

LIMIT = 1.05


def python_row(ctx: Context) -> list[Row]:
    what = ("`scope.read_waveform` of the Python package against `dvQV4200_readChToArr` from C, on one "
            "VXI-11 session in one process, in batches taking turns (bench/read_waveform.py)")
    goal = f"<= {LIMIT:.2f}x"
    command = [ctx.python, str(ROOT / "bench/read_waveform.py"), "--build", str(ctx.build), "--json",
               "--batches", str(ctx.count(40, 2)), "--rounds", str(ctx.count(20, 2)), "--limit", "1e9"]
    try:
        result = json.loads(run(command, timeout=300).stdout.strip().splitlines()[-1])
    except (MeasurementFailed, ValueError, IndexError, subprocess.SubprocessError) as error:
        return [failed("python", what, goal, str(error))]
    value = result["ratio"]
    return [Row("python", what, ratio(value), goal, value <= LIMIT,
                f"C {result['c_us']:.0f} us, Python {result['python_us']:.0f} us a reading; CPU "
                f"{result['c_cpu_us']:.0f} us against {result['python_cpu_us']:.0f} us; median of "
                f"{result['batches']} batch pairs")]
