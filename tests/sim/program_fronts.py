"""qv4200-sim as a program, read by plain clients: the raw-socket front with Python's
socket module, next to the serial front (a pseudo-terminal opened raw) and the VXI-11
front of the same simulator; and the command line's own errors.

    program_fronts.py QV4200_SIM
"""

import os
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty
import unittest

SIM = None
IDN = b"DV Instruments,QV4204,SIM00001,1.02"
TRACE_RECORD = 7 + 10034  # "#510034" and the record
TRACE_ANSWER = TRACE_RECORD + 5  # four hexadecimal digits of the checksum and "\r"


class Simulator:
    """The program with the fronts its arguments ask for; it prints one resource each."""

    def __init__(self, *args):
        self.process = subprocess.Popen(
            [SIM, *args],
            stdin=subprocess.DEVNULL,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            text=True,
        )
        fronts = sum(a in ("--serial", "--vxi11", "--socket") for a in args) or 1
        self.resources = [self.process.stdout.readline().strip() for _ in range(fronts)]

    def resource(self, kind):
        return next(r for r in self.resources if kind in r)

    def socket_address(self):
        # TCPIP::HOST::PORT::SOCKET, an IPv6 host in brackets.
        host, port = self.resource("SOCKET")[len("TCPIP::") : -len("::SOCKET")].rsplit("::", 1)
        return host.strip("[]"), int(port)

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        self.process.stdout.close()
        self.process.stderr.close()


class Connection:
    def __init__(self, host, port):
        family = socket.AF_INET6 if ":" in host else socket.AF_INET
        self.sock = socket.socket(family, socket.SOCK_STREAM)
        self.sock.settimeout(10)
        self.sock.connect((host, port))
        self.pending = b""

    def send(self, data):
        self.sock.sendall(data)

    def read_exactly(self, count):
        while len(self.pending) < count:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise AssertionError(f"connection closed after {len(self.pending)} bytes")
            self.pending += chunk
        data, self.pending = self.pending[:count], self.pending[count:]
        return data

    def read_line(self):
        while b"\n" not in self.pending:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise AssertionError("connection closed before a line feed")
            self.pending += chunk
        line, _, self.pending = self.pending.partition(b"\n")
        return line + b"\n"

    def read_block(self):
        """A definite-length block, header and data, read by its header."""
        head = self.read_exactly(2)
        assert head[:1] == b"#" and head[1:2].isdigit(), head
        digits = self.read_exactly(int(head[1:2]))
        return head + digits + self.read_exactly(int(digits))

    def close(self):
        self.sock.close()


class SerialClient:
    """The pseudo-terminal opened raw, as a serial VISA session opens it."""

    def __init__(self, path):
        self.fd = os.open(path, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(self.fd, termios.TCSANOW)

    def ask(self, text):
        os.write(self.fd, text)
        answer = b""
        while not answer.endswith(b"\r"):
            answer += os.read(self.fd, 1)
        return answer

    def close(self):
        os.close(self.fd)


def checksum(record):
    return b"%04X" % (sum(record[7:]) & 0xFFFF)


class SocketFront(unittest.TestCase):
    def setUp(self):
        self.sim = Simulator("--socket", "0")
        self.addCleanup(self.sim.close)
        self.assertRegex(self.sim.resources[0], r"^TCPIP::127\.0\.0\.1::\d+::SOCKET$")
        self.address = self.sim.socket_address()

    def connect(self):
        c = Connection(*self.address)
        self.addCleanup(c.close)
        c.send(b"*CLS\r")  # the power-on bit
        return c

    def test_replies_end_with_the_instruments_own_end_and_one_line_feed(self):
        c = self.connect()
        cases = [
            (b"*IDN?\r", IDN + b"\r\n"),
            (b"*IDN?\n", IDN + b"\r\n"),  # a line feed ends a message too
            (b"*IDN?\r\n", IDN + b"\r\n"),  # and the empty message after it answers nothing
            (b"*CLS;*ESE 4;*ESE?;*SRE?\r", b"4;0\r\n"),
            (b"SYST:ERR?\r", b'0,"No error"\r\n'),
        ]
        for command, expected in cases:
            with self.subTest(command=command):
                c.send(command)
                self.assertEqual(c.read_line(), expected)

    def test_a_trace_is_its_record_checksum_carriage_return_and_line_feed(self):
        c = self.connect()
        c.send(b"TRAC? INT1\r")
        answer = c.read_exactly(TRACE_ANSWER + 1)
        self.assertEqual(answer[:7], b"#510034")
        self.assertEqual(answer[TRACE_RECORD:], checksum(answer[:TRACE_RECORD]) + b"\r\n")
        c.send(b"*ESR?\r")
        self.assertEqual(c.read_line(), b"0\r\n")  # nothing was left over

    def test_blocks_travel_whole_and_a_block_ending_in_a_line_feed_gets_no_other(self):
        c = self.connect()
        data = b"a\rb\n\x00\xff\n\r"
        c.send(b'MMEM:DATA "RAW.BIN",#1%d' % len(data) + data + b"\r")
        c.send(b'MMEM:DATA? "RAW.BIN"\r')
        self.assertEqual(c.read_exactly(3 + len(data) + 2), b"#1%d" % len(data) + data + b"\r\n")
        c.send(b"SYST:SET?\r")
        setup = c.read_block()
        self.assertEqual(setup[:6], b"#41024")
        self.assertEqual(c.read_exactly(2), b"\r\n")
        c.send(b"*ESR?\r")
        self.assertEqual(c.read_line(), b"0\r\n")

    def test_every_connection_gets_the_answers_to_its_own_queries(self):
        clients = 4
        rounds = 40
        failures = []

        def client(k):
            c = Connection(*self.address)
            try:
                mine = b"client %d" % k
                c.send(b'MMEM:DATA "C%d.BIN",#1%d' % (k, len(mine)) + mine + b"\r")
                for _ in range(rounds):
                    c.send(b'*IDN?;:MMEM:DATA? "C%d.BIN"\r' % k)
                    expected = IDN + b";#1%d" % len(mine) + mine + b"\r\n"
                    got = c.read_exactly(len(expected))
                    if got != expected:
                        failures.append((k, got))
                    c.send(b"TRAC? INT%d\r" % k)
                    trace = c.read_exactly(TRACE_ANSWER + 1)
                    if trace[7] != k or trace[TRACE_RECORD:TRACE_RECORD + 4] != checksum(
                        trace[:TRACE_RECORD]
                    ):
                        failures.append((k, trace[:8]))
            except Exception as e:  # a thread's exception would not fail the test
                failures.append((k, repr(e)))
            finally:
                c.close()

        threads = [threading.Thread(target=client, args=(k,)) for k in range(1, clients + 1)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(60)
        self.assertEqual(failures, [])

    def test_answers_left_unread_go_with_their_connection(self):
        quitter = Connection(*self.address)
        quitter.send(b"TRAC? INT1\r" * 30 + b"*IDN?\r")
        quitter.read_exactly(100)  # killed mid-reply
        quitter.close()
        c = self.connect()
        c.send(b"*ESE?\r")
        self.assertEqual(c.read_line(), b"0\r\n")
        c.send(b"*IDN?\r")
        self.assertEqual(c.read_line(), IDN + b"\r\n")


class SocketNextToTheOtherFronts(unittest.TestCase):
    def test_one_instrument_shared_by_the_fronts_each_link_with_its_own_answers(self):
        # Its own portmapper answer on a free port: no test registers with the host's.
        sim = Simulator("--serial", "--vxi11", "0", "--portmapper", "0", "--socket", "0")
        self.addCleanup(sim.close)
        self.assertEqual(len(sim.resources), 3)
        serial = SerialClient(sim.resource("ASRL")[4:-7])
        self.addCleanup(serial.close)
        net = Connection(*sim.socket_address())
        self.addCleanup(net.close)
        # Settings are the instrument's: what one front sets, the other reads.
        net.send(b"VOLT1:RANG:PTP 4V;*OPC?\r")
        self.assertEqual(net.read_line(), b"1\r\n")
        self.assertEqual(serial.ask(b"VOLT1:RANG:PTP?\r"), b"4V\r")
        serial.ask(b"*ESE 36;*ESE?\r")
        net.send(b"*ESE?\r")
        self.assertEqual(net.read_line(), b"36\r\n")
        # Answers are the link's: interleaved queries on both fronts stay apart.
        stop = threading.Event()
        wrong = []

        def hammer_serial():
            try:
                while not stop.is_set():
                    answer = serial.ask(b"*IDN?\r")
                    if answer != IDN + b"\r":
                        wrong.append(answer)
            except Exception as e:  # a thread's exception would not fail the test
                wrong.append(repr(e))

        t = threading.Thread(target=hammer_serial)
        t.start()
        try:
            for _ in range(30):
                net.send(b"VOLT1:RANG:PTP?;:TRAC? INT2\r")
                answer = net.read_exactly(3 + TRACE_ANSWER + 1)
                if answer[:3] != b"4V;" or answer[3 + 7] != 2:
                    wrong.append(answer[:12])
        finally:
            stop.set()
            t.join(30)
        self.assertEqual(wrong, [])

    def test_ipv6_loopback(self):
        if not socket.has_ipv6:
            self.skipTest("no IPv6")
        try:
            probe = socket.socket(socket.AF_INET6)
            probe.bind(("::1", 0))
            probe.close()
        except OSError as e:
            self.skipTest(f"no IPv6 loopback: {e}")
        sim = Simulator("--socket", "[::1]:0", "--vxi11", "[::1]:0", "--portmapper", "0")
        self.addCleanup(sim.close)
        self.assertRegex(sim.resource("SOCKET"), r"^TCPIP::\[::1\]::\d+::SOCKET$")
        self.assertRegex(sim.resource("INSTR"), r"^TCPIP0::\[::1\]:\d+::inst0::INSTR$")
        c = Connection(*sim.socket_address())
        self.addCleanup(c.close)
        c.send(b"*IDN?\r")
        self.assertEqual(c.read_line(), IDN + b"\r\n")


class Signals(unittest.TestCase):
    def test_every_signal_that_ends_the_program_cleans_up(self):
        """The --link symbolic link goes, whichever of them it is; the exit is clean."""
        work = tempfile.mkdtemp()
        self.addCleanup(os.rmdir, work)
        link = os.path.join(work, "qv.tty")
        for sig in (signal.SIGHUP, signal.SIGINT, signal.SIGTERM, signal.SIGQUIT,
                    signal.SIGUSR1, signal.SIGALRM):
            with self.subTest(signal=sig.name):
                sim = Simulator("--serial", "--link", link)
                try:
                    self.assertEqual(sim.resources[0], f"ASRL{link}::INSTR")
                    self.assertTrue(os.path.islink(link))
                    serial = SerialClient(link)
                    self.assertEqual(serial.ask(b"*IDN?\r"), IDN + b"\r")
                    serial.close()
                    sim.process.send_signal(sig)
                    self.assertEqual(sim.process.wait(timeout=10), 0)
                    self.assertFalse(os.path.lexists(link))
                finally:
                    if sim.process.poll() is None:
                        sim.process.kill()
                        sim.process.wait()
                    sim.process.stdout.close()
                    sim.process.stderr.close()
                    if os.path.lexists(link):
                        os.unlink(link)


class CommandLine(unittest.TestCase):
    def test_a_usage_error_names_the_bad_option_alone(self):
        cases = [
            (["--bogus"], "unknown option --bogus"),
            (["--socket", "x"], "--socket: bad address x"),
            (["--socket", "[::1]"], "--socket: bad address [::1]"),
            (["--vxi11", "1.2.3:80"], "--vxi11: bad address 1.2.3:80"),
            (["--vxi11"], "--vxi11 needs a value"),
            (["--pace=0"], "--pace: bad baud rate 0"),
            (["--seed", "x1"], "--seed: bad seed x1"),
            (["--ch1", "saw"], "--ch1: unknown waveshape"),
            (["--max-connections", "0", "--socket", "0"], "--max-connections: bad count 0"),
            (["--portmapper", "111"], "--portmapper needs --vxi11"),
            (["--stall-timeout", "x", "--socket", "0"], "--stall-timeout: bad time x"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                run = subprocess.run([SIM, *args], capture_output=True, text=True, timeout=10)
                self.assertEqual(run.returncode, 2)
                self.assertEqual(run.stdout, "")
                lines = run.stderr.splitlines()
                self.assertIn(message, lines[0])
                self.assertTrue(lines[0].startswith("qv4200-sim: "), lines[0])
                self.assertNotIn("usage:", run.stderr)
                self.assertLessEqual(len(lines), 2)

    def test_help_describes_the_paced_line_and_the_socket_replies(self):
        run = subprocess.run([SIM, "--help"], capture_output=True, text=True, timeout=10)
        self.assertEqual(run.returncode, 0)
        self.assertIn("10 bit times", run.stdout)
        self.assertIn("--socket", run.stdout)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        print(__doc__)
        sys.exit(2)
    SIM = sys.argv.pop(1)
    unittest.main(verbosity=2)
