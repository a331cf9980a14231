"""PyVISA, a VISA client we did not write, on libqvisa through its ctypes backend
(pyvisa.ResourceManager("/path/to/libqvisa.so")), against the simulator over serial,
VXI-11 and a raw socket; and the same script on pyvisa-py, PyVISA's pure-Python VISA,
which must give the same answers.

    pyvisa_on_qvisa.py LIBQVISA QV4200_SIM

The simulator answers portmapper calls on port 111 when it can have it (root, nothing
else there), so that pyvisa-py, which always asks port 111, reaches its VXI-11 front;
otherwise the VXI-11 runs of pyvisa-py are skipped. A socket front is used when the
simulator has one. Exits 77 (skipped) when PyVISA or pyvisa-py is missing.
"""

import os
import socket
import subprocess
import sys
import time
import unittest

try:
    import pyvisa
    import pyvisa_py  # noqa: F401  (the '@py' backend)
    import serial  # noqa: F401  (pyvisa-py's serial sessions)
    from pyvisa import constants, errors
except ImportError as missing:
    print(f"skipped: {missing}")
    sys.exit(77)

LIBQVISA = None
SIM = None
IDN = "DV Instruments,QV4204,SIM00001,1.02"
RECORD = 10034  # the waveform record behind "#510034"


def free_port():
    """A port free for TCP and UDP on 127.0.0.1 a moment ago."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def port_111_free():
    if os.geteuid() != 0:
        return False
    try:
        with socket.socket() as s:
            s.bind(("127.0.0.1", 111))
        return True
    except OSError:
        return False


class Simulator:
    """One simulated instrument behind its serial, VXI-11 and (if it has one) socket
    fronts."""

    def __init__(self):
        helptext = subprocess.run([SIM, "--help"], capture_output=True, text=True).stdout
        self.portmapper = 111 if port_111_free() else free_port()
        args = [SIM, "--serial", "--vxi11", "127.0.0.1:0", "--portmapper", str(self.portmapper)]
        if "--socket" in helptext:
            args += ["--socket", "127.0.0.1:0"]
        self.process = subprocess.Popen(
            args, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True
        )
        count = 3 if "--socket" in args else 2
        lines = [self.process.stdout.readline().strip() for _ in range(count)]
        self.serial = next(r for r in lines if r.startswith("ASRL"))
        self.vxi11 = next(r for r in lines if r.endswith("::INSTR") and r.startswith("TCPIP"))
        self.socket = next((r for r in lines if r.endswith("::SOCKET")), None)
        # Discovery asks the simulator's portmapper and no one else.
        os.environ["QVISA_LAN_DISCOVERY"] = f"127.0.0.1:{self.portmapper}"
        os.environ["QVISA_LAN_DISCOVERY_TMO"] = "300"

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        self.process.stdout.close()


# How each link is spoken: what ends a command, what ends a reply, and the bytes that
# follow a trace block (four hexadecimal digits of the checksum and the line ending).
LINKS = {
    "serial": {"write": "\r", "read": "\r", "trailer": 5},
    "vxi11": {"write": "\r", "read": "\r", "trailer": 5},
    "socket": {"write": "\n", "read": "\n", "trailer": 6},
}


def outcome(call):
    """What a call gave: its value, or the VISA status it raised."""
    try:
        return call()
    except errors.VisaIOError as e:
        return constants.StatusCode(e.error_code).name


def text(reply):
    return reply.rstrip("\r\n")


def scenario(rm, resource, link, closed_session_check=True):
    """The same steps on any backend; returns what each step answered."""
    spoken = LINKS[link]
    answers = {}
    inst = rm.open_resource(
        resource,
        write_termination=spoken["write"],
        read_termination=spoken["read"],
        timeout=5000,
    )
    answers["interface_type"] = int(inst.interface_type)
    answers["resource_class"] = inst.resource_class
    info = rm.resource_info(resource)
    answers["info"] = (int(info.interface_type), info.resource_class, info.alias)
    inst.write("*CLS")
    answers["idn"] = text(inst.query("*IDN?"))

    inst.write("VOLT1:RANG:PTP 4V")
    inst.write("DISP:TRAC:X:PDIV 200E-6")
    answers["range"] = text(inst.query("VOLT1:RANG:PTP?"))
    answers["esr"] = text(inst.query("*ESR?"))

    # A different termination character splits the identification at its commas.
    inst.read_termination = ","
    parts = [inst.query("*IDN?"), inst.read(), inst.read()]
    inst.read_termination = spoken["read"]
    parts.append(text(inst.read()))
    answers["idn_parts"] = parts

    # The trace in chunks of 1000 bytes: block header, record, trailer.
    inst.write("TRAC? INT1")
    raw = inst.read_bytes(7 + RECORD + spoken["trailer"], chunk_size=1000)
    answers["trace_header"] = raw[:7].decode()
    record = raw[7 : 7 + RECORD]
    answers["trace_checksum_ok"] = (
        raw[7 + RECORD : 7 + RECORD + 4] == b"%04X" % (sum(record) & 0xFFFF)
    )
    answers["trace_record"] = record

    # The same trace through PyVISA's block reader.
    values = inst.query_binary_values(
        "TRAC? INT1", datatype="B", container=bytes, expect_termination=False
    )
    answers["binary_values_match"] = values == record
    inst.timeout = 300
    # What the block reader left of the trailer, if anything.
    answers["trace_rest"] = outcome(inst.read_raw)
    inst.timeout = 5000

    answers["stb"] = outcome(inst.read_stb)
    answers["clear"] = outcome(lambda: inst.clear() or "cleared")
    answers["idn_after_clear"] = text(inst.query("*IDN?"))

    # A query that has no reply: VI_ERROR_TMO, within the timeout.
    inst.timeout = 300
    inst.write("*CLS")
    start = time.monotonic()
    answers["no_reply"] = outcome(inst.read)
    elapsed = time.monotonic() - start
    answers["no_reply_in_time"] = 0.25 <= elapsed < 3.0
    inst.timeout = 5000

    session = inst.session
    inst.close()
    if closed_session_check:
        # A closed session is refused by the library itself. (pyvisa-py does not check:
        # it fails inside with a Python error.)
        answers["closed"] = outcome(lambda: rm.visalib.read(session, 1))
    return answers


# What pyvisa-py does not do, so that its answer differs from VISA's: viClear on a
# serial session (VISA flushes the line's buffers; pyvisa-py refuses).
PYVISA_PY_LACKS = {("serial", "clear")}


class PyvisaOnQvisa(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sim = Simulator()
        cls.rm = pyvisa.ResourceManager(LIBQVISA)
        cls.resources = {"serial": cls.sim.serial, "vxi11": cls.sim.vxi11}
        if cls.sim.socket:
            cls.resources["socket"] = cls.sim.socket

    @classmethod
    def tearDownClass(cls):
        cls.rm.close()
        cls.sim.close()

    def test_the_library_is_qvisa(self):
        self.assertEqual(self.rm.visalib.library_path.path, LIBQVISA)
        # Every function PyVISA's ctypes backend knows loads.
        self.assertEqual(self.rm.visalib.lib._functions_failed, [])

    def test_list_resources_finds_the_lan_instrument(self):
        found = self.rm.list_resources("TCPIP?*::INSTR")
        # Listed under the canonical name, as viParseRsrcEx spells it out.
        host = self.sim.vxi11.split("::")[1]  # "127.0.0.1:PORT" off port 111
        self.assertIn(f"TCPIP0::{host}::inst0::INSTR", found)
        self.assertFalse(any(r.startswith("TCPIP") for r in self.rm.list_resources("ASRL?*")))

    def test_every_link(self):
        for link, resource in self.resources.items():
            with self.subTest(link=link):
                a = scenario(self.rm, resource, link)
                self.assertEqual(a["interface_type"],
                                 constants.InterfaceType.asrl if link == "serial"
                                 else constants.InterfaceType.tcpip)
                self.assertEqual(a["resource_class"], "SOCKET" if link == "socket" else "INSTR")
                self.assertEqual(a["info"][1], a["resource_class"])
                self.assertIsNone(a["info"][2])
                self.assertEqual(a["idn"], IDN)
                self.assertEqual(a["range"], "4V")
                self.assertEqual(a["esr"], "0")
                self.assertEqual(a["idn_parts"], IDN.split(","))
                self.assertEqual(a["trace_header"], "#510034")
                self.assertTrue(a["trace_checksum_ok"])
                self.assertEqual(int.from_bytes(a["trace_record"][14:18], "big"), 2500)
                self.assertTrue(a["binary_values_match"])
                trailer_end = b"\r\n" if link == "socket" else b"\r"
                self.assertTrue(a["trace_rest"] == "error_timeout" or
                                a["trace_rest"].endswith(trailer_end), a["trace_rest"])
                if link == "vxi11":
                    self.assertIsInstance(a["stb"], int)
                else:  # no status byte without a message on these links
                    self.assertEqual(a["stb"], "error_nonsupported_operation")
                self.assertEqual(a["clear"], "cleared")
                self.assertEqual(a["idn_after_clear"], IDN)
                self.assertEqual(a["no_reply"], "error_timeout")
                self.assertTrue(a["no_reply_in_time"])
                self.assertEqual(a["closed"], "error_invalid_object")

    def test_lock_excl_and_unlock(self):
        for link in self.resources:
            with self.subTest(link=link):
                spoken = LINKS[link]

                def open_session():
                    return self.rm.open_resource(self.resources[link], timeout=2000,
                                                 write_termination=spoken["write"],
                                                 read_termination=spoken["read"])

                holder = open_session()
                if link == "serial":
                    # A serial line belongs to one session: the second open is refused,
                    # and the one session still locks and unlocks.
                    self.assertEqual(outcome(open_session), "error_resource_busy")
                    holder.lock_excl(timeout=1000)
                    self.assertEqual(text(holder.query("*IDN?")), IDN)
                    holder.unlock()
                    holder.close()
                    continue
                other = open_session()
                opened = [holder, other]
                holder.lock_excl(timeout=1000)
                self.assertEqual(text(holder.query("*IDN?")), IDN)
                # The other session is held off: no I/O, and no lock within its wait.
                self.assertEqual(outcome(lambda: other.write("*CLS")), "error_resource_locked")
                self.assertEqual(outcome(lambda: other.lock_excl(timeout=100)), "error_timeout")
                holder.unlock()
                other.lock_excl(timeout=1000)
                self.assertEqual(text(other.query("*IDN?")), IDN)
                other.unlock()
                for inst in opened:
                    inst.close()

    def test_pyvisa_py_gives_the_same_answers(self):
        rm_py = pyvisa.ResourceManager("@py")
        self.addCleanup(rm_py.close)
        for link, resource in self.resources.items():
            with self.subTest(link=link):
                if link == "vxi11" and self.sim.portmapper != 111:
                    self.skipTest("pyvisa-py finds VXI-11 through port 111 only")
                name = "TCPIP::127.0.0.1::INSTR" if link == "vxi11" else resource
                ours = scenario(self.rm, name, link, closed_session_check=False)
                theirs = scenario(rm_py, name, link, closed_session_check=False)
                self.assertEqual(ours.keys(), theirs.keys())
                for key in ours:
                    if (link, key) not in PYVISA_PY_LACKS:
                        self.assertEqual(ours[key], theirs[key], key)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        print(__doc__)
        sys.exit(2)
    SIM = sys.argv.pop(2)
    LIBQVISA = sys.argv.pop(1)
    unittest.main(verbosity=2)
