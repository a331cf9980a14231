"""The Scope's calls land on the instrument: each setting read back with the
instrument's own query, each measurement against the known signals."""
from __future__ import annotations

import pytest

import qv4200

# (call, [(query, reply)]): every setting the call makes, as the instrument answers it.
SETTINGS = [
    (lambda s: s.display(xy=True, x=3, y=4), [("DISP:TRAC:FORM?", "XY"), ("DISP:TRAC:XY:XDEF?", "INT3"),
                                               ("DISP:TRAC:XY:YDEF?", "INT4")]),
    (lambda s: s.display(), [("DISP:TRAC:FORM?", "A")]),
    (lambda s: s.averaging(count=16, type="envelope", display_mode="envelope"),
     [("AVER?", "1"), ("AVER:COUN?", "16"), ("AVER:TYPE?", "ENV"), ("DISP:TRAC:MODE?", "ENV")]),
    (lambda s: s.averaging(count=0), [("AVER?", "0"), ("AVER:TYPE?", "NORM"), ("DISP:TRAC:MODE?", "NORM")]),
    (lambda s: s.fft(on=True, window="blackman", scale="linear"),
     [("CALC:TRAN:FREQ?", "1"), ("CALC:TRAN:FREQ:WIND?", "BLAC"), ("DISP:TRAC:Y:SPAC?", "LIN")]),
    (lambda s: s.operating_mode("multimeter", "french"), [("DEV:MOD?", "MULT"), ("SYST:LANG?", "FRE")]),
    (lambda s: s.stop(), [("TRIG:RUN:STAT?", "0")]),
    (lambda s: s.run(), [("TRIG:RUN:STAT?", "1")]),
    (lambda s: s.trigger.pulse(width="2 us", compare="less"), [("TRIG:TYP?", "INF"), ("TRIG:SEQ2:DEL?", "2e-06")]),
    (lambda s: s.trigger.delayed(delay="1 ms", source=2, level="0.5 V", slope="falling", holdoff="1 us"),
     [("ARM:SOUR?", "INT2"), ("ARM:SLOP?", "NEG"), ("ARM:LEV?", "0.5"), ("TRIG:SEQ3:DEL?", "0.001"),
      ("TRIG:HOLD?", "1e-06")]),
    (lambda s: s.trigger.count(events=100, source=3, hysteresis=2), [("TRIG:ECO?", "100"), ("ARM:SOUR?", "INT3"),
                                                                    ("TRIG:HYST?", "2")]),
    (lambda s: s.trigger.video(line=21, standard="525", polarity="positive"),
     [("TRIG:VID:LINE:SEL?", "21"), ("TRIG:VID:FIEL:FORM:LPFR?", "525"), ("TRIG:VID:SSIG?", "POS")]),
    (lambda s: s.meter.configure(function="volt", input=2, coupling="ac", range="4 V"),
     [("FUNC?", "VOLT"), ("INP2:DMM:COUP?", "AC"), ("RANG2:AUTO?", "0"), ("RANG2:VOLT?", "4.00")]),
    (lambda s: s.meter.configure(function="resistance", input=1, range="8 kOhm"),
     [("FUNC?", "RES"), ("RANG1:AUTO?", "0"), ("RANG:OHM?", "8.0E+3")]),
    (lambda s: s.meter.configure(function="capacitance", input=1, range="50 nF"),
     [("FUNC?", "CAPA"), ("RANG:CAPA?", "50E-9")]),
    (lambda s: s.meter.configure(function="diode", input=4), [("FUNC?", "DIOD"), ("RANG4:AUTO?", "1")]),
]


@pytest.mark.parametrize("call, replies", SETTINGS)
def test_each_setting_reaches_the_instrument(scope, call, replies):
    call(scope)
    assert [(query, scope.query(query)) for query, _ in replies] == replies


def test_the_settings_snapshot_reads_what_was_set(scope):
    scope.channel(2).configure(range="800 mV", coupling="ac", probe=10, offset="100 mV", bandwidth="fixed")
    scope.horizontal(scale="5 ms", offset="-2 ms")
    scope.trigger(source=2, level="0.1 V", slope="falling", coupling="ac", mode="normal", holdoff="1 us",
                  hysteresis=2)
    snapshot = scope.settings()
    assert snapshot["timebase"] == pytest.approx(5e-3)
    assert snapshot["horizontal_offset"] == pytest.approx(-2e-3)
    assert snapshot["channels"][2] == {"displayed": True, "coupling": "ac", "range": pytest.approx(0.8),
                                       "offset": pytest.approx(0.1), "probe": 10, "bandwidth": "fixed"}
    assert snapshot["trigger"] == {"source": 2, "slope": "falling", "level": pytest.approx(0.1),
                                   "holdoff": pytest.approx(1e-6), "hysteresis": 2, "coupling": "ac",
                                   "auto": False}


def test_autoset_and_reset_are_seen_by_the_next_waveform(scope):
    scope.channel(1).configure(range="80 V")
    scope.horizontal(scale="1 s", offset="0 s")
    assert scope.read_waveform(1).metadata["settings"]["timebase"] == 1.0
    scope.autoset()
    after = scope.read_waveform(1).metadata["settings"]
    assert after["timebase"] == pytest.approx(qv4200.parse_quantity("time", scope.query("DISP:TRAC:X:PDIV?")))
    assert after["timebase"] < 1.0 and after["channels"][1]["range"] < 80
    scope.reset()
    assert scope.read_waveform(1).metadata["settings"]["timebase"] == pytest.approx(1e-3)


# (kind, channel, value): conftest.SIGNALS, a 2 kHz sine of 0.5 V on 1, a 1 kHz square of
# 1 V on 2, a DC level of 0.25 V on 4.
MEASUREMENTS = [
    ("frequency", 1, 2e3), ("period", 1, 5e-4), ("max", 1, 0.5), ("min", 1, -0.5), ("ac", 1, 0.5 / 2**0.5),
    ("frequency", 2, 1e3), ("peak_to_peak", 2, 2.0), ("positive_duty", 2, 50.0),
    ("frequency", 4, None),  # a DC level has no frequency: the instrument's no-value
]


@pytest.mark.parametrize("kind, channel, value", MEASUREMENTS)
def test_measurements_of_the_known_signals(scope, kind, channel, value):
    scope.channel(channel).configure(range="4 V")
    scope.horizontal(scale="200 us")
    measured = scope.measure(kind, channel)
    assert measured == (None if value is None else pytest.approx(value, rel=1e-3))


def test_cursors_are_placed_and_read_back(scope):
    placed = scope.cursors(2, mode="time", positions=(100, 900))
    assert (placed.time1, placed.time2, placed.delta_time) == (100.0, 900.0, 800.0)
    assert placed.time3 is None and placed.voltage3 is None
    assert scope.query("DISP:CURS:REF?") == "INT2"
    phase = scope.cursors(2, mode="phase", positions=(900, 100, 1500))
    assert phase.delta_time == -800.0 and phase.time3 == 1500.0 and phase.voltage3 is not None
    assert scope.cursors(2).time3 == 1500.0  # read without placing
    assert scope.cursors(2, mode="off").time3 is None


def test_the_multimeter_reads_in_base_units(scope):
    scope.meter.configure(function="volt", input=1, coupling="ac")
    assert scope.meter.read(1) == pytest.approx(0.5 / 2**0.5, rel=1e-3)
    scope.meter.configure(function="volt", input=4, coupling="dc", range="400 mV")
    assert scope.meter.read(4) == pytest.approx(0.25)
    # Input 3's 0.5 V mean overloads the 400 mV range: the instrument's no-value.
    scope.meter.configure(function="volt", input=3, coupling="dc", range="400 mV")
    assert scope.meter.read(3) is None


def test_identity_self_test_and_raw_queries(scope):
    identity = scope.identify()
    assert identity.manufacturer and identity.model.startswith("QV4")
    assert identity.text == scope.query("*IDN?")
    assert identity.driver_revision == qv4200.lib.DVQV4200_REVISION
    assert scope.self_test() == qv4200.SelfTest(True, 0, "No Error")
    scope.write("*IDN?")
    assert scope.read() == identity.text
    assert len(scope.query("MMEM:CAT?")) > 0

