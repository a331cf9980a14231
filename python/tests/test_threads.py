"""Threads: a Scope per thread runs in parallel, a Scope shared between threads
serialises its calls, and every answer belongs to its own question."""
from __future__ import annotations

import threading

import numpy as np
import pytest

import qv4200

ROUNDS = 25


def frequency(wave) -> float:
    """The frequency of a periodic trace, from its rising crossings of its middle."""
    middle = (wave.v.max() + wave.v.min()) / 2
    rising = np.nonzero((wave.v[:-1] < middle) & (wave.v[1:] >= middle))[0]
    return (len(rising) - 1) / ((rising[-1] - rising[0]) * wave.dt)


def run_all(workers):
    failures = []

    def guarded(work):
        try:
            work()
        except BaseException as error:  # collected, so that every thread's outcome counts
            failures.append(error)

    threads = [threading.Thread(target=guarded, args=(w,)) for w in workers]
    for t in threads:
        t.start()
    for t in threads:
        t.join(120)
    # A thread still running is a caller that never got its answer (a deadlock).
    assert not [t for t in threads if t.is_alive()]
    assert not failures, failures


def test_one_scope_per_thread_in_parallel():
    with qv4200.Simulator(signals={1: "sine,freq=2e3,amp=1"}) as a, \
            qv4200.Simulator(vxi11=True, portmapper=0, signals={1: "sine,freq=5e3,amp=1"}) as b:
        def work(resource, expected):
            def read_many():
                with qv4200.open(resource) as scope:
                    scope.channel(1).configure(range="4 V")
                    scope.horizontal(scale="200 us")
                    for _ in range(ROUNDS):
                        assert frequency(scope.read_waveform(1)) == pytest.approx(expected, rel=1e-2)
            return read_many

        run_all([work(a.resource, 2e3), work(b.resource, 5e3)])


def test_a_shared_scope_serialises_its_callers(scope):
    scope.channel(1).configure(range="4 V")
    scope.channel(2).configure(range="4 V")
    scope.horizontal(scale="200 us")
    identity = scope.identify().text

    def measure():
        for _ in range(ROUNDS):
            assert scope.measure("frequency", 2) == pytest.approx(1e3)

    def read():
        for _ in range(ROUNDS):
            assert frequency(scope.read_waveform(1)) == pytest.approx(2e3, rel=1e-2)

    def ask():
        for _ in range(ROUNDS):
            assert scope.query("*IDN?") == identity

    def configure():
        for n in range(ROUNDS):
            scope.channel(3).configure(range="8 V" if n % 2 else "4 V")

    run_all([measure, read, ask, configure])
