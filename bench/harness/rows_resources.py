"""What the tool and the simulator cost the machine: peak memory, shared objects mapped,
start-up times."""
from __future__ import annotations

import os
import subprocess

from common import Context, MeasurementFailed, Simulator, fields, median, run
from table import Row, failed, ms

GOAL_RSS_MIB = 8.0
GOAL_OBJECTS = 26


def _measured(ctx: Context, *command: str) -> dict[str, float]:
    out = fields(run([str(ctx.program("bench/probes/bench_peak_rss")), *command], timeout=60).stdout)
    return {key: float(value) for key, value in out.items()}


def _mib(kib: float) -> str:
    return f"{kib / 1024:.1f} MB"


def memory(ctx: Context) -> list[Row]:
    what = ("peak RSS of `qv4200 --sim info` and `acquire` without a plot (the figure: the larger), "
            "with a plot, the simulator idle and serving")
    goal = f"<= {GOAL_RSS_MIB:.0f} MB without a plot"
    tool = str(ctx.program("tools/qv4200"))
    csv, png = ctx.scratch / "memory.csv", ctx.scratch / "memory.png"
    try:
        info = _measured(ctx, tool, "--sim", "info")["peak_rss_kib"]
        bare = _measured(ctx, tool, "--sim", "acquire", "-c", "1", "-o", str(csv), "--force")["peak_rss_kib"]
        plot = _measured(ctx, tool, "--sim", "acquire", "-c", "1", "-o", str(csv), "--force",
                         "--plot", str(png))["peak_rss_kib"]
        with Simulator(ctx, "--vxi11", "0") as sim:
            idle = sim.peak_rss_kib()
            run([str(ctx.program("bench/probes/bench_scale_sessions")), str(0.05 if ctx.smoke else 1.0),
                 *[sim.resources[0]] * 4])
            serving = sim.peak_rss_kib()
    except MeasurementFailed as error:
        return [failed("memory", what, goal, str(error))]
    figure = max(info, bare)
    return [Row("memory", what, _mib(figure), goal, figure <= GOAL_RSS_MIB * 1024,
                f"info {_mib(info)}, acquire {_mib(bare)}, acquire with a plot {_mib(plot)}; "
                f"simulator idle {_mib(idle)}, serving 4 sessions {_mib(serving)} (a tool's figure "
                "includes the simulator it starts, which it waits for)")]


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
        return [failed("start-up", what, "reported", str(error))]
    figure = f"{ms(median(walls['help']))}; {ms(median(walls['info']))}"
    return [Row("start-up", what, figure, "reported", None,
                f"CPU {ms(median(cpus['help']))} and {ms(median(cpus['info']))}; `info` includes starting "
                "the simulator and the driver's look for a silent serial line (1 ms) at init; median of "
                f"{len(walls['help'])} runs")]
