"""Trace throughput of 1, 2, 4 and 8 concurrent driver sessions, on one simulator and on
one simulator each, every session reading its own channel and checking it."""
from __future__ import annotations

import contextlib

from common import Context, MeasurementFailed, Simulator, fields, run
from table import Row, failed

SESSIONS = (1, 2, 4, 8)
GOAL_FOUR = 3.0  # 4 sessions over 1
# Input k at a DC level of its own, k x 0.25 V: bench_scale_sessions' session i reads
# channel i % 4 + 1 and counts a trace at another level as a crossed reply.
SIGNALS = tuple(option for k in range(1, 5) for option in (f"--ch{k}", f"dc,offset={k * 0.25:g}"))


@contextlib.contextmanager
def simulators(ctx: Context, count: int):
    """`count` VXI-11 simulators with the inputs bench_scale_sessions checks."""
    with contextlib.ExitStack() as stack:
        yield [stack.enter_context(Simulator(ctx, "--vxi11", "0", *SIGNALS)) for _ in range(count)]


def throughput(ctx: Context, resources: list[str], seconds: float,
               start_at_ns: int | None = None, first: int = 0) -> dict[str, float]:
    """bench_scale_sessions' counts: traces, errors, crossed, seconds, late. The sessions
    are numbered from `first`; with `start_at_ns` they read over the window that starts
    then (the system's monotonic clock)."""
    command = [str(ctx.program("bench/probes/bench_scale_sessions")), "--first", str(first)]
    if start_at_ns is not None:
        command += ["--start-at", str(start_at_ns)]
    out = fields(run([*command, str(seconds), *resources], timeout=60 + seconds).stdout)
    return {key: float(out[key]) for key in ("traces", "errors", "crossed", "seconds", "late")}


def scale_met(mean: dict[int, float], errors: int, crossed: int) -> bool:
    """The scale rows' goal: traces per second `mean` by sessions, 4 at least GOAL_FOUR
    times 1, every count above 1, no error and no crossed reply."""
    grows = all(mean[n] > mean[1] for n in SESSIONS[1:])
    return mean[4] >= GOAL_FOUR * mean[1] and grows and errors == 0 and crossed == 0


def scale(ctx: Context) -> list[Row]:
    seconds = 0.1 if ctx.smoke else 1.0
    rows = []
    for shared in (True, False):
        name = "scale, one simulator" if shared else "scale, one simulator each"
        what = (f"trace throughput of {', '.join(map(str, SESSIONS))} concurrent driver sessions (threads "
                f"of one program) on {'one VXI-11 simulator' if shared else 'a VXI-11 simulator each'}, "
                "each reading its own channel (a DC level of its own) and checking every sample: the "
                "figure is 4 sessions over 1")
        goal = f"4 over 1 >= {GOAL_FOUR:.0f}x, grows with sessions, 0 errors, 0 crossed replies"
        try:
            with simulators(ctx, 1 if shared else max(SESSIONS)) as sims:
                rate: dict[int, list[float]] = {n: [] for n in SESSIONS}
                errors = crossed = 0
                # Up and down again, so that a drift of the machine falls on every count alike.
                for n in (*SESSIONS, *reversed(SESSIONS)) if not ctx.smoke else SESSIONS:
                    resources = [sims[0 if shared else i].resources[0] for i in range(n)]
                    found = throughput(ctx, resources, seconds)
                    rate[n].append(found["traces"] / found["seconds"])
                    errors += int(found["errors"])
                    crossed += int(found["crossed"])
        except (MeasurementFailed, KeyError, ValueError) as error:
            rows.append(failed(name, what, goal, str(error)))
            continue
        mean = {n: sum(v) / len(v) for n, v in rate.items()}
        if mean[1] <= 0:
            rows.append(failed(name, what, goal, f"one session read no trace; {errors} errors, "
                                                 f"{crossed} crossed replies"))
            continue
        four = mean[4] / mean[1]
        rows.append(Row(name, what, f"{four:.2f}x", goal, scale_met(mean, errors, crossed),
                        ", ".join(f"{n}: {mean[n]:.0f}/s" for n in SESSIONS)
                        + f"; 8 over 1 {mean[8] / mean[1]:.2f}x; {errors} errors, {crossed} crossed replies"))
    return rows
