"""qv4200.Simulator starts the simulator with its options and stops it again; the
fixtures of qv4200.testing give a user's own tests a simulated instrument."""
from __future__ import annotations

import os
import subprocess
import sys
import textwrap
import time

import pytest

import qv4200
from conftest import ROOT
from qv4200.simulator import signal_text

PROGRAM = os.environ["QV4200_SIM"]


def test_serial_vxi11_or_both(tmp_path):
    with qv4200.Simulator() as serial:
        assert len(serial.resources) == 1 and serial.resource.startswith("ASRL")
    with qv4200.Simulator(vxi11=True, portmapper=0, serial=True) as both:
        assert sorted(r[:5] for r in both.resources) == ["ASRL/", "TCPIP"]
        assert both.resource.startswith("TCPIP")
        for resource in both.resources:
            with qv4200.open(resource) as scope:
                assert scope.identify().model.startswith("QV4")


def test_stopping_ends_the_program():
    sim = qv4200.Simulator().start()
    process = sim.process
    sim.stop()
    assert process.poll() is not None
    with pytest.raises(qv4200.SimulatorError, match="not running"):
        sim.resource
    sim.stop()  # twice is harmless


@pytest.mark.parametrize("description, text", [
    ("square,freq=1e3", "square,freq=1e3"),
    ({"shape": "sine", "freq": "2 kHz", "amp": "500 mV", "offset": -0.1}, "sine,freq=2000.0,amp=0.5,offset=-0.1"),
    ({"shape": "noise", "amp": 0.1, "seed": 7}, "noise,amp=0.1,seed=7"),
])
def test_signals_with_quantities(description, text):
    assert signal_text(description) == text


def test_a_signal_reaches_the_input():
    with qv4200.Simulator(signals={2: {"shape": "sine", "freq": "5 kHz", "amp": "1 V"}}) as sim, \
            qv4200.open(sim.resource) as scope:
        scope.channel(2).configure(range="4 V")
        assert scope.measure("frequency", 2) == pytest.approx(5e3)
        assert scope.measure("max", 2) == pytest.approx(1.0, rel=5e-3)  # 50 samples a period


def test_a_refused_option_says_why():
    with pytest.raises(qv4200.SimulatorError, match="ended: qv4200-sim: .*"):
        qv4200.Simulator(signals={1: "wobble"}).start()
    with pytest.raises(ValueError, match="inputs 1 to 4"):
        qv4200.Simulator(signals={5: "sine"})
    with pytest.raises(qv4200.QuantityError):
        qv4200.Simulator(signals={1: {"shape": "sine", "freq": "2 kV"}})


def test_the_memory_outlives_the_simulator_in_its_storage(tmp_path):
    with qv4200.Simulator(storage=tmp_path) as sim, qv4200.open(sim.resource) as scope:
        scope.store_waveform(1, "KEEP.TRC")
    with qv4200.Simulator(storage=tmp_path) as sim, qv4200.open(sim.resource) as scope:
        assert "KEEP.TRC" in [entry.name for entry in scope.files.list()]


def test_pacing_sends_no_faster_than_a_serial_line():
    with qv4200.Simulator(pace=True) as sim, qv4200.open(sim.resource) as scope:
        scope.read_waveform(1)  # the first reading also takes the settings
        start = time.monotonic()
        scope.read_waveform(1)
        # A trace is a block of 10034 bytes and more: 0.87 s at 115200 baud.
        assert time.monotonic() - start > 0.5


def test_the_program_is_found_through_the_variable_or_path(monkeypatch, tmp_path):
    monkeypatch.setenv("QV4200_SIM", str(tmp_path / "nothing"))
    with pytest.raises(qv4200.SimulatorNotFound, match="QV4200_SIM names"):
        qv4200.Simulator().start()
    monkeypatch.delenv("QV4200_SIM")
    monkeypatch.setenv("PATH", str(tmp_path))
    with pytest.raises(qv4200.SimulatorNotFound, match="not on PATH"):
        qv4200.Simulator().start()
    (tmp_path / "qv4200-sim").symlink_to(PROGRAM)
    with qv4200.Simulator() as sim:
        assert sim.resource.startswith("ASRL")


USER_TESTS = '''
import pytest

def test_the_default_instrument(qv4200_scope):
    qv4200_scope.channel(1).configure(range="4 V")
    assert qv4200_scope.measure("frequency", 1) == pytest.approx(1e3)

@pytest.mark.qv4200_sim(vxi11=True, portmapper=0, signals={1: "sine,freq=3e3,amp=0.5"})
def test_my_own_signal_on_the_lan(qv4200_sim, qv4200_scope):
    assert qv4200_sim.resource.startswith("TCPIP")
    qv4200_scope.channel(1).configure(range="4 V")
    assert qv4200_scope.read_waveform(1).v.max() == pytest.approx(0.5, rel=1e-3)
    assert qv4200_scope.measure("frequency", 1) == pytest.approx(3e3)
'''


def test_the_fixtures_work_from_a_users_own_test_file(tmp_path):
    (tmp_path / "test_mine.py").write_text(textwrap.dedent(USER_TESTS))
    # The plugin is named with -p, as for a package that is not installed; entry points
    # stay off, so that an egg-info left in python/ by `pip install ./python` does not
    # register it a second time.
    env = {**os.environ, "PYTHONPATH": str(ROOT / "python"), "PYTEST_DISABLE_PLUGIN_AUTOLOAD": "1"}
    result = subprocess.run([sys.executable, "-m", "pytest", "-p", "qv4200.testing", "-q", "test_mine.py"],
                            cwd=tmp_path, env=env, capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stdout + result.stderr
    assert "2 passed" in result.stdout
