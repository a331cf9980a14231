"""Every situation of tests/data/acquisitions.tsv through Scope.acquire, on every
transport the row names and in both record layouts, as a user calls it: the data and
every label, read back with NumPy, csv and json from the files the package writes,
and the instrument's state asked by another program over a plain socket.

A fourth link reaches the socket front through a relay on which the instrument does
not know "STAT:OPER:COND?": the same table then holds by the record alone (see
preparing() for the acquisitions a row makes first)."""
from __future__ import annotations

import contextlib
import csv
import json
import re
import warnings

import numpy as np
import pytest

import qv4200
from acquisition_support import TRANSPORTS, Plain, instrument, keyword_arguments, number, read_table

CASES = read_table()
LAYOUTS = ("text", "fixed")

# What the instrument holds for each setting a request may name, asked by another
# program; the channel's queries take its number.
STATE = {
    "timebase": "DISP:TRAC:X:PDIV?",
    "delay": "SWE:OFFS:TIME?",
    "range": "VOLT{n}:RANG:PTP?",
    "offset": "VOLT{n}:RANG:OFFS?",
    "probe": "DISP:TRAC:Y:PDIV{n}?",
    "coupling": "INP{n}:COUP?",
    "trigger_level": "TRIG:LEV?",
    "trigger_source": "TRIG:SOUR?",
    "slope": "TRIG:SLOP?",
    "trigger_mode": "TRIG:ATRIG?",
    "holdoff": "TRIG:HOLD?",
    "displayed": "DISP:TRAC:STAT{n}?",
}
NO_TRIGGER = re.compile(r"no trigger within [0-9.]+ m?s: channel [1-4] never crossed -?[0-9.]+ [mk]?V "
                        r"\((auto|normal|single) mode, (rising|falling) edge\); the instrument still shows "
                        r"(the acquisition made at [0-9.]+ [mun]?s/div|its last acquisition)")


@contextlib.contextmanager
def preparing(scope, transport, sim):
    """The Scope that makes a row's earlier acquisitions. Without the operation status a
    new acquisition shows only as a record unlike the one before, and the simulator's
    signals are periodic and noiseless: an acquisition in normal mode that changes
    nothing the record shows repeats it byte for byte, and cannot be told from it. On
    that link an earlier acquisition, which only prepares the instrument, is made by
    the same program over the instrument's own socket front; the request is the
    link's."""
    if transport != "socket-without-operation-status":
        yield scope
        return
    with qv4200.open(sim.socket_resource) as own:
        yield own


def state(other: Plain, channel: int) -> dict[str, str]:
    return {key: other.query(query.format(n=channel)) for key, query in STATE.items()}


def holds(key: str, reply: str, value: str) -> bool:
    """Whether the instrument's reply to the query of `key` is the value a request named."""
    if key in ("timebase", "delay", "range", "offset", "trigger_level"):
        return number(reply) == pytest.approx(number(value), rel=1e-9, abs=1e-15)
    if key == "probe":
        return int(float(reply)) == int(value)
    if key == "trigger_mode":
        return value == "single" or reply == {"auto": "1", "normal": "0"}[value]
    if key == "slope":
        return reply == {"rise": "POS", "rising": "POS", "fall": "NEG", "falling": "NEG"}[value]
    if key == "trigger_source":
        return reply == f"INT{value}"
    return reply.lower() == value.lower()


def params():
    for case in CASES:
        for transport in case.transports + ("socket-without-operation-status",):
            for layout in LAYOUTS:
                yield pytest.param(case, transport, layout, id=f"{case.case}-{transport}-{layout}")


@pytest.mark.parametrize("case, transport, layout", params())
def test_the_table_of_acquisitions(case, transport, layout, tmp_path):
    assert transport == "socket-without-operation-status" or transport in TRANSPORTS
    channel = int(case.request["channel"])
    with instrument(transport) as (sim, resource, other), qv4200.open(resource) as scope:
        if layout == "fixed":
            other.command("FORM:DINT OFF")  # opening chose the text header
        for step in case.before:
            kind, _, rest = step.partition(" ")
            if kind == "acquire":
                with preparing(scope, transport, sim) as program:
                    program.acquire(**keyword_arguments(dict(item.split("=", 1) for item in rest.split())))
            else:
                assert kind == "scpi", step
                other.command(rest)
        before = state(other, channel)

        if case.outcome == "no-trigger":
            with pytest.raises(qv4200.NoTriggerError) as failed:
                scope.acquire(**keyword_arguments(case.request))
            assert isinstance(failed.value, qv4200.Error)
            assert case.expected_text in str(failed.value)
            assert NO_TRIGGER.fullmatch(str(failed.value)), str(failed.value)
            after = state(other, channel)
            check_settings(case.request, before, after)
            assert scope.errors() == []  # no query left an error behind
            return

        assert case.outcome == "ok"
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            waves = scope.acquire(**keyword_arguments(case.request))
        warned = any(issubclass(w.category, qv4200.ClippedWarning) for w in caught)
        assert warned is (case.labels["clipped"] == "yes")
        assert list(waves) == [channel]
        wave = waves[channel]
        after = state(other, channel)
        check_settings(case.request, before, after)
        assert scope.errors() == []
        check_labels(case, wave, after, layout, tmp_path)


def check_settings(request, before, after):
    """Every setting the request named is the instrument's now; every other one is as
    it was (a hidden trace is switched on, nothing else)."""
    for key in STATE:
        if key in request:
            assert holds(key, after[key], request[key]), (key, after[key], request[key])
        elif key != "displayed":
            assert after[key] == before[key], (key, before[key], after[key])
    assert after["displayed"] == "1"


def check_labels(case, wave, after, layout, tmp_path):
    labels = case.labels
    timebase, full_range, dt, t0 = (float(labels[k]) for k in ("timebase", "range", "dt", "t0"))
    probe, clipped, peak = int(labels["probe"]), labels["clipped"] == "yes", float(labels["peak"])
    channel = int(case.request["channel"])
    meta = wave.metadata

    assert wave.channel == channel
    assert len(wave) == 2500
    assert wave.dt == pytest.approx(dt, rel=1e-9)
    assert wave.t0 == pytest.approx(t0, rel=1e-9, abs=1e-12)
    assert meta["timebase"] == pytest.approx(timebase, rel=1e-9)
    assert meta["range"] == pytest.approx(full_range, rel=1e-9)
    assert meta["probe"] == probe
    assert meta["clipped"] is clipped
    assert meta["layout"] == layout
    assert np.abs(wave.v).max() == pytest.approx(peak, rel=0.02)

    # The instrument holds what the labels say (asked by the other program).
    assert number(after["timebase"]) == pytest.approx(timebase, rel=1e-9)
    assert number(after["range"]) == pytest.approx(full_range, rel=1e-9)
    assert int(float(after["probe"])) == probe
    assert number(after["delay"]) == pytest.approx(t0, rel=1e-9, abs=1e-12)
    assert meta["settings"]["timebase"] == pytest.approx(timebase, rel=1e-9)
    assert meta["settings"]["channels"][channel]["probe"] == probe

    # The files, read back with readers of their own.
    wave.save(tmp_path / "wave.npy")
    array = np.load(tmp_path / "wave.npy")
    assert array.shape == (2500, 2)
    assert array[0, 0] == pytest.approx(t0, rel=1e-9, abs=1e-12)
    assert np.diff(array[:, 0]) == pytest.approx(dt, rel=1e-6)
    assert np.abs(array[:, 1]).max() == pytest.approx(peak, rel=0.02)

    wave.save(tmp_path / "wave.csv")
    with open(tmp_path / "wave.csv", newline="") as f:
        rows = list(csv.reader(f))
    assert rows[0] == ["time_s", f"CH{channel}_V"]
    values = np.array(rows[1:], dtype=float)
    assert np.array_equal(values, array)

    wave.save(tmp_path / "wave.json")
    with open(tmp_path / "wave.json") as f:
        plain = json.load(f)
    assert plain["channel"] == channel
    assert plain["dt"] == pytest.approx(dt, rel=1e-9)
    assert plain["t0"] == pytest.approx(t0, rel=1e-9, abs=1e-12)
    assert plain["metadata"]["clipped"] is clipped
    assert plain["metadata"]["timebase"] == pytest.approx(timebase, rel=1e-9)
    assert plain["metadata"]["range"] == pytest.approx(full_range, rel=1e-9)
    assert plain["metadata"]["probe"] == probe
    assert plain["v"] == wave.v.tolist()
