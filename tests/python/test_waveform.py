"""Waveforms from the simulator over both fronts: the configured signal comes back in
volts on a time axis that starts at the trigger, and leaves the package intact."""
from __future__ import annotations

import csv
import datetime
import json

import numpy as np
import pytest

import qv4200

FREQUENCY, AMPLITUDE = 2e3, 0.5  # input 1's sine (conftest.SIGNALS)
RANGE = 4.0
VOLTS_PER_COUNT = RANGE / 8 / 32768


def set_up(scope, offset="-400 us"):
    scope.channel(1).configure(range=f"{RANGE} V", coupling="dc")
    scope.horizontal(scale="200 us", offset=offset)
    scope.trigger(source=1, level="0 V", slope="rising", mode="auto")
    scope.run()


def rising_zero_crossings(t, v):
    """The times at which v rises through 0, interpolated between samples."""
    i = np.nonzero((v[:-1] < 0) & (v[1:] >= 0))[0]
    return t[i] - v[i] * (t[i + 1] - t[i]) / (v[i + 1] - v[i])


def assert_is_the_sine(wave):
    assert len(wave) == 2500
    assert wave.dt == pytest.approx(200e-6 / 250, rel=1e-12)
    assert wave.t0 == pytest.approx(-400e-6, rel=1e-12)
    assert wave.t.dtype == np.float64 and wave.v.dtype == np.float64
    assert np.diff(wave.t) == pytest.approx(wave.dt, rel=1e-9)
    # The trigger is at t = 0 on the rising edge: the rising crossings lie at whole
    # periods, each within a sample.
    crossings = rising_zero_crossings(wave.t, wave.v)
    assert len(crossings) == 4
    assert np.abs(crossings - np.arange(4) / FREQUENCY).max() < wave.dt
    assert wave.v.max() == pytest.approx(AMPLITUDE, abs=3 * VOLTS_PER_COUNT)
    assert wave.v.min() == pytest.approx(-AMPLITUDE, abs=3 * VOLTS_PER_COUNT)
    model = AMPLITUDE * np.sin(2 * np.pi * FREQUENCY * wave.t)
    assert np.abs(wave.v - model).max() < 2 * VOLTS_PER_COUNT


def test_a_sine_comes_back_as_configured_in_the_fixed_header_layout(scope):
    # After a reset the instrument sends fixed-header records.
    set_up(scope)
    wave = scope.read_waveform(1)
    assert wave.channel == 1
    assert_is_the_sine(wave)


def test_a_sine_comes_back_as_configured_in_the_text_header_layout(simulator):
    # As the driver opens a session, the instrument sends text-header records.
    with qv4200.open(simulator.resource) as scope:
        set_up(scope)
        assert_is_the_sine(scope.read_waveform(1))


def test_metadata_tells_who_measured_what_when(scope):
    set_up(scope)
    before = datetime.datetime.now(datetime.timezone.utc)
    wave = scope.read_waveform(1)
    meta = wave.metadata
    assert meta["identity"] == scope.identify().text
    assert "QV42" in meta["identity"]
    assert meta["resource"] == scope.resource
    assert before <= meta["time"] <= datetime.datetime.now(datetime.timezone.utc)
    settings = meta["settings"]
    assert settings["timebase"] == pytest.approx(200e-6)
    assert settings["horizontal_offset"] == pytest.approx(-400e-6)
    assert settings["channels"][1] == {"displayed": True, "coupling": "dc", "range": RANGE, "offset": 0.0,
                                       "probe": 1, "bandwidth": "auto"}
    # The waveforms of one snapshot share it: it is read-only.
    with pytest.raises(TypeError):
        settings["timebase"] = 1.0
    with pytest.raises(TypeError):
        settings["channels"][1]["range"] = 8.0


def test_the_time_origin_follows_every_change_made_through_the_scope(scope):
    set_up(scope, offset="-400 us")
    assert scope.read_waveform(1).t0 == pytest.approx(-400e-6)
    scope.horizontal(scale="200 us", offset="100 us")
    assert scope.read_waveform(1).t0 == pytest.approx(100e-6)
    scope.write("SWE:OFFS:TIME 0.0002")  # a raw command may change anything
    wave = scope.read_waveform(1)
    assert wave.t0 == pytest.approx(200e-6)
    assert wave.v[0] == pytest.approx(AMPLITUDE * np.sin(2 * np.pi * FREQUENCY * 200e-6), abs=3 * VOLTS_PER_COUNT)


def test_a_timebase_changed_behind_the_scopes_back_is_seen(scope):
    set_up(scope, offset="-400 us")
    scope.read_waveform(1)
    # Straight through the driver, as another program or the front panel would.
    qv4200.lib.dvQV4200_writeInstrData(scope.vi, b"DISP:TRAC:X:PDIV 1E-3;:SWE:OFFS:TIME -0.002\r")
    wave = scope.read_waveform(1)
    assert wave.dt == pytest.approx(1e-3 / 250)
    assert wave.metadata["settings"]["timebase"] == pytest.approx(1e-3)
    assert wave.t0 == pytest.approx(-2e-3)


def test_a_waveform_is_a_copy_that_the_next_reading_leaves_alone(scope):
    set_up(scope)
    first = scope.read_waveform(1)
    kept = first.v.copy()
    scope.horizontal(scale="200 us", offset="0 s")
    scope.read_waveform(1)
    assert np.array_equal(first.v, kept)


def test_the_quick_acquisition_reads_the_sine(scope):
    wave = scope.quick_acquisition(1, scale="200 us", range="4 V", coupling="dc")
    assert wave.t0 == pytest.approx(-250e-6)  # the driver's fixed offset, -250 of the row's unit
    model = AMPLITUDE * np.sin(2 * np.pi * FREQUENCY * wave.t)
    assert np.abs(wave.v - model).max() < 2 * VOLTS_PER_COUNT


def test_save_as_npy_and_csv_and_plain_values(scope, tmp_path):
    set_up(scope)
    wave = scope.read_waveform(1)
    wave.save(tmp_path / "wave.npy")
    array = np.load(tmp_path / "wave.npy")
    assert array.shape == (2500, 2)
    assert np.array_equal(array[:, 0], wave.t) and np.array_equal(array[:, 1], wave.v)

    wave.save(tmp_path / "wave.csv")
    with open(tmp_path / "wave.csv", newline="") as f:
        rows = list(csv.reader(f))
    assert rows[0] == ["time_s", "CH1_V"]
    assert len(rows) == 2501
    assert np.array_equal(np.array(rows[1:], dtype=float), array)  # exact round trip

    plain = json.loads(json.dumps(wave.to_dict()))
    assert plain["channel"] == 1 and plain["dt"] == wave.dt and plain["t0"] == wave.t0
    assert plain["v"] == wave.v.tolist() and plain["t"] == wave.t.tolist()
    assert plain["metadata"]["identity"] == wave.metadata["identity"]
    assert datetime.datetime.fromisoformat(plain["metadata"]["time"]) == wave.metadata["time"]
    assert plain["metadata"]["settings"]["channels"]["1"]["range"] == RANGE

    with pytest.raises(ValueError, match="extension"):
        wave.save(tmp_path / "wave.txt")


@pytest.mark.parametrize("location", ["instrument", "pc"])
def test_a_stored_trace_reads_back_as_the_same_volts(scope, tmp_path, location):
    set_up(scope)
    live = scope.read_waveform(1)
    name = "WAVE1.TRC" if location == "instrument" else tmp_path / "keep" / "wave1.trc"
    if location == "pc":
        name.parent.mkdir()
    scope.store_waveform(1, name, location, overwrite=True)
    if location == "pc":
        assert name.read_bytes().startswith(b"#")
    stored = scope.read_file(name, location)
    assert stored.channel is None and stored.t0 == 0.0
    assert stored.dt == pytest.approx(live.dt, rel=1e-12)
    assert np.abs(stored.v - live.v).max() <= VOLTS_PER_COUNT
