"""Trace throughput of 1, 2, 4 and 8 concurrent driver sessions, on one simulator and on
one simulator each."""
from __future__ import annotations

import contextlib

from common import Context, MeasurementFailed, Simulator, fields, run
from table import Row, failed

SESSIONS = (1, 2, 4, 8)


def _throughput(ctx: Context, resources: list[str], seconds: float) -> tuple[float, int]:
    out = fields(run([str(ctx.program("bench/probes/bench_scale_sessions")), str(seconds), *resources],
                     timeout=60 + seconds).stdout)
    return int(out["traces"]) / float(out["seconds"]), int(out["errors"])


def scale(ctx: Context) -> list[Row]:
    seconds = 0.1 if ctx.smoke else 1.0
    rows = []
    for shared in (True, False):
        name = "scale, one simulator" if shared else "scale, one simulator each"
        what = (f"trace throughput of {', '.join(map(str, SESSIONS))} concurrent driver sessions (threads "
                f"of one program) on {'one VXI-11 simulator' if shared else 'a VXI-11 simulator each'}: "
                "the figure is 8 sessions over 1")
        goal = "grows with sessions, 0 errors"
        try:
            with contextlib.ExitStack() as stack:
                sims = [stack.enter_context(Simulator(ctx, "--vxi11", "0"))
                        for _ in range(1 if shared else max(SESSIONS))]
                rate: dict[int, list[float]] = {n: [] for n in SESSIONS}
                errors = 0
                # Up and down again, so that a drift of the machine falls on every count alike.
                for n in (*SESSIONS, *reversed(SESSIONS)) if not ctx.smoke else SESSIONS:
                    resources = [sims[0 if shared else i].resources[0] for i in range(n)]
                    traces_per_s, failures = _throughput(ctx, resources, seconds)
                    rate[n].append(traces_per_s)
                    errors += failures
        except MeasurementFailed as error:
            rows.append(failed(name, what, goal, str(error)))
            continue
        mean = {n: sum(v) / len(v) for n, v in rate.items()}
        grows = all(mean[n] > mean[1] for n in SESSIONS[1:])
        rows.append(Row(name, what, f"{mean[8] / mean[1]:.2f}x", goal, grows and errors == 0,
                        ", ".join(f"{n}: {mean[n]:.0f}/s" for n in SESSIONS) + f"; {errors} errors"))
    return rows
