"""The qv4200 tool end to end: each subcommand against the bundled simulator."""
import csv
import math
import os
import pty
import re
import select
import struct
import subprocess
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

QV4200 = os.environ["QV4200"]


def run(*args, check=None, timeout=120, **kwargs):
    """Runs the tool; returns (exit code, stdout, stderr)."""
    p = subprocess.run([QV4200, *args], capture_output=True, text=True, timeout=timeout, **kwargs)
    if check is not None and p.returncode != check:
        raise AssertionError(f"qv4200 {' '.join(args)} -> {p.returncode}\n{p.stdout}\n{p.stderr}")
    return p.returncode, p.stdout, p.stderr


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    return struct.unpack(">II", head[16:24])


def svg_size(path):
    root = ET.parse(path).getroot()
    assert root.tag.endswith("svg"), root.tag
    return (float(re.sub(r"[a-z]+$", "", root.get("width"))),
            float(re.sub(r"[a-z]+$", "", root.get("height"))))


def crossings_frequency(times, volts):
    """Frequency from the crossings of the middle level, both directions (half periods)."""
    mid = (max(volts) + min(volts)) / 2
    crossings = [t for t, v0, v in zip(times[1:], volts, volts[1:]) if (v0 < mid) != (v < mid)]
    return (len(crossings) - 1) / (2 * (crossings[-1] - crossings[0]))


class Usage(unittest.TestCase):
    def test_help_for_the_tool_and_each_subcommand(self):
        code, out, _ = run("--help", check=0)
        for sub in ["info", "acquire", "measure", "meter", "files", "trace", "setup", "screenshot", "scpi", "sim"]:
            self.assertIn(sub, out)
            code, sub_out, _ = run(sub, "--help", check=0)
            self.assertIn("Usage", sub_out)

    def test_usage_errors_exit_2_with_a_message(self):
        cases = [
            (["acquire", "--bogus"], "--bogus"),
            (["acquire", "--timebase", "3us"], "unknown timebase 3us"),
            (["acquire", "--channel", "5"], "channel"),
            (["measure", "nothing"], "nothing"),
            ([], "subcommand"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                code, out, err = run(*args)
                self.assertEqual(code, 2)
                self.assertIn(message, out + err)

    def test_an_unreachable_instrument_exits_1_with_the_status(self):
        code, _, err = run("-r", "ASRL/dev/nonexistent-qv4200::INSTR", "info")
        self.assertEqual(code, 1)
        self.assertRegex(err, r"^qv4200: cannot open .*\(0x[0-9A-F]{8}\)\n$")


class WithSimulator(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def test_info_identifies_the_instrument(self):
        _, out, _ = run("--sim", "info", "--self-test", check=0)
        self.assertRegex(out, r"instrument: .*QV4")
        self.assertIn("driver:      Rev 1.0, 04/2005,CVI 6.0", out)
        self.assertIn("self-test:   0 (No Error)", out)
        self.assertRegex(out, r"error queue: 0,")

    def test_acquire_writes_csv_and_plots_of_the_simulated_signals(self):
        csv_path, png, svg = self.path("wave.csv"), self.path("wave.png"), self.path("wave.svg")
        _, out, _ = run("--sim", "acquire", "-c", "1", "-c", "2", "-t", "200us", "-s", "4V",
                        "-o", csv_path, "--plot", png, check=0)
        self.assertIn("CH1: 2500 points, sample interval 800 ns", out)
        self.assertIn("CH2: 2500 points", out)
        self.assertRegex(out, r"frequency 1(\.0*)? kHz|frequency 99\d\.?\d* Hz|frequency 1\.00\d kHz")
        with open(csv_path) as f:
            rows = list(csv.reader(f))
        self.assertEqual(rows[0], ["time_s", "CH1_V", "CH2_V"])
        times = [float(r[0]) for r in rows[1:]]
        ch1 = [float(r[1]) for r in rows[1:]]
        ch2 = [float(r[2]) for r in rows[1:]]
        self.assertEqual(len(times), 2500)
        self.assertAlmostEqual(times[1] - times[0], 800e-9, delta=1e-12)
        # Channel 1: a 1 kHz sine of 1 V peak; channel 2: a 1 kHz square.
        self.assertAlmostEqual(max(ch1), 1.0, delta=0.02)
        self.assertAlmostEqual(min(ch1), -1.0, delta=0.02)
        self.assertAlmostEqual(crossings_frequency(times, ch1), 1000, delta=5)
        self.assertAlmostEqual(crossings_frequency(times, ch2), 1000, delta=5)
        levels = sorted(set(round(v, 1) for v in ch2))
        self.assertLessEqual(len([v for v in ch2 if abs(abs(v) - 1.0) > 0.05]), 50, levels)
        self.assertEqual(png_size(png), (1000, 700))
        run("--sim", "acquire", "-c", "1", "--plot", svg, check=0)
        self.assertEqual(svg_size(svg), (1000, 700))

    def test_quick_acquisition(self):
        _, out, _ = run("--sim", "acquire", "--quick", "-c", "1", "-t", "200us", "-s", "4V", check=0)
        self.assertIn("CH1: 2500 points", out)

    def test_trace_shows_the_init_sequence(self):
        _, _, err = run("--sim", "--trace", "-", "info", check=0)
        self.assertRegex(err, r">>\s+1  \\r\n")
        self.assertRegex(err, r">>\s+6  \*IDN\?\\r")
        self.assertRegex(err, r"<<\s+\d+  .*QV4")
        self.assertRegex(err, r">>\s+30  \*CLS;:FORM INT;:FORM:DINT OFF\\r")
        self.assertRegex(err, r">>\s+21  FORM INT;FORM:DINT 1\\r")
        self.assertRegex(err, r">>\s+6  \*ESR\?\\r")

    def test_measure_table_csv_and_json(self):
        _, out, _ = run("--sim", "measure", "freq", "-c", "1", check=0)
        value = float(re.search(r"freq\s+([\d.]+)", out).group(1))
        self.assertTrue(math.isclose(value, 1.0, rel_tol=0.02) or math.isclose(value, 1000, rel_tol=0.02), out)
        _, out, _ = run("--sim", "measure", "all", "-c", "1", "--format", "csv", check=0)
        lines = out.strip().splitlines()
        self.assertEqual(lines[0], "measurement,value,unit")
        self.assertEqual(len(lines), 20)
        _, out, _ = run("--sim", "measure", "ptp", "--format", "json", check=0)
        self.assertRegex(out, r'^\{"ptp": [-\d.e+]+\}$')

    def test_meter_prints_readings_in_base_units(self):
        _, out, _ = run("--sim", "meter", "-i", "1", "-f", "volt", "--coupling", "dc", "-n", "3",
                        "--interval", "0", check=0)
        lines = out.strip().splitlines()
        self.assertEqual(len(lines), 3)
        for line in lines:
            self.assertRegex(line, r"^[-\d.e+]+ V$")

    def test_files_put_ls_get_rm_round_trip(self):
        src = self.path("NOTES.TXT")
        data = bytes(range(256)) * 8
        with open(src, "wb") as f:
            f.write(data)
        storage = self.path("mem")
        os.mkdir(storage)
        # One simulator for the whole sequence, so that the memory persists.
        sim = subprocess.Popen([os.environ["QV4200_SIM"], "--serial", "--storage", storage],
                               stdout=subprocess.PIPE, text=True)
        self.addCleanup(sim.wait)
        self.addCleanup(sim.terminate)
        resource = sim.stdout.readline().strip()
        run("-r", resource, "files", "put", src, check=0)
        _, out, _ = run("-r", resource, "files", "ls", check=0)
        self.assertIn("NOTES.TXT", out)
        back = self.path("back.txt")
        run("-r", resource, "files", "get", "NOTES.TXT", "-o", back, check=0)
        with open(back, "rb") as f:
            self.assertEqual(f.read(), data)
        code, _, err = run("-r", resource, "files", "get", "NOTES.TXT", "-o", back)
        self.assertEqual(code, 2)
        self.assertIn("exists", err)
        run("-r", resource, "files", "rm", "NOTES.TXT", check=0)
        _, out, _ = run("-r", resource, "files", "ls", check=0)
        self.assertNotIn("NOTES.TXT", out)
        code, _, err = run("-r", resource, "files", "get", "NOTES.TXT", "-o", self.path("x"))
        self.assertEqual(code, 1)
        self.assertRegex(err, r"\(0x[0-9A-F]{8}\)")

    def test_trace_and_setup_files(self):
        trc = self.path("W1.TRC")
        run("--sim", "trace", "store", "--pc", "-c", "1", trc, check=0)
        _, out, _ = run("--sim", "trace", "read", "--pc", trc, "-o", self.path("w1.csv"), check=0)
        self.assertIn("points", out)
        cfg = self.path("BENCH.CFG")
        run("--sim", "setup", "save", "--pc", cfg, check=0)
        self.assertGreater(os.path.getsize(cfg), 0)
        run("--sim", "setup", "recall", "--pc", cfg, check=0)

    def test_screenshot_is_a_bmp(self):
        bmp = self.path("screen.bmp")
        run("--sim", "screenshot", bmp, check=0)
        with open(bmp, "rb") as f:
            self.assertEqual(f.read(2), b"BM")

    def test_scpi_query_and_command(self):
        _, out, _ = run("--sim", "scpi", "*IDN?", check=0)
        self.assertIn("QV4", out)
        _, out, _ = run("--sim", "scpi", "*CLS", check=0)
        self.assertEqual(out, "")


class Terminal(unittest.TestCase):
    """The interactive mode and the progress bar, through a pseudo-terminal."""

    def spawn(self, *args):
        pid, fd = pty.fork()
        if pid == 0:
            os.execv(QV4200, [QV4200, *args])
        self.addCleanup(lambda: os.waitpid(pid, 0))
        self.addCleanup(os.close, fd)
        return pid, fd

    def read_until(self, fd, pattern, timeout=60):
        seen = b""
        deadline = time.time() + timeout
        while time.time() < deadline:
            r, _, _ = select.select([fd], [], [], 0.5)
            if r:
                try:
                    chunk = os.read(fd, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                seen += chunk
                if re.search(pattern, seen):
                    return seen
        self.fail(f"no {pattern!r} in {seen!r}")

    def test_interactive_session(self):
        _, fd = self.spawn("--sim", "scpi", "-i")
        self.read_until(fd, b"qv4200> ")
        os.write(fd, b"*IDN?\r")
        self.read_until(fd, rb"QV4.*\r\n.*qv4200> ")
        os.write(fd, b"quit\r")
        self.read_until(fd, rb"$")

    def test_progress_bar_on_a_slow_line(self):
        with tempfile.TemporaryDirectory() as d:
            src = os.path.join(d, "BIG.BIN")
            with open(src, "wb") as f:
                f.write(os.urandom(9000))
            sim = subprocess.Popen([os.environ["QV4200_SIM"], "--serial", "--pace"],
                                   stdout=subprocess.PIPE, text=True)
            self.addCleanup(sim.wait)
            self.addCleanup(sim.terminate)
            resource = sim.stdout.readline().strip()
            run("-r", resource, "files", "put", src, check=0)
            _, fd = self.spawn("-r", resource, "files", "get", "BIG.BIN", "-o", os.path.join(d, "back"))
            # A bar while the block comes in, then the final line with the bytes moved.
            seen = self.read_until(fd, rb"fetching BIG\.BIN +[\d.]+ kB +[\d.]+ s\x1b\[K\r?\n")
            self.assertRegex(seen, rb"\rfetching BIG\.BIN \[#+\.*\] +\d+%")


if __name__ == "__main__":
    unittest.main()
