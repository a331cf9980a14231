"""A VISA client we did not write (pyvisa with its pure-Python backend) on the
simulator's serial front: identification, a configuration the instrument takes
without complaint, and the trace block of "TRAC? INT1" taken apart by a block parser
of its own.

    pyvisa_serial.py QV4200_SIM

Exits 77 (skipped) when pyvisa, pyvisa-py or pyserial is missing.
"""

import subprocess
import sys
import unittest

try:
    import pyvisa
    import pyvisa_py  # noqa: F401  (the '@py' backend)
    import serial  # noqa: F401  (pyvisa-py's serial sessions)
except ImportError as missing:
    print(f"skipped: {missing}")
    sys.exit(77)

SIM = None
SKIP = 77

# The trace record behind "#510034": a 34-byte header, then 2500 signed 32-bit
# big-endian samples. Header offsets are counted from the record's "#".
RECORD_LENGTH = 10034
SAMPLES = 2500
TRAILER = 5  # four hexadecimal digits of the 16-bit sum of the data bytes, and "\r"


class Simulator:
    def __init__(self):
        self.process = subprocess.Popen(
            [SIM, "--serial"], stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True
        )
        self.resource = self.process.stdout.readline().strip()

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        self.process.stdout.close()


def read_block(inst):
    """Reads one definite-length block: '#', n, n length digits, that many bytes.
    Text before the '#' (a text header) is returned too."""
    prefix = b""
    while True:
        byte = inst.read_bytes(1, break_on_termchar=False)
        if byte == b"#":
            break
        prefix += byte
        if len(prefix) > 256:
            raise AssertionError(f"no block in {prefix[:40]!r}...")
    digits = inst.read_bytes(1, break_on_termchar=False)
    assert digits.isdigit() and digits != b"0", digits
    length_text = inst.read_bytes(int(digits), break_on_termchar=False)
    assert length_text.isdigit(), length_text
    data = inst.read_bytes(int(length_text), break_on_termchar=False)
    return prefix, b"#" + digits + length_text, data


class PyvisaOnTheSerialFront(unittest.TestCase):
    def setUp(self):
        self.sim = Simulator()
        self.addCleanup(self.sim.close)
        self.assertTrue(self.sim.resource.startswith("ASRL/dev/pts/"), self.sim.resource)
        self.rm = pyvisa.ResourceManager("@py")
        self.addCleanup(self.rm.close)
        self.inst = self.rm.open_resource(
            self.sim.resource,
            baud_rate=115200,
            read_termination="\r",
            write_termination="\r",
            timeout=5000,
        )
        self.addCleanup(self.inst.close)
        # A fresh instrument reports its power-on in the event register; start clean.
        self.inst.write("*CLS")

    def test_identification(self):
        self.assertEqual(self.inst.query("*IDN?"), "DV Instruments,QV4204,SIM00001,1.02")

    def test_configuration_is_taken_and_reads_back(self):
        self.inst.write("VOLT1:RANG:PTP 4V")
        self.inst.write("DISP:TRAC:X:PDIV 200E-6")
        self.assertEqual(self.inst.query("*ESR?"), "0")
        self.assertEqual(self.inst.query("VOLT1:RANG:PTP?"), "4V")
        self.assertEqual(self.inst.query("DISP:TRAC:X:PDIV?"), "200E-6")
        # And a command it does not know is a command error (bit 5).
        self.inst.write("NO:SUCH:COMMAND 1")
        self.assertEqual(int(self.inst.query("*ESR?")) & 0x20, 0x20)

    def test_trace_block_of_the_fixed_header_layout(self):
        self.inst.write("VOLT1:RANG:PTP 4V;:DISP:TRAC:X:PDIV 200E-6")
        self.assertEqual(self.inst.query("FORM:DINT?"), "0")
        self.inst.write("TRAC? INT1")
        prefix, header, data = read_block(self.inst)
        trailer = self.inst.read_bytes(TRAILER, break_on_termchar=False)

        self.assertEqual(prefix, b"")
        self.assertEqual(header, b"#510034")
        self.assertEqual(len(data), RECORD_LENGTH)
        # Header bytes 7 onwards: channel, coupling, range row, timebase code.
        self.assertEqual(data[0], 1)  # channel 1
        self.assertEqual(data[1], 1)  # DC
        self.assertEqual(data[2], 7)  # "4V"
        self.assertEqual(data[3], 16)  # 200 us per division
        self.assertEqual(int.from_bytes(data[14:18], "big"), SAMPLES)
        self.assertEqual(trailer, b"%04X\r" % (sum(data) & 0xFFFF))
        # The 1 V sine spans about 2 divisions each way of 32768 counts around 393216.
        samples = [
            int.from_bytes(data[34 + 4 * i : 38 + 4 * i], "big", signed=True)
            for i in range(SAMPLES)
        ]
        volts = [(s - 393216) * 0.5 / 32768 for s in samples]
        self.assertAlmostEqual(max(volts), 1.0, places=3)
        self.assertAlmostEqual(min(volts), -1.0, places=3)
        # Nothing is left over: the next answer is the next query's.
        self.assertEqual(self.inst.query("*ESR?"), "0")

    def test_trace_block_of_the_text_header_layout(self):
        self.inst.write("FORM:DINT 1")
        self.inst.write("TRAC? INT1")
        prefix, header, data = read_block(self.inst)
        trailer = self.inst.read_bytes(TRAILER, break_on_termchar=False)

        self.assertEqual(len(prefix), 180)
        text = prefix.decode("ascii")
        self.assertIn("SIZE 2500;", text)
        self.assertIn("SOURce INT1;", text)
        self.assertIn("RANGe 8V;", text)
        self.assertEqual(header, b"#510000")
        self.assertEqual(len(data), 4 * SAMPLES)
        self.assertEqual(trailer, b"%04X\r" % (sum(data) & 0xFFFF))
        self.assertEqual(self.inst.query("*ESR?"), "0")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        print(__doc__)
        sys.exit(2)
    SIM = sys.argv.pop(1)
    unittest.main(verbosity=2)
