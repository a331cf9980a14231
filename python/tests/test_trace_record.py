"""The package's own decoding of waveform records, on records built here byte by byte:
every label comes from the record, in both layouts, and the full scale is flagged."""
from __future__ import annotations

import ctypes
import struct

import numpy as np
import pytest

import qv4200
from qv4200 import _header as h
from qv4200.trace_record import decode

ZERO = 393216


def fixed_record(counts, channel=2, coupling=1, range_row=8, timebase_code=18, probe=10, centre=0, delay=-1250,
                 sensitivity=8):
    header = bytearray(34)
    header[0], header[1], header[2], header[3] = channel, coupling, range_row, timebase_code
    header[4:6] = struct.pack(">H", probe)
    header[6:10] = struct.pack(">i", centre)
    header[10:14] = struct.pack(">i", delay)
    header[14:18] = struct.pack(">i", len(counts))
    header[23] = sensitivity
    return b"#510034" + bytes(header) + struct.pack(f">{len(counts)}i", *counts)


def text_record(counts, fields):
    head = "".join(f"{k} {v};" for k, v in fields[:7]).ljust(120) + "".join(f"{k} {v};" for k, v in fields[7:])
    return head.ljust(180).encode() + b"#5%05d" % (4 * len(counts)) + struct.pack(f">{len(counts)}i", *counts)


def test_a_fixed_header_record_labels_itself():
    counts = [ZERO, ZERO + 32768, ZERO - 32768, -1] + [ZERO] * 2496
    record = decode(fixed_record(counts), "test")
    assert record.layout == "fixed" and record.channel == 2
    assert record.sample_interval == pytest.approx(4e-6) and record.timebase == pytest.approx(1e-3)
    assert record.volts_per_division == 1.0 and record.range == 8.0
    assert record.probe == 10 and record.coupling == "dc"
    assert record.t0 == pytest.approx(-1250 * 4e-6)
    assert record.volts[:4].tolist() == [0.0, 1.0, -1.0, -12.000030517578125]
    assert len(record.volts) == 2500
    assert record.clipped  # -1 lies beyond the 12 divisions below the centre


def test_a_text_header_record_labels_itself_whatever_the_letter_case():
    counts = [0, 393216, 786432] + [400000] * 2497
    fields = [("time:scale", "8.0E-07"), ("SIZE", "2500"), ("ZERO:OFFSET", "393216.0"), ("SOURce", "INT3"),
              ("COUPling", "AC"), ("PROBe", "1"), ("RANGe", "4kV"), ("VOLT:SCALe", "1.52587890625E-02"),
              ("DELay", "-2.500000000E-04")]
    record = decode(text_record(counts, fields), "test")
    assert record.layout == "text" and record.channel == 3 and record.coupling == "ac"
    assert record.timebase == pytest.approx(200e-6) and record.t0 == pytest.approx(-2.5e-4)
    assert record.volts_per_division == pytest.approx(500.0) and record.range == pytest.approx(4000.0)
    assert record.offset == 0.0
    assert record.volts[:3].tolist() == pytest.approx([-6000.0, 0.0, 6000.0])
    assert record.clipped


@pytest.mark.parametrize("count, clipped", [
    (ZERO + 12 * 32768, True), (ZERO + 12 * 32768 - 1, False), (ZERO - 12 * 32768, True),
    (ZERO - 12 * 32768 + 1, False)])
def test_clipped_means_a_sample_at_the_full_scale_around_the_offset(count, clipped):
    # An offset of 2 divisions moves the full scale with it.
    centre = 2 * 32768
    record = decode(fixed_record([count + centre] + [ZERO] * 2499, centre=centre), "test")
    assert record.offset == pytest.approx(2.0)
    assert record.clipped is clipped


@pytest.mark.parametrize("data, why", [
    (b"TIME:SCALe 1;" + b" " * 300, "neither"),
    (fixed_record([ZERO] * 2500)[:5000], "ends after"),
    (fixed_record([ZERO] * 2500, timebase_code=35), "timebase code 35"),
    (text_record([0] * 2500, [("TIME:SCALe", "x"), ("SIZE", "2500")]), "TIME:SCALE"),
    (text_record([0] * 2500, [("TIME:SCALe", "1e-6"), ("SIZE", "3000"), ("ZERO:OFFSet", "0"),
                              ("SOURce", "INT1"), ("COUPling", "DC"), ("PROBe", "1"), ("RANGe", "4V"),
                              ("VOLT:SCALe", "1e-6")]),
     "announces 3000 samples"),
], ids=["no header", "short", "timebase code", "no number", "too many samples"])
def test_a_record_that_cannot_be_read_is_refused(data, why):
    with pytest.raises(qv4200.Error) as failed:
        decode(data, "reading channel 1")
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
