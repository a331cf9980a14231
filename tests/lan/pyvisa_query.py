"""Queries the simulator's VXI-11 front with pyvisa and its pure-Python backend."""
import sys

import pyvisa


def main():
    resource, expect_idn = sys.argv[1], sys.argv[2]
    rm = pyvisa.ResourceManager("@py")
    inst = rm.open_resource(resource)
    inst.timeout = 10000
    inst.write_termination = "\r"
    inst.read_termination = None
    failed = False

    idn = inst.query("*IDN?")
    if idn == expect_idn + "\r":
        print("ok: *IDN? ->", idn.strip())
    else:
        print("FAIL: *IDN? ->", repr(idn))
        failed = True

    inst.write("TRAC? INT1")
    reply = inst.read_raw()  # up to the END indicator
    # "#510034", the 10034 bytes of the record and the 5 bytes of trailer.
    if reply.startswith(b"#510034") and len(reply) == 7 + 10034 + 5:
        print("ok: TRAC? INT1 ->", reply[:7].decode(), len(reply), "bytes")
    else:
        print("FAIL: TRAC? INT1 ->", reply[:16], len(reply), "bytes")
        failed = True

    inst.close()
    rm.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
