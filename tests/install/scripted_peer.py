"""A scripted instrument on a pseudo-terminal: prints the resource, answers a few queries."""
import os
import pty
import select
import sys
import termios
import tty

ANSWERS = {
    b"*IDN?\r": b"SIMTEK,QV4204,000123,1.00\r",
    b"*ESR?\r": b"0\r",
}

master, slave = pty.openpty()
tty.setraw(master)
tty.setraw(slave)
print(f"ASRL{os.ttyname(slave)}::INSTR", flush=True)

pending = b""
while True:
    ready, _, _ = select.select([master], [], [], 30)
    if not ready:
        sys.exit(0)
    try:
        chunk = os.read(master, 4096)
    except OSError:
        sys.exit(0)
    pending += chunk
    while b"\r" in pending:
        line, pending = pending.split(b"\r", 1)
        answer = ANSWERS.get(line + b"\r")
        if answer:
            os.write(master, answer)
