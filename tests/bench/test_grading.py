"""scripts/bench's verdicts cannot flatter: each goal is graded on every figure its row
names, a call that moves one message more than it must fails its row, a session that
reads another session's channel is counted, and a verdict holds across the ratio's
spread. The grading functions get figures made up here; the probe runs against a
simulator of its own.

    python3 -m pytest test_grading.py   (QV4200_BENCH_BUILD: a build with the probes)
"""
import os
import pathlib
import subprocess
import sys

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
sys.path.insert(0, str(ROOT / "bench/harness"))

import rows_job  # noqa: E402
import rows_resources  # noqa: E402
import rows_scale  # noqa: E402
import rows_wire  # noqa: E402
from table import Row  # noqa: E402

# What bench_wire_replay prints for a trace read that sends just what it must.
TRACE_CAPTURE = """messages 6
bytes_out 35
bytes_in 10196
sent :DISP:TRAC:STAT1?\\x0D
received 2
sent TRAC?\\x20INT1\\x0D
received 10192
sent *ESR?\\x0D
received 2
call_ns 311450
wire_ns 302250
ratio 1.0100
"""


def test_a_trace_that_sends_what_it_must_matches_the_messages_due():
    assert rows_wire.moved(TRACE_CAPTURE) == rows_wire.DUE["trace"]
    assert rows_wire.against_due(rows_wire.moved(TRACE_CAPTURE), rows_wire.DUE["trace"]) == ""


@pytest.mark.parametrize("change", [
    # One more round trip: a second status check.
    lambda lines: lines[:-4] + ["sent *ESR?\\x0D", "received 2"] + lines[-4:],
    # The channel-active query asked twice.
    lambda lines: lines[:3] + ["sent :DISP:TRAC:STAT1?\\x0D", "received 2"] + lines[3:],
    # The status check left out.
    lambda lines: [line for line in lines if "ESR" not in line and line != "received 2"][:-1] + lines[-4:],
    # Another command in place of the one due.
    lambda lines: [line.replace("TRAC?", "CURV?") for line in lines],
], ids=["added round trip", "repeated query", "missing status check", "other command"])
def test_a_trace_that_moves_other_messages_fails_its_row(change):
    changed = "\n".join(change(TRACE_CAPTURE.splitlines()))
    differs = rows_wire.against_due(rows_wire.moved(changed), rows_wire.DUE["trace"])
    assert differs != ""
    assert "due" in differs


MIB = 1024.0


@pytest.mark.parametrize("figures, over", [
    ((6.4, 6.8, 11.9, 4.8, 5.8), []),
    ((6.4, 6.8, 19.4, 4.8, 5.8), ["acquire with a plot over 12 MB"]),
    ((8.5, 6.8, 11.0, 4.8, 5.8), ["info over 8 MB"]),
    ((6.4, 6.8, 11.0, 4.8, 9.0), ["simulator serving 4 sessions over 8 MB"]),
], ids=["all within", "plot over", "info over", "simulator over"])
def test_the_memory_row_grades_every_figure_it_names(figures, over):
    assert rows_resources.memory_over(*(f * MIB for f in figures)) == over


@pytest.mark.parametrize("mean, errors, crossed, met", [
    ({1: 2600, 2: 5000, 4: 9800, 8: 16500}, 0, 0, True),
    ({1: 2600, 2: 5000, 4: 7000, 8: 16500}, 0, 0, False),   # 4 over 1 below 3x
    ({1: 2600, 2: 5000, 4: 9800, 8: 16500}, 0, 1, False),   # a crossed reply
    ({1: 2600, 2: 5000, 4: 9800, 8: 16500}, 1, 0, False),   # an error
    ({1: 2600, 2: 2500, 4: 9800, 8: 16500}, 0, 0, False),   # 2 below 1
], ids=["met", "four over one", "crossed", "error", "not growing"])
def test_the_scale_goal(mean, errors, crossed, met):
    assert rows_scale.scale_met(mean, errors, crossed) is met


def _times(driver_ms, pyvisa_ms):
    return {"driver": [t / 1e3 for t in driver_ms], "pyvisa": [t / 1e3 for t in pyvisa_ms],
            "driver_e2e": [t / 1e3 + 0.004 for t in driver_ms],
            "pyvisa_e2e": [t / 1e3 + 0.2 for t in pyvisa_ms]}


def test_a_job_ratio_whose_spread_reaches_below_the_goal_is_not_met():
    # Median 60x, but a third of the runs of the driver are slow: the interval reaches
    # below 50x, and another run could land there.
    driver = [2.0, 2.0, 2.0, 2.0, 4.0, 4.0, 4.0] * 3
    pyvisa = [120.0] * len(driver)
    (row, _) = rows_job._rows("serial", _times(driver, pyvisa))
    low, high = rows_job.interval(_times(driver, pyvisa)["pyvisa"], _times(driver, pyvisa)["driver"])
    assert low < 50 <= high
    assert row.met is False
    assert "interval" in row.absolute


def test_a_job_ratio_above_the_goal_across_its_spread_is_met():
    driver = [2.0, 2.1, 1.9, 2.0, 2.05] * 4
    pyvisa = [120.0, 118.0, 125.0, 121.0, 119.0] * 4
    (row, _) = rows_job._rows("serial", _times(driver, pyvisa))
    assert row.met is True


def test_a_row_without_a_goal_cannot_be_made():
    with pytest.raises(TypeError):
        Row("x", "what", "1.0x", "reported", None)
    with pytest.raises(TypeError):
        Row("x", "what", "1.0x", "", True)


def _run_probe(name, signals, *args):
    """bench/probes' `name` against a VXI-11 simulator of its own with `signals`."""
    build = pathlib.Path(os.environ.get("QV4200_BENCH_BUILD", ROOT / "build"))
    probe, simulator = build / f"bench/probes/{name}", build / "sim/qv4200-sim"
    if not (probe.exists() and simulator.exists()):
        pytest.skip(f"no {name} and simulator in {build}")
    sim = subprocess.Popen([str(simulator), "--vxi11", "0", "--portmapper", "0", *signals],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        resource = sim.stdout.readline().strip()
        return subprocess.run([str(probe), *[resource if a is None else a for a in args]],
                              capture_output=True, text=True, timeout=60, check=True).stdout
    finally:
        sim.terminate()
        sim.wait(timeout=10)


@pytest.mark.parametrize("operation", ["trace", "config"])
def test_the_driver_moves_the_messages_due(operation):
    # The table the rows are graded against is the driver's: a call that no longer
    # matches it fails here as well as in the bench.
    out = _run_probe("bench_wire_replay", (), None, operation, "1", "1")
    assert rows_wire.against_due(rows_wire.moved(out), rows_wire.DUE[operation]) == ""


@pytest.mark.parametrize("signals, crossed", [(rows_scale.SIGNALS, False), ((), True)],
                         ids=["each channel its level", "other inputs"])
def test_the_scale_probe_checks_each_session_reads_its_own_channel(signals, crossed):
    out = _run_probe("bench_scale_sessions", signals, "0.2", None, None, None, None)
    found = dict(line.split() for line in out.splitlines())
    assert int(found["errors"]) == 0
    if crossed:
        # The simulator's own inputs (a sine, a square, a triangle, 0.25 V) are no
        # channel's level: every trace counts as another session's answer.
        assert int(found["crossed"]) > 0 and int(found["traces"]) == 0
    else:
        assert int(found["crossed"]) == 0 and int(found["traces"]) > 0
