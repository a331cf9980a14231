"""The TANGO device server: waveform events a second through qv4200-tango against the
same acquisitions made directly through the acquisition model (bench_acquire_loop),
the two taking turns on one simulator, and the time from the acquisition's answer to the
client's callback."""
from __future__ import annotations

import json
import subprocess

from common import ROOT, Context, MeasurementFailed, Simulator, fields, median, run
from table import Row, failed, ms, ratio

GOAL_RATIO = 0.8
GOAL_DELAY_S = 0.005  # from the acquisition's answer to the client's callback, median


def tango_row(ctx: Context) -> list[Row]:
    name = "tango events"
    what = ("waveform change events a second that a PyTango client receives from qv4200-tango "
            "(its loop back to back, serial simulator) over the same acquisitions a second made "
            "directly through the acquisition model (bench_acquire_loop), taking turns "
            "(bench/tango_events.py)")
    goal = f">= {GOAL_RATIO:.2f}x, answer to callback <= {GOAL_DELAY_S * 1e3:.0f} ms (median)"
    server = ctx.program("tango/qv4200-tango")
    probe = ctx.program("bench/probes/bench_acquire_loop")
    if not server.exists() or not probe.exists():
        return [failed(name, what, goal, "qv4200-tango or bench_acquire_loop is not built (libtango-dev)")]
    seconds = 0.5 if ctx.smoke else 3.0
    rounds = ctx.count(3)
    direct, served, delays, p95 = [], [], [], []
    try:
        with Simulator(ctx, "--serial") as sim:
            for _ in range(rounds):
                f = fields(run([str(probe), sim.resources[0], str(seconds)], timeout=120).stdout)
                direct.append(int(f["acquisitions"]) / float(f["seconds"]))
                out = run([ctx.python, str(ROOT / "bench/tango_events.py"), str(server),
                           sim.resources[0], str(seconds)], timeout=120).stdout
                result = json.loads(out.strip().splitlines()[-1])
                if not result["events"]:
                    raise MeasurementFailed("no event arrived")
                served.append(result["events"] / result["seconds"])
                delays.append(result["median_s"])
                p95.append(result["p95_s"])
    except (MeasurementFailed, KeyError, ValueError, IndexError, subprocess.SubprocessError) as error:
        return [failed(name, what, goal, str(error))]
    value = median(served) / median(direct)
    delay = median(delays)
    return [Row(name, what, f"{ratio(value)}; {ms(delay)}", goal,
                value >= GOAL_RATIO and delay <= GOAL_DELAY_S,
                f"{median(served):.1f} events/s against {median(direct):.1f} acquisitions/s directly; "
                f"answer to callback {ms(delay)} median, {ms(median(p95))} at the 95th "
                f"percentile; medians of {rounds} rounds of {seconds:g} s")]
