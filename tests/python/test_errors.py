"""Failures carry the driver's status and a message a person can act on; refused
arguments send nothing."""
from __future__ import annotations

import time
import warnings

import pytest

import qv4200
from qv4200 import errors, lib
from qv4200 import _header as h


# (call, status, text the message holds): arguments the package refuses itself, with
# the status the driver gives for that parameter.
REFUSED_BY_THE_PACKAGE = [
    (lambda s: s.channel(5), h.VI_ERROR_PARAMETER2, "channel 5"),
    (lambda s: s.channel(1).configure(coupling="dcx"), h.VI_ERROR_PARAMETER4, "coupling 'dcx'"),
    (lambda s: s.channel(1).configure(probe=3), h.VI_ERROR_PARAMETER5, "probe 3"),
    (lambda s: s.channel(1).configure(range="4 s"), h.VI_ERROR_PARAMETER6, "unit 's'"),
    (lambda s: s.channel(1).configure(offset="1 A"), h.VI_ERROR_PARAMETER7, "unit 'A'"),
    (lambda s: s.channel(1).configure(bandwidth="wide"), h.VI_ERROR_PARAMETER8, "bandwidth"),
    (lambda s: s.horizontal(scale="3 us"), h.VI_ERROR_PARAMETER2, "nearest: 2.5us"),
    (lambda s: s.trigger(source=0), h.VI_ERROR_PARAMETER2, "source 0"),
    (lambda s: s.trigger(mode="sometimes"), h.VI_ERROR_PARAMETER7, "mode 'sometimes'"),
    (lambda s: s.trigger(holdoff="fast"), h.VI_ERROR_INSTR_PARAMETER9, "holdoff"),
    (lambda s: s.read_waveform(0), h.VI_ERROR_PARAMETER2, "channel 0"),
    (lambda s: s.measure("loudness"), h.VI_ERROR_PARAMETER2, "measurement 'loudness'"),
    (lambda s: s.averaging(count=3), h.VI_ERROR_PARAMETER3, "count 3"),
    (lambda s: s.meter.configure(function="amps"), h.VI_ERROR_PARAMETER3, "function 'amps'"),
    (lambda s: s.meter.configure(function="volt", range="5 V"), h.VI_ERROR_PARAMETER6, "400mV, 4V"),
    (lambda s: s.read_file("A.TRC", "cloud"), h.VI_ERROR_PARAMETER2, "location 'cloud'"),
    (lambda s: s.cursors(1, mode="time", positions=(1, 2, 3)), h.VI_ERROR_PARAMETER5, "3 positions"),
]

# Arguments the driver refuses: the package lets it judge, and names the argument.
REFUSED_BY_THE_DRIVER = [
    (lambda s: s.channel(1).configure(range="20 mV", probe=10), h.DVQV4200_ERROR_PARAMETER6_INCONSISTENT,
     "range 20mV with probe x10 refused: ERROR: Parameter 6 is INCONSISTENT"),
    (lambda s: s.channel(1).configure(range="1.6 V", offset="3 V"), h.VI_ERROR_PARAMETER7,
     "offset refused: ERROR: Parameter 7 out of range"),
    (lambda s: s.trigger(holdoff="1 ns"), h.VI_ERROR_INSTR_PARAMETER9,
     "holdoff refused: ERROR: Parameter 9 out of range"),
    (lambda s: s.trigger.count(events=2), h.VI_ERROR_PARAMETER6, "events refused"),
    (lambda s: s.cursors(1, mode="time", positions=(0, 2001)), h.VI_ERROR_PARAMETER6, "position 2 refused"),
    (lambda s: s.read_file("NOT-A-TRACE.TXT", "instrument"), h.VI_ERROR_PARAMETER3, "the name refused"),
]


@pytest.mark.parametrize("call, status, text", REFUSED_BY_THE_PACKAGE + REFUSED_BY_THE_DRIVER)
def test_a_refused_argument_sends_nothing(scope, wire, call, status, text):
    with pytest.raises(qv4200.ParameterError) as refused:
        call(scope)
    assert refused.value.status == status
    assert text in refused.value.message
    assert f"0x{status & 0xFFFFFFFF:08X}" in refused.value.message
    assert isinstance(refused.value, ValueError)
    assert wire.sent() == b""


def test_an_offset_outside_the_timebase_is_refused_after_the_timebase_went_out(scope, wire):
    with pytest.raises(qv4200.ParameterError) as refused:
        scope.horizontal(scale="200 us", offset="-3 ms")  # -15 divisions
    assert refused.value.status == h.VI_ERROR_PARAMETER3
    assert "offset refused" in refused.value.message
    assert wire.sent() == b"DISP:TRAC:X:PDIV 200E-6\r"


def test_a_hidden_channel_has_no_trace(scope):
    scope.channel(3).configure(displayed=False)
    with pytest.raises(qv4200.Error) as failed:
        scope.read_waveform(3)
    assert failed.value.status == h.DVQV4200_ERROR_CHANNEL_NOT_ACTIVE
    assert failed.value.name == "DVQV4200_ERROR_CHANNEL_NOT_ACTIVE"
    assert failed.value.message == ("reading channel 3: ERROR: Channel is not active "
                                    "(DVQV4200_ERROR_CHANNEL_NOT_ACTIVE, 0xBFFC090C)")
    assert not isinstance(failed.value, qv4200.ParameterError)


def test_an_unchecked_command_the_instrument_refuses_fails_the_next_call_once(scope):
    scope.write("BOGUS:COMMAND 1", check=False)
    with pytest.raises(qv4200.Error) as failed:
        scope.run()
    assert failed.value.status == h.DVQV4200_ERROR_INSTRUMENT_SPECIFIC
    assert "ERROR: Instrument specific error" in failed.value.message
    # The failure took the instrument's errors off its queue and carries them.
    found = failed.value.instrument_errors
    assert found and found[0][0] < 0
    assert f"{found[0][0]},\"{found[0][1]}\"" in failed.value.message
    assert scope.errors() == []
    scope.run()  # the register was read: the next call is clean


def test_a_raw_command_checked_with_the_status_register(scope):
    with pytest.raises(qv4200.Error) as failed:
        scope.files.delete("NOSUCH.BIN")
    assert failed.value.status == h.DVQV4200_ERROR_INSTRUMENT_SPECIFIC
    assert "deleting NOSUCH.BIN: the instrument reports" in failed.value.message
    scope.run()


def test_a_reply_that_never_comes_times_out_after_the_scopes_timeout(simulator):
    with qv4200.open(simulator.resource, timeout=0.2) as scope:
        for step in range(2):
            # The driver sets its own 4 s back after a transfer; the Scope's comes back.
            scope.channel(1).configure()
            scope.read_waveform(1)
            start = time.monotonic()
            with pytest.raises(qv4200.Error) as failed:
                scope.read()  # nothing was asked, so no reply
            assert failed.value.status == h.VI_ERROR_TMO
            assert "Timeout" in failed.value.message
            assert time.monotonic() - start < 2.0


@pytest.mark.parametrize("timeout", [0, -1, "0 s", "-2 s", "2 V", "soon", True, float("nan")])
def test_a_timeout_is_a_positive_number_of_seconds(simulator, timeout):
    with pytest.raises(qv4200.ParameterError, match="timeout"):
        qv4200.open(simulator.resource, timeout=timeout)


@pytest.mark.parametrize("resource, status, cause", [
    ("ASRL/dev/nonexistent-qv4200::INSTR", h.VI_ERROR_RSRC_NFOUND, "no such device"),
    ("TCPIP::127.0.0.1:1::INSTR", h.VI_ERROR_RSRC_NFOUND, "connection refused"),
    ("bogus", h.VI_ERROR_INV_RSRC_NAME, "not a VISA resource name"),
])
def test_opening_what_is_not_there_says_why(resource, status, cause):
    with pytest.raises(qv4200.Error) as failed:
        qv4200.open(resource)
    assert failed.value.status == status
    assert failed.value.message.startswith(f"opening {resource}: {qv4200.status_name(status)}: ")
    assert cause in failed.value.message  # qvisa's cause of the failure
    with pytest.raises(qv4200.ParameterError) as refused:
        qv4200.open(resource, id_query=2)
    assert refused.value.status == h.VI_ERROR_PARAMETER2


def test_a_closed_scope_refuses_calls_and_closes_again_quietly(simulator):
    scope = qv4200.open(simulator.resource)
    scope.close()
    scope.close()
    with pytest.raises(qv4200.Error) as failed:
        scope.read_waveform(1)
    assert failed.value.status == h.VI_ERROR_INV_OBJECT
    assert "closed" in failed.value.message


@pytest.mark.parametrize("cause, shown", [
    ((h.VI_ERROR_RSRC_NFOUND, "connection refused"), True),
    ((h.VI_ERROR_TMO, "an older failure"), False),  # the cause of another failure
    ((h.VI_ERROR_RSRC_NFOUND, ""), False),
    (None, False),  # a VISA without causes
])
def test_the_visa_cause_joins_the_message_of_its_own_failure(monkeypatch, cause, shown):
    monkeypatch.setattr(lib, "last_cause", lambda: cause)
    error = errors.failure(h.VI_ERROR_RSRC_NFOUND, 0, "opening TCPIP::192.0.2.1::INSTR")
    assert error.message.startswith("opening TCPIP::192.0.2.1::INSTR: VI_ERROR_RSRC_NFOUND")
    assert error.message.endswith(": connection refused") == shown
    assert ("older" in error.message) is False


def test_a_completion_code_is_a_warning_not_an_error():
    with pytest.warns(qv4200.CompletionWarning) as caught:
        assert errors.check(h.VI_SUCCESS_MAX_CNT, 0, "reading") == h.VI_SUCCESS_MAX_CNT
    assert caught[0].message.status == h.VI_SUCCESS_MAX_CNT
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert errors.check(h.VI_SUCCESS, 0, "reading") == h.VI_SUCCESS


def test_every_status_has_a_name():
    assert qv4200.status_name(h.VI_ERROR_TMO) == "VI_ERROR_TMO"
    assert qv4200.status_name(h.DVQV4200_ERROR_FILE_CONTENT_INVALID) == "DVQV4200_ERROR_FILE_CONTENT_INVALID"
    assert qv4200.status_name(7) == "0x00000007"
