"""The driver against the wire it moves, over VXI-11: a trace and the configuration
calls against a bare replay of their bytes, and the client's system calls per RPC."""
from __future__ import annotations

import re
import shutil

from common import Context, MeasurementFailed, Simulator, fields, run
from table import Row, failed, ratio, us

GOAL_RATIO = 1.02
GOAL_SYSCALLS = 4.0


def call_vs_wire(ctx: Context) -> list[Row]:
    rows = []
    cases = [("call-vs-wire", "trace", "`dvQV4200_readChToArr` over VXI-11 against a bare viWrite/viRead "
              "replay of the bytes it moved (captured through qvisa's trace extension)", 100, 5),
             ("config-vs-wire", "config", "`verticalSetup`, `setGeneralTrigger`, `horizontalSetup` over "
              "VXI-11 likewise", 60, 2)]
    with Simulator(ctx, "--vxi11", "0") as sim:
        for name, operation, what, rounds, batch in cases:
            try:
                out = fields(run([str(ctx.program("bench/probes/bench_wire_replay")), sim.resources[0],
                                  operation, str(ctx.count(rounds, 2)), str(ctx.count(batch, 1))]).stdout)
                value = float(out["ratio"])
                rows.append(Row(name, what, ratio(value), f"<= {GOAL_RATIO:.2f}x", value <= GOAL_RATIO,
                                f"call {us(float(out['call_ns']) / 1e9)}, wire {us(float(out['wire_ns']) / 1e9)}"
                                f" (client CPU {us(float(out['call_cpu_ns']) / 1e9)} against "
                                f"{us(float(out['wire_cpu_ns']) / 1e9)}); {out['messages']} messages, "
                                f"{out['bytes_out']} B out, {out['bytes_in']} B in; median of "
                                f"{ctx.count(rounds, 2)} rounds of {ctx.count(batch, 1)} a side"))
            except (MeasurementFailed, KeyError, ValueError) as error:
                rows.append(failed(name, what, f"<= {GOAL_RATIO:.2f}x", str(error)))
    return rows


def _strace_calls(ctx: Context, resource: str, mode: str, count: int) -> tuple[int, int]:
    """(system calls of the whole client, RPCs it made) for `count` calls of `mode`."""
    log = ctx.scratch / f"strace-{mode}-{count}.txt"
    out = run(["strace", "-f", "-c", "-o", str(log), str(ctx.program("bench/probes/bench_rpc_calls")),
               resource, mode, str(count)]).stdout
    total = re.search(r"^\s*100\.00\s+\S+\s+\S+\s+(\d+)\s+(?:\d+\s+)?total", log.read_text(), re.M)
    if not total:
        raise MeasurementFailed("strace printed no total")
    return int(total.group(1)), int(fields(out)["rpcs"])


def syscalls(ctx: Context) -> list[Row]:
    what = ("system calls per VXI-11 RPC on the client: strace -c -f of a client making N calls less "
            "one making none, over the RPCs (device_write, device_read) between")
    goal = f"<= {GOAL_SYSCALLS:.0f}"
    if not shutil.which("strace"):
        return [failed("syscalls", what, goal, "strace is not installed (scripts/deps installs it)")]
    per_rpc = {}
    try:
        with Simulator(ctx, "--vxi11", "0") as sim:
            for mode, count in (("query", 300), ("trace", 200), ("config", 50)):
                n = ctx.count(count, 3)
                base_calls, base_rpcs = _strace_calls(ctx, sim.resources[0], mode, 0)
                calls, rpcs = _strace_calls(ctx, sim.resources[0], mode, n)
                per_rpc[mode] = (calls - base_calls) / (rpcs - base_rpcs)
    except (MeasurementFailed, ZeroDivisionError) as error:
        return [failed("syscalls", what, goal, str(error))]
    worst = max(per_rpc.values())
    detail = ", ".join(f"{mode} {value:.2f}" for mode, value in per_rpc.items())
    return [Row("syscalls", what, f"{worst:.2f}", goal, worst <= GOAL_SYSCALLS,
                f"per RPC: {detail} (bare `*ESR?` queries; the driver's trace read and configuration)")]
