#!/usr/bin/env python3
"""The job of bench/probes/driver_job.c as a plain pyvisa-py script: open with the
identity check, set up channels 1 and 2 and the timebase, read both channels in volts,
close. It sends the commands the driver sends, each configuration ending with "*ESR?",
so that both sides wait on the same round trips.

    job_pyvisa.py RESOURCE REPEATS

Prints "job_ns N" for each repetition, timed inside the process (the imports before).
A benchmark that cannot bind port 111 (no root) names the port where the simulator
answers portmapper calls in QV4200_BENCH_PORTMAPPER; pyvisa-py then asks there.
"""
import os
import re
import sys
import time

import numpy as np
import pyvisa
from pyvisa_py.protocols import rpc

if "QV4200_BENCH_PORTMAPPER" in os.environ:
    rpc.PMAP_PORT = int(os.environ["QV4200_BENCH_PORTMAPPER"])

SETUP = ["*CLS;:FORM INT;:FORM:DINT OFF", "FORM INT;FORM:DINT 1"]
CHANNEL = ["DISP:TRAC:Y:PDIV{n} 1", "DISP:TRAC:STAT{n} 1", "INP{n}:COUP DC", "SENS:BAND{n}:AUTO 0",
           "VOLT{n}:RANG:PTP 4V", "VOLT{n}:RANG:OFFS 0", "DISP:TRAC:Y:PDIV{n} 1"]
TIMEBASE = ["DISP:TRAC:X:PDIV 500E-6", "SWE:OFFS:TIME 0"]


def check(inst):
    if int(inst.query("*ESR?")) & 0x30:
        raise RuntimeError("the instrument reports an error")


def configure(inst, commands):
    """The commands, then the status check the driver makes after a configuration."""
    for command in commands:
        inst.write(command)
    check(inst)


def trace(inst, n, serial):
    if int(inst.query(f":DISP:TRAC:STAT{n}?")) != 1:
        raise RuntimeError(f"channel {n} is off")
    inst.write(f"TRAC? INT{n}")
    if serial:
        # The block "#nL..." behind a text header; 5 bytes follow it on the line.
        head = inst.read_bytes(200)
        p = head.index(b"#")
        digits = head[p + 1] - ord("0")
        length = int(head[p + 2:p + 2 + digits])
        record = head + inst.read_bytes(p + length + digits + 7 - 200)
    else:
        record = inst.read_raw()
    p = record.index(b"#5")
    header = record[:p].decode("ascii")
    scales = [float(s) for s in re.findall(r"SCAL\w*\s+([-+0-9.Ee]+)", header, re.I)]
    size = int(re.search(r"SIZE\s+(\d+)", header, re.I).group(1))
    zero = float(re.search(r"OFFS\w*\s+([-+0-9.Ee]+)", header, re.I).group(1))
    counts = np.frombuffer(record, dtype=">i4", count=size, offset=p + 7)
    volts = (counts - zero) * scales[1]
    check(inst)
    return volts, scales[0]


def job(resource):
    serial = resource.upper().startswith("ASRL")
    rm = pyvisa.ResourceManager("@py")
    # Every command ends with a carriage return; on the serial line so does every reply,
    # while on VXI-11 the END indicator ends it (binary data hold carriage returns).
    options = dict(write_termination="\r", timeout=10000)
    if serial:
        options.update(read_termination="\r", baud_rate=115200, data_bits=8,
                       flow_control=pyvisa.constants.VI_ASRL_FLOW_RTS_CTS)
    inst = rm.open_resource(resource, **options)
    try:
        if "QV4" not in inst.query("*IDN?"):
            raise RuntimeError("not a QV4200")
        configure(inst, SETUP)
        for n in (1, 2):
            configure(inst, [command.format(n=n) for command in CHANNEL])
        configure(inst, TIMEBASE)
        for n in (1, 2):
            volts, _ = trace(inst, n, serial)
            if len(volts) != 2500:
                raise RuntimeError(f"{len(volts)} points")
    finally:
        inst.close()
        rm.close()


def main():
    resource, repeats = sys.argv[1], int(sys.argv[2])
    for _ in range(repeats):
        start = time.perf_counter_ns()
        job(resource)
        print(f"job_ns {time.perf_counter_ns() - start}", flush=True)


if __name__ == "__main__":
    main()
