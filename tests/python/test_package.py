"""The package keeps its promises to the programs that use it: its annotations hold
under mypy --strict (it ships py.typed), for itself and for a script that uses it, and
every public name has a docstring."""
from __future__ import annotations

import os
import subprocess
import sys
import textwrap

import pytest

from conftest import ROOT

pytest.importorskip("mypy")

USER_SCRIPT = '''
import numpy as np
import qv4200

with qv4200.Simulator(signals={1: "sine"}) as sim, qv4200.open(sim.resource, timeout=2.0) as scope:
    scope.channel(1).configure(range="4 V", offset=0.1)
    wave: qv4200.Waveform = scope.read_waveform(1)
    peak: float = float(np.max(wave.v))
    frequency = scope.measure("frequency", 1)
    if frequency is not None:
        print(frequency + peak, wave.t.mean(), scope.settings()["timebase"])
'''

def test_the_package_and_a_users_script_type_check(tmp_path):
    (tmp_path / "mine.py").write_text(textwrap.dedent(USER_SCRIPT))
    result = subprocess.run(
        [sys.executable, "-m", "mypy", "--strict", "--cache-dir", str(tmp_path / "cache"), str(ROOT / "python" / "qv4200"),
         "mine.py"], cwd=tmp_path, env={**os.environ, "MYPYPATH": str(ROOT / "python")},
        capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stdout


def public_names():
    import inspect
    import pkgutil

    import qv4200

    for info in pkgutil.iter_modules(qv4200.__path__):
        if info.name.startswith("_"):
            continue
        module = __import__(f"qv4200.{info.name}", fromlist=["*"])
        yield module.__name__, module
        for name, value in vars(module).items():
            if name.startswith("_") or getattr(value, "__module__", None) != module.__name__:
                continue
            if inspect.isclass(value) or inspect.isfunction(value):
                yield f"{module.__name__}.{name}", value
                for member, attribute in vars(value).items() if inspect.isclass(value) else []:
                    if not member.startswith("_") and (inspect.isfunction(attribute) or isinstance(attribute, property)):
                        yield f"{module.__name__}.{name}.{member}", attribute


def test_every_public_name_has_a_docstring():
    missing = [name for name, value in public_names() if not (value.__doc__ or "").strip()]
    assert not missing
