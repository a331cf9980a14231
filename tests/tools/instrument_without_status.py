"""An instrument on a raw socket that lacks the SCPI operation status ("STAT:OPER:COND?"
is an undefined header to it), for the acquisition model's other way of telling a new
acquisition: a record unlike the one before.

It keeps what it is told, answers each query with what it was told last (or its power-on
value), and sends fixed-header records of a 1 kHz sine of 1 V with its timebase and
sensitivity codes. A record read while it runs is a new acquisition (a new phase) when the
automatic trigger is on or the level lies within the signal's reach; otherwise it is the
last acquisition, byte for byte. Prints its resource, then serves until its parent goes.
"""
import math
import os
import random
import select
import socket
import struct
import sys

TIMEBASES = ["1E-9", "2E-9", "5E-9", "10E-9", "25E-9", "50E-9", "125E-9", "250E-9", "500E-9",
             "1E-6", "2.5E-6", "5E-6", "10E-6", "20E-6", "50E-6", "100E-6", "200E-6", "500E-6",
             "1E-3", "2E-3", "5E-3", "10E-3", "20E-3", "50E-3", "100E-3", "200E-3", "500E-3",
             "1", "2", "5", "10", "20", "50", "100", "200"]
RANGES = ["20MV", "40MV", "80MV", "160MV", "400MV", "800MV", "1.6V", "4V", "8V", "16V", "40V",
          "80V", "160V", "400V", "800V", "1.6KV"]

settings = {
    "DISP:TRAC:X:PDIV": "1E-3", "SWE:OFFS:TIME": "0", "TRIG:RUN:STAT": "1",
    "TRIG:SOUR": "INT1", "TRIG:SEQ1:SLOP": "POS", "TRIG:LEV": "0", "TRIG:HOLD": "4e-08",
    "TRIG:HYST": "0", "TRIG:COUP": "DC", "TRIG:FILT:HPAS": "0", "TRIG:FILT:LPAS": "0",
    "TRIG:SEQ1:ATRIG": "1",
}
for n in range(1, 5):
    settings.update({f"DISP:TRAC:STAT{n}": "1", f"INP{n}:COUP": "DC", f"VOLT{n}:RANG:PTP": "8V",
                     f"VOLT{n}:RANG:OFFS": "0", f"DISP:TRAC:Y:PDIV{n}": "1", f"SENS:BAND{n}:AUTO": "1"})
# Queries the model asks under a shorter header than the command sets.
ALIASES = {"TRIG:SLOP": "TRIG:SEQ1:SLOP", "TRIG:ATRIG": "TRIG:SEQ1:ATRIG"}
event_status = 0
last_record = None
generator = random.Random(3)


def record():
    """The record of channel 1: a new acquisition, or the last one."""
    global last_record
    level = float(settings["TRIG:LEV"])
    triggers = settings["TRIG:SEQ1:ATRIG"] == "1" or abs(level) < 1.0
    if last_record is not None and not (settings["TRIG:RUN:STAT"] == "1" and triggers):
        return last_record
    timebase = TIMEBASES.index(settings["DISP:TRAC:X:PDIV"])
    sensitivity = RANGES.index(settings["VOLT1:RANG:PTP"].upper())
    volts_per_count = float(RANGES[sensitivity].rstrip("V").replace("M", "e-3").replace("K", "e3")) / 8 / 32768
    seconds = float(TIMEBASES[timebase]) / 250
    phase = generator.random()
    header = bytearray(41)
    header[0:7] = b"#510034"
    header[10] = timebase
    header[30] = sensitivity
    samples = b"".join(struct.pack(">i", round(393216 + math.sin(2 * math.pi * (1e3 * i * seconds + phase))
                                               / volts_per_count)) for i in range(2500))
    last_record = bytes(header) + samples
    return last_record


def answer(unit):
    """The reply to one program message unit, or None."""
    global event_status
    unit = unit.strip().lstrip(":")
    if unit == "*IDN?":
        return "DV Instruments,QV4204,NOSTATUS,1.00"
    if unit == "*ESR?":
        value, event_status = event_status, 0
        return str(value)
    if unit == "*OPC?":
        return "1"
    if unit == "SYST:ERR?":
        return '0,"No error"'
    if unit in ("*CLS", "FORM INT", "FORM:DINT OFF", "FORM:DINT 1", "FORM:DINT 0", "*RST"):
        return None
    if unit.startswith("TRAC? INT"):
        return record()
    if unit.startswith("INIT:CONT:NAME EDGE,"):
        settings["TRIG:RUN:STAT"] = unit[-1]
        return None
    header, _, value = unit.partition(" ")
    if header.endswith("?"):
        key = ALIASES.get(header[:-1], header[:-1])
        if key in settings:
            return settings[key]
    elif key_known(header) and value:
        settings[ALIASES.get(header, header)] = value
        return None
    event_status |= 32  # command error: an undefined header
    return None


def key_known(header):
    return ALIASES.get(header, header) in settings


listener = socket.create_server(("127.0.0.1", 0))
print(f"TCPIP::127.0.0.1::{listener.getsockname()[1]}::SOCKET", flush=True)
while True:
    ready, _, _ = select.select([listener], [], [], 60)
    if not ready or os.getppid() == 1:
        sys.exit(0)
    connection, _ = listener.accept()
    pending = b""
    with connection:
        while True:
            ready, _, _ = select.select([connection], [], [], 60)
            if not ready or os.getppid() == 1:
                sys.exit(0)
            data = connection.recv(65536)
            if not data:
                break
            pending += data
            while b"\r" in pending or b"\n" in pending:
                end = min(i for i in (pending.find(b"\r"), pending.find(b"\n")) if i >= 0)
                line, pending = pending[:end], pending[end + 1:]
                if not line.strip():
                    continue
                replies = [r for r in (answer(u) for u in line.decode().split(";")) if r is not None]
                if replies:
                    parts = [r if isinstance(r, bytes) else r.encode() for r in replies]
                    connection.sendall(b";".join(parts) + b"\r\n")
