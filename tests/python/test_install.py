"""The package as users install it: its guide's commands in a virtual environment,
the fixtures found by pytest there, `cmake --install` beside the library, and where the
library is looked for."""
from __future__ import annotations

import os
import re
import shutil
import subprocess
import sys
import textwrap

import pytest

from conftest import ROOT
from test_simulator import USER_TESTS

BUILD = os.environ.get("QV4200_BUILD_DIR")
needs_build = pytest.mark.skipif(not BUILD, reason="needs $QV4200_BUILD_DIR, a build that is not sanitized")
PYTHON = "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else sys.executable


def clean_environment(**extra: str) -> dict[str, str]:
    """The environment without the package's variables (and without this test's path)."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("QV4200_LIBRARY", "QV4200_SIM", "PYTHONPATH", "LD_LIBRARY_PATH")}
    return {**env, **extra}


def run(command, **kwargs) -> subprocess.CompletedProcess[str]:
    result = subprocess.run(command, capture_output=True, text=True, timeout=300, **kwargs)
    assert result.returncode == 0, f"{command}\n{result.stdout}\n{result.stderr}"
    return result


def guide_first_section() -> tuple[list[str], str]:
    """The shell commands and the script of the first section of the package's guide
    (docs/python.md), as a user copies them."""
    text = (ROOT / "docs" / "python.md").read_text()
    section = text.split("\n## ", 1)[0]
    shell = re.search(r"```sh\n(.*?)```", section, re.S).group(1)
    script = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    return [line.split("  #")[0].strip() for line in shell.splitlines() if line.strip()], script


@needs_build
def test_the_guide_commands_work_from_a_fresh_clone(tmp_path):
    commands, script = guide_first_section()
    assert commands[0].startswith("cmake ")  # the build, which this test's build has done
    assert len(script.strip().splitlines()) <= 5
    # A clone's layout: the package's sources and the build beside them.
    shutil.copytree(ROOT / "python", tmp_path / "python", ignore=shutil.ignore_patterns("tests", "__pycache__"))
    (tmp_path / "build").symlink_to(BUILD)
    (tmp_path / "read_sine.py").write_text(script)
    env = clean_environment(PATH=f"{os.path.dirname(PYTHON)}:{os.environ['PATH']}")
    result = run(["bash", "-euo", "pipefail", "-c", "\n".join(commands[1:])], cwd=tmp_path, env=env)
    points, interval, peak = result.stdout.splitlines()[-1].split()  # after what pip says
    assert int(points) == 2500 and float(interval) > 0 and float(peak) == pytest.approx(0.5, rel=1e-3)

    # pytest of that environment finds the fixtures by itself.
    (tmp_path / "test_mine.py").write_text(textwrap.dedent(USER_TESTS))
    env.update(QV4200_LIBRARY=f"{BUILD}/driver/libdvQV4200.so", QV4200_SIM=f"{BUILD}/sim/qv4200-sim")
    result = run([".venv/bin/python", "-m", "pytest", "-q", "-p", "no:cacheprovider", "test_mine.py"],
                 cwd=tmp_path, env=env)
    assert "2 passed" in result.stdout


@needs_build
def test_cmake_install_puts_the_package_beside_the_library_it_loads(tmp_path):
    prefix = tmp_path / "prefix"
    run(["cmake", "--install", BUILD, "--prefix", str(prefix)])
    site = prefix / "lib" / "python3" / "dist-packages"
    assert (site / "qv4200" / "py.typed").exists()
    code = textwrap.dedent("""
        import importlib.metadata, os, qv4200
        print(os.path.realpath(qv4200.lib.library_path()))
        print(importlib.metadata.version("qv4200"), qv4200.__version__)
        print(importlib.metadata.entry_points(group="pytest11")["qv4200"].value)
        with qv4200.Simulator() as sim, qv4200.open(sim.resource) as scope:
            print(os.path.realpath(sim.process.args[0]), len(scope.read_waveform(1)))
    """)
    out = run([PYTHON, "-c", code], env=clean_environment(PYTHONPATH=str(site)), cwd=tmp_path).stdout.split("\n")
    library = os.path.realpath(next(prefix.rglob("libdvQV4200.so.1")))
    assert out[0] == library
    version, package_version = out[1].split()
    assert version == package_version
    assert out[2] == "qv4200.testing"
    program, points = out[3].split()  # the installed simulator, found beside the package
    assert program == os.path.realpath(prefix / "bin" / "qv4200-sim") and int(points) == 2500


def test_the_variable_comes_first_and_a_missing_library_names_every_place(tmp_path):
    code = "import qv4200; qv4200.lib.load()"
    env = clean_environment(PYTHONPATH=str(ROOT / "python"), QV4200_LIBRARY=str(tmp_path / "libnothing.so"))
    result = subprocess.run([PYTHON, "-c", code], env=env, capture_output=True, text=True)
    assert result.returncode != 0
    message = result.stderr.strip().splitlines()
    assert "LibraryNotFound: cannot load the QV4200 driver library libdvQV4200.so.1; looked in:" in message[-4]
    assert message[-3].startswith("  the installed prefix: ")
    assert message[-2].startswith(f"  $QV4200_LIBRARY: {tmp_path / 'libnothing.so'}: ")
    assert message[-1].startswith("  the system's linker path: libdvQV4200.so.1: ")


def test_the_linker_path_is_the_last_place():
    library = os.environ["QV4200_LIBRARY"]
    code = "import qv4200; print(qv4200.lib.library_path())"
    env = clean_environment(PYTHONPATH=str(ROOT / "python"), LD_LIBRARY_PATH=os.path.dirname(library))
    assert run([PYTHON, "-c", code], env=env).stdout.strip() == "libdvQV4200.so.1"
