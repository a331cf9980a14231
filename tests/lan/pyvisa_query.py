"""Queries the simulator's VXI-11 front with pyvisa and its pure-Python backend: one
link's identification and trace, then several links at once, each with queries whose
answers only it can have asked for, and a new link after one killed mid-reply."""
import sys
import threading

import pyvisa

LINKS = 4
QUERIES = 200
TRACE = 7 + 10034 + 5  # "#510034", the record, the checksum and "\r"
RANGES = ["800mV", "1.6V", "4V", "16V"]  # link k's channel k + 1


def open_link(rm, resource):
    inst = rm.open_resource(resource)
    inst.timeout = 10000
    inst.write_termination = "\r"
    inst.read_termination = None
    return inst


def one_link(rm, resource, expect_idn):
    inst = open_link(rm, resource)
    failed = False
    idn = inst.query("*IDN?")
    if idn == expect_idn + "\r":
        print("ok: *IDN? ->", idn.strip())
    else:
        print("FAIL: *IDN? ->", repr(idn))
        failed = True
    inst.write("TRAC? INT1")
    reply = inst.read_raw()  # up to the END indicator
    if reply.startswith(b"#510034") and len(reply) == TRACE:
        print("ok: TRAC? INT1 ->", reply[:7].decode(), len(reply), "bytes")
    else:
        print("FAIL: TRAC? INT1 ->", reply[:16], len(reply), "bytes")
        failed = True
    inst.close()
    return failed


def many_links(rm, resource, expect_idn):
    """LINKS links on threads of their own; link k stores its own file and asks, in
    turn, for its file, the identity and its channel's setting."""
    insts = [open_link(rm, resource) for _ in range(LINKS)]
    wrong = []
    for k, inst in enumerate(insts):
        inst.write(f"VOLT{k + 1}:RANG:PTP {RANGES[k]}")
        inst.write_raw(b'MMEM:DATA "L%d.BIN",#16link %d\r' % (k, k))

    def run(k, inst):
        for i in range(QUERIES):
            turn = i % 3
            try:
                if turn == 0:
                    inst.write(f'MMEM:DATA? "L{k}.BIN"')
                    got, want = inst.read_raw(), b"#16link %d\r\n" % k
                elif turn == 1:
                    got, want = inst.query("*IDN?"), expect_idn + "\r"
                else:
                    got, want = inst.query(f"VOLT{k + 1}:RANG:PTP?"), RANGES[k] + "\r"
            except Exception as e:  # a query that fails is a wrong answer, not a dead thread
                wrong.append((k, i, repr(e)))
                return
            if got != want:
                wrong.append((k, i, got))

    threads = [threading.Thread(target=run, args=(k, inst)) for k, inst in enumerate(insts)]
    for t in threads:
        t.start()
    for k, t in enumerate(threads):
        t.join(120)
        if t.is_alive():
            wrong.append((k, None, "still running after 120 s"))
    for inst in insts:
        inst.close()
    if wrong:
        print(f"FAIL: {len(wrong)} wrong answers of {LINKS} x {QUERIES}, first {wrong[:3]}")
        return True
    print(f"ok: {LINKS} links x {QUERIES} queries, 0 wrong answers")
    return False


def after_a_killed_link(rm, resource, expect_idn):
    quitter = open_link(rm, resource)
    quitter.write("TRAC? INT1;*IDN?")
    quitter.read_bytes(1000)  # gone in the middle of the reply
    quitter.close()
    inst = open_link(rm, resource)
    idn = inst.query("*IDN?")
    inst.close()
    if idn != expect_idn + "\r":
        print("FAIL: *IDN? after a killed link ->", repr(idn))
        return True
    print("ok: a new link after a killed one reads a true *IDN?")
    return False


def main():
    resource, expect_idn = sys.argv[1], sys.argv[2]
    rm = pyvisa.ResourceManager("@py")
    failed = one_link(rm, resource, expect_idn)
    failed |= many_links(rm, resource, expect_idn)
    failed |= after_a_killed_link(rm, resource, expect_idn)
    rm.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
