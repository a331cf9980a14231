"""The driver against the wire it moves, over VXI-11: a trace and the configuration
calls against a bare replay of their bytes, and the client's system calls per RPC."""
from __future__ import annotations

import re
import shutil

from common import Context, MeasurementFailed, Simulator, fields, run
from table import Row, failed, ratio, us

GOAL_RATIO = 1.02
GOAL_SYSCALLS = 4.0

# What each call must move, in order: the header of every command it writes ("<" the
# reply it reads). A trace: the channel-active query, the trace query, the status check.
STATUS_CHECK = ["*ESR?", "<"]
DUE = {
    "trace": [":DISP:TRAC:STAT1?", "<", "TRAC?", "<", *STATUS_CHECK],
    # verticalSetup's seven commands and its status check; setGeneralTrigger's six, a
    # status check, the arming for the automatic mode and a status check again;
    # horizontalSetup's two and its status check.
    "config": ["DISP:TRAC:Y:PDIV1", "DISP:TRAC:STAT1", "INP1:COUP", "SENS:BAND1:AUTO",
               "VOLT1:RANG:PTP", "VOLT1:RANG:OFFS", "DISP:TRAC:Y:PDIV1", *STATUS_CHECK,
               "TRIG:SOUR", "TRIG:SEQ1:SLOP", "TRIG:LEV", "TRIG:HOLD", "TRIG:HYST", "TRIG:COUP",
               *STATUS_CHECK, "TRIG:SEQ1:ATRIG", *STATUS_CHECK,
               "DISP:TRAC:X:PDIV", "SWE:OFFS:TIME", *STATUS_CHECK],
}


def moved(out: str) -> list[str]:
    """The messages wire_replay captured, as in DUE: a command's header, "<" a reply."""
    found = []
    for line in out.splitlines():
        kind, _, rest = line.partition(" ")
        if kind == "received":
            found.append("<")
        elif kind == "sent":
            text = re.sub(r"\\x([0-9A-F]{2})", lambda m: chr(int(m.group(1), 16)), rest)
            found.append(text.rstrip("\r\n").split(" ", 1)[0])
    return found


def against_due(found: list[str], due: list[str]) -> str:
    """"" when `found` is what is due, else what differs."""
    if found == due:
        return ""
    first = next((i for i, (f, d) in enumerate(zip(found, due)) if f != d), min(len(found), len(due)))
    return (f"{len(found)} messages where {len(due)} are due; from message {first + 1}: moved "
            f"{found[first:first + 4]}, due {due[first:first + 4]}")


def call_vs_wire(ctx: Context) -> list[Row]:
    rows = []
    cases = [("call-vs-wire", "trace", "`dvQV4200_readChToArr` over VXI-11 against a bare viWrite/viRead "
              "replay of the bytes it moved (captured through qvisa's trace extension)", 100, 5),
             ("config-vs-wire", "config", "`verticalSetup`, `setGeneralTrigger`, `horizontalSetup` over "
              "VXI-11 likewise", 60, 2)]
    goal = f"<= {GOAL_RATIO:.2f}x, and the messages due, no more"
    with Simulator(ctx, "--vxi11", "0") as sim:
        for name, operation, what, rounds, batch in cases:
            rounds, batch = ctx.count(rounds, 2), ctx.count(batch, 1)
            try:
                printed = run([str(ctx.program("bench/probes/bench_wire_replay")), sim.resources[0],
                               operation, str(rounds), str(batch)]).stdout
                out = fields(printed)
                value = float(out["ratio"])
                differs = against_due(moved(printed), DUE[operation])
                t = {key: us(float(out[key]) / 1e9)
                     for key in ("call_ns", "wire_ns", "call_cpu_ns", "wire_cpu_ns")}
                messages = differs or f"{out['messages']} messages, those due"
                rows.append(Row(name, what, ratio(value), goal, value <= GOAL_RATIO and not differs,
                                f"call {t['call_ns']}, wire {t['wire_ns']} (client CPU "
                                f"{t['call_cpu_ns']} against {t['wire_cpu_ns']}); {messages}, "
                                f"{out['bytes_out']} B out, {out['bytes_in']} B in; median of "
                                f"{rounds} rounds of {batch} a side"))
            except (MeasurementFailed, KeyError, ValueError) as error:
                rows.append(failed(name, what, goal, str(error)))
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
