"""What the tool and the simulator cost the machine: peak memory, shared objects mapped,
start-up times."""
from __future__ import annotations

import os
import subprocess

from common import Context, MeasurementFailed, fields, median, run
from rows_scale import simulators, throughput
from table import Row, failed, ms

GOAL_RSS_MIB = 8.0       # the tool without a plot
GOAL_PLOT_RSS_MIB = 12.0  # the tool drawing a plot
GOAL_SIM_RSS_MIB = 8.0    # the simulator, idle and serving
GOAL_OBJECTS = 26
# A person at a terminal notices a tenth of a second; --help answers well within it.
GOAL_HELP_MS = 50.0
GOAL_INFO_MS = 100.0  # starting the simulator included


def _measured(ctx: Context, *command: str) -> dict[str, float]:
    out = fields(run([str(ctx.program("bench/probes/bench_peak_rss")), *command], timeout=60).stdout)
    return {key: float(value) for key, value in out.items()}


def _mib(kib: float) -> str:
    return f"{kib / 1024:.1f} MB"


def memory_over(info: float, bare: float, plot: float, idle: float, serving: float) -> list[str]:
    """Every figure the memory row names (KiB) against its own goal: those over it."""
    graded = [("info", info, GOAL_RSS_MIB), ("acquire", bare, GOAL_RSS_MIB),
              ("acquire with a plot", plot, GOAL_PLOT_RSS_MIB), ("simulator idle", idle, GOAL_SIM_RSS_MIB),
              ("simulator serving 4 sessions", serving, GOAL_SIM_RSS_MIB)]
    return [f"{name} over {limit:.0f} MB" for name, kib, limit in graded if kib > limit * 1024]


def memory(ctx: Context) -> list[Row]:
    what = ("peak RSS of `qv4200 --sim info` and `acquire` without a plot (the figure: the larger), "
            "`acquire --plot`, the simulator idle and serving 4 sessions")
    goal = (f"<= {GOAL_RSS_MIB:.0f} MB without a plot, <= {GOAL_PLOT_RSS_MIB:.0f} MB with one, "
            f"simulator <= {GOAL_SIM_RSS_MIB:.0f} MB")
    tool = str(ctx.program("tools/qv4200"))
    csv, png = ctx.scratch / "memory.csv", ctx.scratch / "memory.png"
    try:
        info = _measured(ctx, tool, "--sim", "info")["peak_rss_kib"]
        bare = _measured(ctx, tool, "--sim", "acquire", "-c", "1", "-o", str(csv), "--force")["peak_rss_kib"]
        plot = _measured(ctx, tool, "--sim", "acquire", "-c", "1", "-o", str(csv), "--force",
                         "--plot", str(png))["peak_rss_kib"]
        with simulators(ctx, 1) as (sim,):
            idle = sim.peak_rss_kib()
            served = throughput(ctx, [sim.resources[0]] * 4, 0.05 if ctx.smoke else 1.0)
            if served["errors"] or served["crossed"] or not served["traces"]:
                raise MeasurementFailed(f"serving 4 sessions: {served}")
            serving = sim.peak_rss_kib()
    except MeasurementFailed as error:
        return [failed("memory", what, goal, str(error))]
    figure = max(info, bare)
    over = memory_over(info, bare, plot, idle, serving)
    return [Row("memory", what, _mib(figure), goal, not over,
                f"info {_mib(info)}, acquire {_mib(bare)}, acquire with a plot {_mib(plot)}; "
                f"simulator idle {_mib(idle)}, serving 4 sessions {_mib(serving)} (a tool's figure "
                "includes the simulator it starts, which it waits for)"
                + (f"; {', '.join(over)}" if over else ""))]


def shared_objects(ctx: Context) -> list[Row]:
    what = ("shared objects mapped by `qv4200 --sim acquire` without a plot: the dynamic loader's "
            "list (LD_DEBUG=files), the loader itself included")
    goal = f"<= {GOAL_OBJECTS}"
    logs = ctx.scratch / "ld-debug"
    logs.mkdir(exist_ok=True)
    command = [str(ctx.program("tools/qv4200")), "--sim", "acquire", "-c", "1", "-o",
               str(ctx.scratch / "objects.csv"), "--force"]
    try:
        # The loader writes one log per process, named by its id: the tool's is the one of
        # the process started here (the simulator it starts writes its own).
        env = dict(os.environ, LD_DEBUG="files", LD_DEBUG_OUTPUT=str(logs / "ld"))
        process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        if process.wait(timeout=60) != 0:
            raise MeasurementFailed(f"qv4200 acquire failed ({process.returncode})")
        log = (logs / f"ld.{process.pid}").read_text()
    except (MeasurementFailed, OSError, subprocess.TimeoutExpired) as error:
        return [failed("shared objects", what, goal, str(error))]
    objects = log.count("generating link map") + 1
    return [Row("shared objects", what, str(objects), goal, objects <= GOAL_OBJECTS,
                "the simulator the tool starts is not counted")]


def start_up(ctx: Context) -> list[Row]:
    what = "`qv4200 --help`, `qv4200 --sim info` end to end (a whole process each, taking turns)"
    goal = f"--help <= {GOAL_HELP_MS:.0f} ms, --sim info <= {GOAL_INFO_MS:.0f} ms"
    tool = str(ctx.program("tools/qv4200"))
    walls: dict[str, list[float]] = {"help": [], "info": []}
    cpus: dict[str, list[float]] = {"help": [], "info": []}
    try:
        for i in range(ctx.count(10)):
            for side in (("help", "info") if i % 2 == 0 else ("info", "help")):
                args = ["--help"] if side == "help" else ["--sim", "info"]
                out = _measured(ctx, tool, *args)
                walls[side].append(out["wall_ns"] / 1e9)
                cpus[side].append(out["cpu_ns"] / 1e9)
    except MeasurementFailed as error:
        return [failed("start-up", what, goal, str(error))]
    figure = f"{ms(median(walls['help']))}; {ms(median(walls['info']))}"
    met = median(walls["help"]) * 1e3 <= GOAL_HELP_MS and median(walls["info"]) * 1e3 <= GOAL_INFO_MS
    return [Row("start-up", what, figure, goal, met,
                f"CPU {ms(median(cpus['help']))} and {ms(median(cpus['info']))}; `info` includes starting "
                "the simulator and the driver's look for a silent serial line (1 ms) at init; median of "
                f"{len(walls['help'])} runs")]
