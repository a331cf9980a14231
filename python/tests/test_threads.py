"""Threads: a Scope per thread runs in parallel, a Scope shared between threads
serialises its calls, and every answer belongs to its own question; every public
method that talks to the instrument does so under one hold of the Scope's lock."""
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


class RecordingLock:
    """A Scope's re-entrant lock that knows which thread holds it and counts its holds
    (a hold: from the outermost acquire to its release)."""

    def __init__(self):
        self._inner = threading.RLock()
        self.owner = None
        self.depth = 0
        self.holds = 0

    def __enter__(self):
        self._inner.acquire()
        if self.depth == 0:
            self.holds += 1
            self.owner = threading.get_ident()
        self.depth += 1
        return self

    def __exit__(self, *exc):
        self.depth -= 1
        if self.depth == 0:
            self.owner = None
        self._inner.release()


class RecordingLibrary:
    """The driver library seen through a Scope: each driver call is recorded with
    whether the calling thread held the Scope's lock, and in which hold."""

    def __init__(self, library, lock):
        self._library = library
        self._lock = lock
        self.calls = []

    def __getattr__(self, name):
        function = getattr(self._library, name)
        if not name.startswith("dvQV4200_"):
            return function

        def call(*args):
            held = self._lock.owner == threading.get_ident()
            self.calls.append((name, held, self._lock.holds if held else None))
            return function(*args)
        return call


def watched(scope):
    lock = RecordingLock()
    scope._lock = lock
    scope._library = RecordingLibrary(scope._library, lock)
    return scope._library


def stored_trace(s, tmp):
    s.store_waveform(1, "LOCK.TRC", overwrite=True)


def saved_setup(s, tmp):
    s.save_setup("LOCK.CFG", overwrite=True)


def pc_file(s, tmp):
    (tmp / "LOCK.BIN").write_bytes(b"what the lock test sends")


def instrument_file(s, tmp):
    pc_file(s, tmp)
    s.files.put(tmp / "LOCK.BIN", overwrite=True)


def asked_identity(s, tmp):
    s.write("*IDN?", check=False)


# Every public method that talks to the instrument: (its name, what prepares the
# instrument for it, unwatched, and the call itself).
TALKING = [
    ("Scope.close", None, lambda s, tmp: s.close()),
    ("Scope.reset", None, lambda s, tmp: s.reset()),
    ("Scope.self_test", None, lambda s, tmp: s.self_test()),
    ("Scope.identify", None, lambda s, tmp: s.identify()),
    ("Scope.errors", None, lambda s, tmp: s.errors()),
    ("Scope.write", None, lambda s, tmp: s.write("*CLS")),
    ("Scope.read", asked_identity, lambda s, tmp: s.read()),
    ("Scope.query", None, lambda s, tmp: s.query("*IDN?")),
    ("Scope.check_status", None, lambda s, tmp: s.check_status("checking")),
    ("Scope.settings", None, lambda s, tmp: s.settings()),
    ("Scope.horizontal", None, lambda s, tmp: s.horizontal()),
    ("Scope.display", None, lambda s, tmp: s.display()),
    ("Scope.averaging", None, lambda s, tmp: s.averaging()),
    ("Scope.fft", None, lambda s, tmp: s.fft(on=False)),
    ("Scope.operating_mode", None, lambda s, tmp: s.operating_mode()),
    ("Scope.autoset", None, lambda s, tmp: s.autoset()),
    ("Scope.run", None, lambda s, tmp: s.run()),
    ("Scope.stop", None, lambda s, tmp: s.stop()),
    ("Scope.acquire", None, lambda s, tmp: s.acquire(1)),
    ("Scope.read_waveform", None, lambda s, tmp: s.read_waveform(1)),
    ("Scope.read_record", None, lambda s, tmp: s.read_record(1)),
    ("Scope.read_file", stored_trace, lambda s, tmp: s.read_file("LOCK.TRC", "instrument")),
    ("Scope.quick_acquisition", None, lambda s, tmp: s.quick_acquisition()),
    ("Scope.store_waveform", None, lambda s, tmp: s.store_waveform(1, "LOCK.TRC", overwrite=True)),
    ("Scope.load_reference", stored_trace, lambda s, tmp: s.load_reference("LOCK.TRC", 1)),
    ("Scope.measure", None, lambda s, tmp: s.measure("frequency", 2)),
    ("Scope.cursors", None, lambda s, tmp: s.cursors(1, mode="time", positions=(100, 200))),
    ("Scope.save_setup", None, lambda s, tmp: s.save_setup("LOCK.CFG", overwrite=True)),
    ("Scope.recall_setup", saved_setup, lambda s, tmp: s.recall_setup("LOCK.CFG")),
    ("Scope.screenshot", None, lambda s, tmp: s.screenshot(tmp / "screen.bmp")),
    ("Channel.configure", None, lambda s, tmp: s.channel(1).configure()),
    ("Channel.read", None, lambda s, tmp: s.channel(1).read()),
    ("Channel.measure", None, lambda s, tmp: s.channel(2).measure("frequency")),
    ("Trigger.__call__", None, lambda s, tmp: s.trigger()),
    ("Trigger.pulse", None, lambda s, tmp: s.trigger.pulse("1 us")),
    ("Trigger.delayed", None, lambda s, tmp: s.trigger.delayed("1 us")),
    ("Trigger.count", None, lambda s, tmp: s.trigger.count(3)),
    ("Trigger.video", None, lambda s, tmp: s.trigger.video(1)),
    ("Meter.configure", None, lambda s, tmp: s.meter.configure()),
    ("Meter.read", None, lambda s, tmp: s.meter.read(1)),
    ("Files.list", None, lambda s, tmp: s.files.list()),
    ("Files.get", instrument_file, lambda s, tmp: s.files.get("LOCK.BIN", tmp / "back.bin")),
    ("Files.put", pc_file, lambda s, tmp: s.files.put(tmp / "LOCK.BIN", overwrite=True)),
    ("Files.delete", instrument_file, lambda s, tmp: s.files.delete("LOCK.BIN")),
]
# The public methods that send nothing themselves.
SILENT = {"Scope.channel"}


def test_every_public_method_that_talks_is_in_the_table():
    classes = [qv4200.Scope, qv4200.Channel, qv4200.Trigger, qv4200.Meter, qv4200.Files]
    public = {f"{c.__name__}.{name}" for c in classes for name, member in vars(c).items()
              if callable(member) and (not name.startswith("_") or name == "__call__")}
    assert public == {name for name, _, _ in TALKING} | SILENT


@pytest.mark.parametrize("name,prepare,call", TALKING, ids=[name for name, _, _ in TALKING])
def test_a_public_method_talks_to_the_instrument_under_one_hold_of_the_lock(scope, tmp_path, name,
                                                                            prepare, call):
    if prepare is not None:
        prepare(scope, tmp_path)
    library = watched(scope)
    call(scope, tmp_path)
    assert library.calls, f"{name} made no driver call"
    unlocked = [function for function, held, _ in library.calls if not held]
    assert unlocked == [], f"{name} called these without the Scope's lock"
    # One hold for the whole method: a command and the error queue read after it are
    # never split by another thread's call.
    assert {hold for _, _, hold in library.calls} == {1}, library.calls
