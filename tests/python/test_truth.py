"""The package tells the truth at the time it is asked: labels from the record and the
settings read back now, only the settings named are changed, an instrument's refusal
arrives with its own text, and nothing waits for a timeout to learn what the instrument
already said. Another program reaches the same instrument over a plain socket."""
from __future__ import annotations

import struct
import threading

import numpy as np
import pytest

import qv4200
from qv4200 import _header as h
from qv4200 import lib
from acquisition_support import TRANSPORTS, OtherFixedHeaderBytes, Plain, TextHeaderSays, instrument, number

STALE = dict(channels=[1], timebase="200us", range="400mV", trigger_mode="normal", trigger_level="3V")


@pytest.fixture(params=TRANSPORTS)
def link(request):
    """(scope, other program) on a fresh simulator, over each transport."""
    with instrument(request.param) as (sim, resource, other), qv4200.open(resource) as scope:
        yield scope, other


@pytest.mark.parametrize("before, request_, text", [
    (dict(channels=[1], timebase="1ms", range="4V"), STALE,
     "no trigger within 2 s: channel 1 never crossed 3 V (normal mode, rising edge); "
     "the instrument still shows the acquisition made at 1 ms/div"),
    (dict(channels=[1], timebase="1ms", range="4V"), dict(channels=[1], trigger_mode="normal", trigger_level="3V"),
     "no trigger within 2 s: channel 1 never crossed 3 V (normal mode, rising edge); "
     "the instrument still shows its last acquisition"),
    # A single acquisition keeps the automatic trigger as it is: off here, after normal.
    (dict(channels=[1], trigger_mode="normal", trigger_level="0 V"),
     dict(channels=[1], trigger_mode="single", trigger_level="-1.5 V", slope="fall", trigger_timeout="500 ms"),
     "no trigger within 500 ms: channel 1 never crossed -1.5 V (single mode, falling edge); "
     "the instrument still shows its last acquisition"),
])
def test_no_trigger_says_what_never_came_and_what_the_instrument_shows(link, before, request_, text):
    scope, other = link
    scope.acquire(**before)
    with pytest.raises(qv4200.NoTriggerError) as failed:
        scope.acquire(**request_)
    assert str(failed.value) == text
    assert failed.value.message == text


@pytest.mark.parametrize("automatic", ["0", "1"])
def test_a_single_acquisition_only_arms_and_keeps_the_automatic_trigger(link, wire, automatic):
    # It switched the automatic trigger off with a normal mode's call first.
    scope, other = link
    other.command(f"TRIG:ATRIG {automatic}")
    wire.clear()
    if automatic == "1":  # the automatic trigger completes it without an edge
        wave = scope.acquire(1, trigger_mode="single", trigger_level="5 V")[1]
        assert wave.metadata["trigger"]["mode"] == "single"
    else:
        with pytest.raises(qv4200.NoTriggerError, match=r"never crossed 5 V \(single mode"):
            scope.acquire(1, trigger_mode="single", trigger_level="5 V", trigger_timeout="300 ms")
    commands = [c for c in wire.sent().split(b"\r") if c and b"?" not in c]
    assert commands.count(b"INIT:NAME EDGE") == 1
    assert commands.count(b"TRIG:SOUR INT1") == 1  # one trigger call
    assert not [c for c in commands if b"ATRIG" in c or b"INIT:CONT" in c or b"TRIG:RUN:STAT" in c]
    assert other.query("TRIG:ATRIG?") == automatic


def test_read_waveform_labels_a_stale_trace_by_its_record(link):
    # Measured: after a normal trigger that never fired, read_waveform reported the
    # new 200 us/div beside the old 4e-06 s sample interval.
    scope, other = link
    scope.acquire(channels=[1], timebase="1ms", range="4V")
    with pytest.raises(qv4200.NoTriggerError):
        scope.acquire(**STALE, trigger_timeout="0.2 s")
    wave = scope.read_waveform(1)
    assert wave.dt == pytest.approx(4e-6)
    assert wave.metadata["timebase"] == pytest.approx(1e-3)
    assert wave.metadata["range"] == pytest.approx(4.0)
    assert not wave.metadata["clipped"]  # at 400 mV the sine would reach the full scale
    # What the instrument is set to now is reported as such, beside the record's labels.
    assert wave.metadata["settings"]["timebase"] == pytest.approx(200e-6)
    assert wave.metadata["settings"]["channels"][1]["range"] == pytest.approx(0.4)


def test_read_waveform_takes_the_time_origin_another_program_set(link):
    # Measured: t0 stayed -0.0005, the value cached at open.
    scope, other = link
    scope.horizontal(scale="200 us", offset="-500 us")
    scope.run()
    assert scope.read_waveform(1).t0 == pytest.approx(-5e-4)
    other.command("SWE:OFFS:TIME 0.00025")
    wave = scope.read_waveform(1)
    assert wave.t0 == pytest.approx(2.5e-4)
    assert wave.metadata["settings"]["horizontal_offset"] == pytest.approx(2.5e-4)
    assert scope.settings()["horizontal_offset"] == pytest.approx(2.5e-4)


def test_acquire_changes_only_what_is_named(link):
    # Measured: the tool's acquire put back 4 V, 200 us and probe x1.
    scope, other = link
    for command in ("VOLT1:RANG:PTP 1.6V", "DISP:TRAC:X:PDIV 5E-3", "DISP:TRAC:Y:PDIV1 10", "TRIG:LEV 0.25",
                    "DISP:TRAC:STAT3 0"):
        other.command(command)
    waves = scope.acquire([1, 3])
    one, three = waves[1], waves[3]
    assert one.metadata["range"] == pytest.approx(1.6) and one.metadata["probe"] == 10
    assert one.metadata["timebase"] == pytest.approx(5e-3) and one.dt == pytest.approx(2e-5)
    assert one.metadata["trigger"]["level"] == pytest.approx(0.25)
    assert three.metadata["turned_on"] and not one.metadata["turned_on"]
    assert other.query("VOLT1:RANG:PTP?") == "1.6V"
    assert number(other.query("DISP:TRAC:X:PDIV?")) == pytest.approx(5e-3)
    assert other.query("DISP:TRAC:Y:PDIV1?") == "10"
    assert number(other.query("TRIG:LEV?")) == pytest.approx(0.25)
    assert other.query("DISP:TRAC:STAT3?") == "1"


def test_defaults_asks_for_the_known_setup(link):
    scope, other = link
    for command in ("VOLT1:RANG:PTP 1.6V", "DISP:TRAC:X:PDIV 5E-3", "DISP:TRAC:Y:PDIV1 10", "TRIG:LEV 0.25",
                    "SWE:OFFS:TIME -0.01", "TRIG:ATRIG 0"):
        other.command(command)
    wave = scope.acquire(1, defaults=True)[1]
    assert wave.metadata["range"] == pytest.approx(4.0) and wave.metadata["probe"] == 1
    assert wave.metadata["timebase"] == pytest.approx(200e-6) and wave.t0 == 0.0
    assert [other.query(q) for q in ("TRIG:ATRIG?", "TRIG:SOUR?", "TRIG:SLOP?", "INP1:COUP?")] == \
        ["1", "INT1", "POS", "DC"]
    assert number(other.query("TRIG:LEV?")) == 0.0
    assert number(other.query("TRIG:HOLD?")) == pytest.approx(40e-9)


@pytest.mark.parametrize("prepare, arguments, status, text", [
    ("SWE:OFFS:TIME -0.01", dict(timebase="1 us"), h.VI_ERROR_PARAMETER3, "name delay="),
    ("DISP:TRAC:Y:PDIV1 10", dict(range="20 mV"), h.DVQV4200_ERROR_PARAMETER6_INCONSISTENT,
     "range 20mV is not available with probe x10"),
    ("VOLT1:RANG:PTP 400mV", dict(offset="3 V"), h.VI_ERROR_PARAMETER7, "outside the 400mV range's +-2 V"),
    (None, dict(trigger_level="900 V"), h.VI_ERROR_PARAMETER6, "trigger level 900 V"),
    (None, dict(trigger_mode="sometimes"), h.VI_ERROR_PARAMETER7, "trigger mode 'sometimes'"),
])
def test_a_value_the_instrument_would_refuse_is_refused_before_any_setting_goes_out(
        link, wire, prepare, arguments, status, text):
    scope, other = link
    if prepare:
        other.command(prepare)
    wire.clear()
    with pytest.raises(qv4200.ParameterError) as refused:
        scope.acquire(1, **arguments)
    assert refused.value.status == status
    assert text in refused.value.message
    # Only the settings were asked; nothing was set.
    assert all(b"?" in command for command in wire.sent().split(b"\r") if command)


def test_the_meter_reads_the_input_configured(link):
    # Measured: configure(input=4) then read() read input 1.
    scope, other = link
    with pytest.raises(qv4200.ParameterError, match="name it"):
        scope.meter.read()
    scope.meter.configure(function="volt", input=4, coupling="dc", range="4 V")
    assert scope.meter.read() == pytest.approx(0.25)  # input 4's 0.25 V DC
    assert scope.meter.read(4) == pytest.approx(0.25)


def test_write_reports_the_instruments_refusal(link):
    # Measured: write("BOGUS") returned, and the next call failed "Instrument specific".
    scope, other = link
    with pytest.raises(qv4200.Error) as failed:
        scope.write("BOGUS")
    assert failed.value.status == h.DVQV4200_ERROR_INSTRUMENT_SPECIFIC
    assert '-113,"Undefined header"' in failed.value.message
    assert failed.value.instrument_errors == [(-113, "Undefined header")]
    scope.run()  # nothing of it is left for the next call
    assert scope.errors() == []


def test_errors_takes_the_error_off_the_status_register_too(link):
    # Measured: after errors() emptied the queue, the next call still failed.
    scope, other = link
    scope.write("BOGUS", check=False)
    assert scope.errors() == [(-113, "Undefined header")]
    scope.run()
    scope.channel(1).configure(range="4 V")
    assert scope.read_waveform(1).metadata["range"] == pytest.approx(4.0)


def test_threads_that_share_a_scope_never_see_each_others_errors(link):
    # Measured: 1 of 100 threaded reads failed "Instrument specific error".
    scope, other = link
    failures = []

    def refused():
        for _ in range(50):
            try:
                scope.write("BOGUS")
                failures.append("write('BOGUS') returned")
            except qv4200.Error as error:
                if error.instrument_errors != [(-113, "Undefined header")]:
                    failures.append(error)

    def calls():
        for _ in range(50):
            try:
                scope.run()
                scope.channel(2).configure(range="4 V")
            except qv4200.Error as error:
                failures.append(error)

    threads = [threading.Thread(target=refused), threading.Thread(target=calls)]
    for t in threads:
        t.start()
    for t in threads:
        t.join(120)
    assert not any(t.is_alive() for t in threads)
    assert failures == []


def test_a_query_the_instrument_refuses_fails_at_once_with_its_text(link):
    # Measured: query("BOGUS?") waited 4 s and reported a bare timeout. The Scope's
    # timeout is long here: a failure through it would not carry the instrument's text.
    scope, other = link
    with pytest.raises(qv4200.Error) as failed:
        scope.query("BOGUS?")
    assert failed.value.status == h.DVQV4200_ERROR_INSTRUMENT_SPECIFIC
    assert '-113,"Undefined header"' in failed.value.message
    assert "Timeout" not in failed.value.message
    assert scope.errors() == []
    scope.run()
    assert scope.query("TRIG:SOUR?") == "INT1"  # the link is in step


def test_a_query_whose_reply_is_a_block_gets_all_of_it(link):
    # On a serial line a carriage return among the samples ended the reply early, and
    # the rest was read as the answer to the next query.
    scope, other = link
    other.command("FORM:DINT OFF")
    reply = scope.query("TRAC? INT1").encode("latin-1")
    assert reply.startswith(b"#510034")
    assert len(reply) == 7 + 10034 + 4  # the block and its 4-digit trailer
    assert scope.query("TRIG:SOUR?") == "INT1"


def test_a_command_sent_as_a_query_has_no_reply(link):
    scope, other = link
    with pytest.raises(qv4200.Error) as failed:
        scope.query("*CLS")
    assert failed.value.status == h.VI_ERROR_TMO
    assert "sent no reply" in failed.value.message
    assert scope.query("*OPC?") == "1"


@pytest.mark.parametrize("timeout, milliseconds", [("2 s", 2000), ("500ms", 500), (1.5, 1500), ("10 s", 10000)])
def test_open_takes_the_timeout_as_the_tool_does(link, timeout, milliseconds):
    # Measured: open(timeout="2 s") was refused.
    scope, other = link
    with _second(scope, timeout) as s:
        assert lib.get_attribute(s.vi, h.VI_ATTR_TMO_VALUE) == (0, milliseconds)
        s.read_waveform(1)  # a block transfer takes a longer timeout for a while
        assert lib.get_attribute(s.vi, h.VI_ATTR_TMO_VALUE) == (0, milliseconds)


def _second(scope, timeout):
    """A second Scope with `timeout` on the same instrument (the first is closed for a
    serial line, which one session holds at a time)."""
    resource = scope.resource
    scope.close()
    return qv4200.open(resource, timeout=timeout)


def test_a_file_name_the_instrument_refuses_arrives_with_its_text(link, tmp_path):
    # Measured: "Instrument specific error" while the queue said -257 "File name error".
    scope, other = link
    path = tmp_path / "A B.TXT"
    path.write_text("data")
    with pytest.raises(qv4200.Error) as failed:
        scope.files.put(path)
    assert '-257,"File name error"' in failed.value.message
    assert failed.value.instrument_errors == [(-257, "File name error")]
    assert scope.errors() == []


def test_a_refused_connection_is_not_called_a_missing_resource():
    with pytest.raises(qv4200.Error) as failed:
        qv4200.open("TCPIP::127.0.0.1:1::INSTR")
    assert failed.value.status == h.VI_ERROR_RSRC_NFOUND
    assert failed.value.message.endswith("connection refused")
    assert "Insufficient location information" not in failed.value.message


@pytest.mark.parametrize("layout", ["text", "fixed"])
def test_a_record_comes_whole_over_a_paced_serial_line(layout):
    # At 115200 baud the record's carriage returns and its trailer arrive in pieces.
    with qv4200.Simulator(serial=True, socket=True, pace=True, seed=1) as sim:
        other = Plain(sim.socket_resource)
        try:
            with qv4200.open(sim.serial_resource) as scope:
                if layout == "fixed":
                    other.command("FORM:DINT OFF")
                wave = scope.acquire(1, timebase="1 ms", range="4 V")[1]
                assert wave.metadata["layout"] == layout
                assert wave.dt == pytest.approx(4e-6) and wave.metadata["range"] == pytest.approx(4.0)
                assert abs(wave.v).max() == pytest.approx(1.0, rel=0.02)
                assert scope.query("TRIG:SOUR?") == "INT1"  # nothing of the record is left on the line
        finally:
            other.close()


# Bytes 7-24 of a fixed header as the simulator would write them for channel 3 (ground,
# probe x1000, the centre line 5 divisions up, 1000 samples after the trigger), and noise.
OTHER_HEADERS = [bytes([3, 2, 15, 0]) + struct.pack(">Hii", 1000, 5 * 32768, 1000) + bytes([0xFF] * 4),
                 bytes(range(0xEE, 0xEE + 18))]


@pytest.mark.parametrize("garbage", OTHER_HEADERS, ids=["another channel's", "noise"])
def test_a_fixed_header_is_trusted_only_for_its_timebase_and_sensitivity(garbage):
    # Its other bytes were read as channel, coupling, probe, offset and delay: a record
    # that said channel 3 was never channel 1's, and the labels were the header's.
    with qv4200.Simulator(socket=True, seed=1) as sim:
        other = Plain(sim.socket_resource)
        relay = OtherFixedHeaderBytes(sim.socket_resource, garbage)
        try:
            with qv4200.open(relay.resource) as scope, qv4200.open(sim.socket_resource) as plain:
                for command in ("FORM:DINT OFF", "DISP:TRAC:Y:PDIV1 10", "VOLT1:RANG:OFFS 1", "INP1:COUP AC",
                                "SWE:OFFS:TIME -0.002"):
                    other.command(command)
                assert scope.read_record(1)[7:25] != plain.read_record(1)[7:25]  # the relay at work
                waves = [scope.acquire(1)[1], scope.read_waveform(1), plain.acquire(1)[1]]
                for wave in waves:
                    assert wave.metadata["layout"] == "fixed"
                    assert wave.channel == 1 and wave.t0 == pytest.approx(-2e-3)
                    assert wave.metadata["offset"] == pytest.approx(1.0)
                    assert wave.metadata["probe"] == 10 and wave.metadata["coupling"] == "ac"
                    assert wave.metadata["timebase"] == pytest.approx(1e-3) and wave.dt == pytest.approx(4e-6)
                    assert wave.metadata["range"] == pytest.approx(8.0) and not wave.metadata["clipped"]
                    assert np.array_equal(wave.v, waves[2].v)  # the simulator repeats its record
        finally:
            relay.close()
            other.close()


@pytest.mark.parametrize("old, new", [
    (b"SOURce INT1;", b"SOURce INT2;"),
    (b"DELay 0.000000000E+00;", b"DELay 1.000000000E-03;"),
    (b"ZERO:OFFSet 393216.0;", b"ZERO:OFFSet 360448.0;"),  # the centre line 1 V up
], ids=["another source", "another delay", "another offset"])
def test_a_text_header_that_says_other_settings_is_another_acquisitions(old, new):
    # The record said what it was acquired with, and only its scales were compared.
    with qv4200.Simulator(socket=True, seed=1) as sim:
        relay = TextHeaderSays(sim.socket_resource, old, new)
        try:
            with qv4200.open(relay.resource) as scope:
                assert new in scope.read_record(1)  # the relay at work
                with pytest.raises(qv4200.NoTriggerError, match="still shows its last acquisition"):
                    scope.acquire(1, trigger_timeout="300 ms")
        finally:
            relay.close()


def test_a_text_header_labels_the_coupling_it_says():
    # The input's coupling as read back labelled the trace over the record's own.
    with qv4200.Simulator(socket=True, seed=1) as sim:
        relay = TextHeaderSays(sim.socket_resource, b"COUPling DC;", b"COUPling AC;")
        try:
            with qv4200.open(relay.resource) as scope:
                for wave in (scope.acquire(1)[1], scope.read_waveform(1)):
                    assert wave.metadata["coupling"] == "ac"
                    assert wave.metadata["settings"]["channels"][1]["coupling"] == "dc"
        finally:
            relay.close()
