"""The package's own decoding of waveform records, on records built here byte by byte:
a text header is taken at its word, a fixed header only for its timebase and
sensitivity codes (the rest comes from the query and the read-back), and the full
scale is flagged."""
from __future__ import annotations

import ctypes
import struct

import numpy as np
import pytest

import qv4200
from qv4200 import _header as h
from qv4200.trace_record import decode

ZERO = 393216


def fixed_record(counts, timebase_code=18, sensitivity=8, garbage=b""):
    """A fixed-header record: its timebase code at byte 10, its sensitivity code at byte
    30, and `garbage` from byte 7 on, in the header bytes no instrument defines."""
    header = bytearray(34)
    header[:len(garbage)] = garbage
    header[3] = timebase_code
    header[23] = sensitivity
    return b"#510034" + bytes(header) + struct.pack(f">{len(counts)}i", *counts)


# What the simulator writes at bytes 7-24 of a record of channel 2 (dc, probe x10, a
# centre 2 divisions up, 1250 samples before the trigger), and noise there.
SIMULATORS_BYTES = bytes([2, 1, 8, 18]) + struct.pack(">Hii", 10, 2 * 32768, -1250) + bytes(4)
GARBAGE = [b"", SIMULATORS_BYTES, bytes([255, 7, 99, 18]) + bytes(range(200, 214)),
           bytes([0xA5] * 3) + bytes([18]) + bytes([0xA5] * 14)]


def decode_fixed(data, channel=2, offset=0.0, t0=0.0):
    return decode(data, "test", channel, offset, t0)


def text_record(counts, fields):
    head = "".join(f"{k} {v};" for k, v in fields[:7]).ljust(120) + "".join(f"{k} {v};" for k, v in fields[7:])
    return head.ljust(180).encode() + b"#5%05d" % (4 * len(counts)) + struct.pack(f">{len(counts)}i", *counts)


@pytest.mark.parametrize("garbage", GARBAGE, ids=["zeros", "as the simulator", "noise", "pattern"])
def test_a_fixed_header_record_says_its_timebase_and_sensitivity_and_nothing_else(garbage):
    counts = [ZERO, ZERO + 32768, ZERO - 32768, -1] + [ZERO] * 2496
    record = decode_fixed(fixed_record(counts, garbage=garbage), channel=3, offset=0.5, t0=-2e-3)
    assert record.layout == "fixed"
    assert record.sample_interval == pytest.approx(4e-6) and record.timebase == pytest.approx(1e-3)
    assert record.volts_per_division == 1.0 and record.range == 8.0
    # The rest is what the query asked for and what the instrument was set to.
    assert record.channel == 3 and record.offset == 0.5 and record.t0 == -2e-3
    assert record.probe is None and record.coupling is None
    assert record.volts[:4].tolist() == [0.0, 1.0, -1.0, -12.000030517578125]
    assert len(record.volts) == 2500
    assert record.clipped  # -1 lies beyond the 12 divisions below the centre


def test_bytes_7_to_24_of_a_fixed_header_change_nothing():
    counts = [ZERO + 12 * 32768 - 1] + [ZERO + 1000 * i for i in range(2499)]
    plain = decode_fixed(fixed_record(counts))
    for garbage in GARBAGE[1:]:
        other = decode_fixed(fixed_record(counts, garbage=garbage))
        assert (other.channel, other.offset, other.t0, other.probe, other.coupling, other.sample_interval,
                other.volts_per_division, other.clipped) == \
            (plain.channel, plain.offset, plain.t0, plain.probe, plain.coupling, plain.sample_interval,
             plain.volts_per_division, plain.clipped)
        assert np.array_equal(other.volts, plain.volts)


def test_a_text_header_record_labels_itself_whatever_the_letter_case():
    counts = [0, 393216, 786432] + [400000] * 2497
    fields = [("time:scale", "8.0E-07"), ("SIZE", "2500"), ("ZERO:OFFSET", "393216.0"), ("SOURce", "INT3"),
              ("COUPling", "AC"), ("PROBe", "1"), ("RANGe", "4kV"), ("VOLT:SCALe", "1.52587890625E-02"),
              ("DELay", "-2.500000000E-04")]
    # The header is taken at its word, over what the query and the read-back say.
    record = decode(text_record(counts, fields), "test", 1, 0.5, 1.0)
    assert record.layout == "text" and record.channel == 3 and record.coupling == "ac"
    assert record.timebase == pytest.approx(200e-6) and record.t0 == pytest.approx(-2.5e-4)
    assert record.volts_per_division == pytest.approx(500.0) and record.range == pytest.approx(4000.0)
    assert record.offset == 0.0 and record.probe == 1
    assert record.volts[:3].tolist() == pytest.approx([-6000.0, 0.0, 6000.0])
    assert record.clipped


TEXT_FIELDS = [("TIME:SCALe", "4E-06"), ("SIZE", "2500"), ("ZERO:OFFSet", "327680.0"), ("SOURce", "INT1"),
               ("COUPling", "DC"), ("PROBe", "1"), ("RANGe", "8V"), ("VOLT:SCALe", "3.0517578125E-05")]


@pytest.mark.parametrize("count, clipped", [
    (ZERO + 12 * 32768, True), (ZERO + 12 * 32768 - 1, False), (ZERO - 12 * 32768, True),
    (ZERO - 12 * 32768 + 1, False)])
@pytest.mark.parametrize("layout", ["fixed", "text"])
def test_clipped_means_a_sample_at_the_full_scale_around_the_offset(count, clipped, layout):
    # An offset of 2 divisions moves the full scale with it: read back for a fixed
    # header, the header's ZERO:OFFSet for a text one (2 divisions below the centre).
    centre = 2 * 32768
    counts = [count + centre] + [ZERO] * 2499
    if layout == "fixed":
        record = decode_fixed(fixed_record(counts, garbage=bytes(6) + struct.pack(">i", -centre)), offset=2.0)
    else:
        record = decode(text_record([c - centre for c in counts], TEXT_FIELDS), "test", 1, 0.0, 0.0)
    assert record.offset == pytest.approx(2.0)
    assert record.clipped is clipped


def test_a_text_header_without_its_source_is_the_channel_asked_for():
    fields = [f for f in TEXT_FIELDS if f[0] != "SOURce"]
    assert decode(text_record([ZERO] * 2500, fields), "test", 4, 0.0, 0.0).channel == 4


@pytest.mark.parametrize("data, why", [
    (b"TIME:SCALe 1;" + b" " * 300, "neither"),
    (fixed_record([ZERO] * 2500)[:5000], "ends after"),
    (fixed_record([ZERO] * 2500, timebase_code=35), "timebase code 35"),
    (fixed_record([ZERO] * 2500, sensitivity=16), "sensitivity code 16"),
    (text_record([0] * 2500, [("TIME:SCALe", "x"), ("SIZE", "2500")]), "TIME:SCALE"),
    (text_record([0] * 2500, [("TIME:SCALe", "1e-6"), ("SIZE", "3000"), ("ZERO:OFFSet", "0"),
                              ("SOURce", "INT1"), ("COUPling", "DC"), ("PROBe", "1"), ("RANGe", "4V"),
                              ("VOLT:SCALe", "1e-6")]),
     "announces 3000 samples"),
], ids=["no header", "short", "timebase code", "sensitivity code", "no number", "too many samples"])
def test_a_record_that_cannot_be_read_is_refused(data, why):
    with pytest.raises(qv4200.Error) as failed:
        decode(data, "reading channel 1", 1, 0.0, 0.0)
    assert failed.value.status == h.VI_ERROR_INSTR_INTERPRETING_RESPONSE
    assert why in failed.value.message


def test_the_raw_record_of_the_instrument_decodes_to_the_drivers_volts(scope):
    # The package's decoding and the driver's dvQV4200_readChToArr agree on the same
    # record layout (a stopped instrument keeps its acquisition).
    scope.channel(1).configure(range="4 V")
    scope.horizontal(scale="200 us", offset="-400 us")
    scope.run()
    scope.read_waveform(1)
    scope.stop()
    mine = scope.read_waveform(1)
    theirs = np.empty(h.DVQV4200_MAX_TRACE_POINTS)
    points, interval = qv4200.lib.ViInt32(), qv4200.lib.ViReal64()
    status = qv4200.lib.dvQV4200_readChToArr(scope.vi, 0, theirs.ctypes.data_as(ctypes.POINTER(ctypes.c_double)),
                                             ctypes.byref(points), 0, ctypes.byref(interval))
    assert status >= 0
    assert points.value == len(mine)
    assert interval.value == pytest.approx(mine.dt, rel=1e-12)
    assert np.array_equal(theirs[:points.value], mine.v)
