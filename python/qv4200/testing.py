"""A pytest plugin: the simulator and an open Scope as fixtures, for testing scripts
that drive a QV4200.

Installed with the package, pytest loads it by itself. In a test file:

    def test_my_measurement(qv4200_scope):
        qv4200_scope.channel(1).configure(range="4 V")
        assert qv4200_scope.measure("frequency", 1) == pytest.approx(1e3)

    @pytest.mark.qv4200_sim(signals={1: "sine,freq=2e3,amp=0.5"}, vxi11=True)
    def test_with_my_signal(qv4200_scope): ...

`qv4200_sim` is the running Simulator (its options from the qv4200_sim mark);
`qv4200_scope` a Scope open on it. `pytest --qv4200-resource RESOURCE` runs the same
tests against a real instrument instead.
"""
from __future__ import annotations

from typing import Any, Iterator

import pytest

from .scope import Scope, open
from .simulator import Simulator


def pytest_addoption(parser: Any) -> None:
    """Adds --qv4200-resource to pytest's command line."""
    group = parser.getgroup("qv4200")
    group.addoption("--qv4200-resource", default=None,
                    help="run the qv4200_scope tests against this instrument instead of the simulator")


def pytest_configure(config: Any) -> None:
    """Declares the qv4200_sim mark."""
    config.addinivalue_line(
        "markers", "qv4200_sim(**options): the options of qv4200.Simulator for the qv4200_sim fixture")


@pytest.fixture
def qv4200_sim(request: Any) -> Iterator[Simulator]:
    """A simulator running for the test; the qv4200_sim mark gives its options."""
    marker = request.node.get_closest_marker("qv4200_sim")
    options = dict(marker.kwargs) if marker else {}
    with Simulator(**options) as simulator:
        yield simulator


@pytest.fixture
def qv4200_scope(request: Any) -> Iterator[Scope]:
    """A Scope open on the simulator, or on the instrument --qv4200-resource names."""
    resource = request.config.getoption("--qv4200-resource")
    if resource is None:
        resource = request.getfixturevalue("qv4200_sim").resource
    with open(resource) as scope:
        yield scope
