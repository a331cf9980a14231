"""The VXI-11 resource qv4200-sim prints, as a VISA user takes it: PyVISA (a client we
did not write) reads it as the canonical name of a TCPIP INSTR resource, libqvisa
expands it to itself, and opening it reaches the simulator.

    vxi11_resource.py LIBQVISA QV4200_SIM
"""

import socket
import subprocess
import sys
import unittest

import pyvisa
from pyvisa import rname

LIBQVISA = None
SIM = None
IDN = "DV Instruments,QV4204,SIM00001,1.02"


def ipv6_loopback():
    if not socket.has_ipv6:
        return False
    try:
        with socket.socket(socket.AF_INET6) as probe:
            probe.bind(("::1", 0))
        return True
    except OSError:
        return False


class PrintedResource(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.rm = pyvisa.ResourceManager(LIBQVISA)

    @classmethod
    def tearDownClass(cls):
        cls.rm.close()

    def printed(self, address):
        # Its own portmapper on a free port: nothing is registered with the host's.
        sim = subprocess.Popen([SIM, "--vxi11", address, "--portmapper", "0"],
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)

        def stop():
            sim.terminate()
            sim.wait(timeout=10)
            sim.stdout.close()
            sim.stderr.close()

        self.addCleanup(stop)
        return sim.stdout.readline().strip()

    def opens(self, name):
        # The canonical form is the one VISA's expansion gives back unchanged.
        info = self.rm.resource_info(name, extended=True)
        self.assertEqual(info.resource_name, name)
        self.assertEqual(info.resource_class, "INSTR")
        self.assertEqual(info.interface_board_number, 0)
        inst = self.rm.open_resource(name)
        try:
            inst.timeout = 5000
            self.assertEqual(inst.query("*IDN?").strip(), IDN)
        finally:
            inst.close()

    def test_ipv4(self):
        name = self.printed("127.0.0.1:0")
        parsed = rname.parse_resource_name(name)
        self.assertIsInstance(parsed, rname.TCPIPInstr)
        self.assertEqual(str(parsed), name)  # PyVISA's canonical form of it
        self.assertEqual(parsed.board, "0")
        self.assertEqual(parsed.lan_device_name, "inst0")
        self.assertRegex(parsed.host_address, r"^127\.0\.0\.1:[1-9][0-9]*$")
        self.opens(name)

    def test_ipv6(self):
        # PyVISA's own parser splits at every "::", so it cannot read a bracketed IPv6
        # address; the library reads it.
        if not ipv6_loopback():
            self.skipTest("no IPv6 loopback")
        name = self.printed("[::1]:0")
        self.assertRegex(name, r"^TCPIP0::\[::1\]:[1-9][0-9]*::inst0::INSTR$")
        self.opens(name)


if __name__ == "__main__":
    if len(sys.argv) < 3:
        print(__doc__)
        sys.exit(2)
    SIM = sys.argv.pop(2)
    LIBQVISA = sys.argv.pop(1)
    unittest.main(verbosity=2)
