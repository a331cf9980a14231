"""An instrument on a pseudo-terminal that answers from a table, for replies the
simulator never gives (control characters, the no-value 9.91E37, odd catalog names).
Prints its resource, then serves until its parent goes."""
import os
import pty
import select
import sys
import tty

ANSWERS = {
    b"*IDN?": b"QV4 \x1b]0;owned\x07\x1b[2J,QV4204,\x1b[31mRED,1.0\r",
    b"*ESR?": b"0\r",
    b"SYST:ERR?": b'0,"No error"\r',
    b"MMEM:CAT?": b'30,1000,"A,B.TXT,TXT,10","Q""X.BIN,BIN,20","\x1b[1mBOLD.TRC,TRC,0"\r',
    b"MEAS:FREQ? INT1": b"9.91E+37\r",
    b"MEAS:PDUT? INT1": b"5.000000E+01\r",
    b"MEAS:PUL:COUN? INT1": b"1.200000E+01\r",
    b"MEAS:DMM? INT1": b"9.91E+37\r",
}

master, slave = pty.openpty()
tty.setraw(master)
tty.setraw(slave)
print(f"ASRL{os.ttyname(slave)}::INSTR", flush=True)

pending = b""
while True:
    ready, _, _ = select.select([master], [], [], 60)
    if not ready or os.getppid() == 1:
        sys.exit(0)
    try:
        pending += os.read(master, 4096)
    except OSError:
        sys.exit(0)
    while b"\r" in pending:
        line, pending = pending.split(b"\r", 1)
        answer = ANSWERS.get(line.strip())
        if answer:
            os.write(master, answer)
