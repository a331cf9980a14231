"""The qv4200 tool end to end, as a user types it, against the bundled simulator and a
scripted instrument; outputs are read back with Python's csv and json, NumPy, h5py,
Pillow and file(1), never with the tool's own code."""
import csv
import io
import json
import os
import pty
import re
import select
import socket
import subprocess
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET

import h5py
import numpy
import psutil
from PIL import Image

QV4200 = os.environ["QV4200"]
SIM = os.environ["QV4200_SIM"]
HERE = os.path.dirname(os.path.abspath(__file__))
QUANTITIES = os.environ.get("QV4200_QUANTITIES", os.path.join(HERE, "../data/quantities.tsv"))

# Every run gets an empty configuration and no default instrument.
HOME = tempfile.mkdtemp(prefix="qv4200-home-")
ENV = {k: v for k, v in os.environ.items() if k != "QV4200_RESOURCE"}
ENV.update(HOME=HOME, XDG_CONFIG_HOME=os.path.join(HOME, "config"),
           XDG_STATE_HOME=os.path.join(HOME, "state"))


def run(*args, check=None, env=None, **kwargs):
    """Runs the tool; returns (exit code, stdout, stderr)."""
    p = subprocess.run([QV4200, *args], capture_output=True, text=True, timeout=120,
                       env=env or ENV, **kwargs)
    if check is not None and p.returncode != check:
        raise AssertionError(f"qv4200 {' '.join(args)} -> {p.returncode}\n{p.stdout}\n{p.stderr}")
    return p.returncode, p.stdout, p.stderr


def sent(trace):
    """The texts the tool wrote, from a --trace log."""
    return [m.group(1) for m in re.finditer(r">>\s+\d+  (.*?)\\r$", trace, re.M)]


def data_rows(text):
    """A CSV file's rows after its '#' comment lines."""
    return list(csv.reader(line for line in io.StringIO(text) if not line.startswith("#")))


def png_image(path):
    """The 8-bit RGB PNG at `path` as Pillow reads it, every chunk's CRC checked."""
    with Image.open(path) as image:
        image.verify()
    image = Image.open(path)
    if (image.format, image.mode, image.info.get("interlace", 0)) != ("PNG", "RGB", 0):
        raise AssertionError(f"{path}: {image.format} {image.mode} {image.info}")
    image.load()
    return image


def bmp_image(path):
    """The layout of an uncompressed palette BMP as Pillow reads it, and its pixels in
    RGB: the depth, where the pixels end, the colours its palette holds."""
    with Image.open(path) as image:
        ((_, _, offset, (rawmode, stride, _)),) = image.tile
        image.load()
        fields = dict(format=image.format, length=os.path.getsize(path), width=image.width,
                      height=image.height, bits=int(rawmode.partition(";")[2] or 8),
                      compression=image.info["compression"], image=stride * image.height,
                      end=offset + stride * image.height, used=len(image.getpalette()) // 3)
        return fields, image.convert("RGB")


def tcp_and_udp_port(process):
    """The one port `process` serves on both TCP and UDP: a simulator's portmapper,
    which it chooses itself when given --portmapper 0 (its VXI-11 channels are TCP
    only). Read from the system's socket table."""
    owner = psutil.Process(process.pid)
    # net_connections since psutil 6, connections before.
    sockets = getattr(owner, "net_connections", None) or owner.connections
    sockets = sockets(kind="inet4")
    tcp = {c.laddr.port for c in sockets if c.type == socket.SOCK_STREAM and c.status == psutil.CONN_LISTEN}
    udp = {c.laddr.port for c in sockets if c.type == socket.SOCK_DGRAM}
    (port,) = tcp & udp
    return port


class Server:
    """A process that prints its resource on its first line and serves until stopped."""

    def __init__(self, test, *command):
        self.process = subprocess.Popen(list(command), stdout=subprocess.PIPE, text=True)
        test.addCleanup(self.process.stdout.close)
        test.addCleanup(self.process.wait)
        test.addCleanup(self.process.terminate)
        self.resource = self.process.stdout.readline().strip()


def simulator(test, *args):
    return Server(test, SIM, "--serial", *args).resource


class Usage(unittest.TestCase):
    def test_help_version_and_the_simulators_options(self):
        _, out, _ = run("--help", check=0)
        for sub in ["info", "acquire", "measure", "meter", "files", "trace", "setup",
                    "screenshot", "scpi", "list", "sim"]:
            self.assertIn(sub, out)
            self.assertIn("Usage", run(sub, "--help", check=0)[1])
        _, out, _ = run("--version", check=0)
        self.assertRegex(out, r"^qv4200 \d+\.\d+\.\d+ \(driver Rev 1\.0, 04/2005,CVI 6\.0\)$")
        _, out, _ = run("sim", "--help", check=0)
        self.assertIn("--vxi11", out)

    def test_no_silent_simulator(self):
        code, out, err = run("info")
        self.assertEqual((code, out), (2, ""))
        self.assertIn("-r RESOURCE", err)
        self.assertIn("--sim", err)
        code, _, err = run("--sim", "-r", "ASRL1::INSTR", "info")
        self.assertEqual(code, 2)
        self.assertIn("--sim and -r", err)

    def test_the_configured_resource_and_timeout_are_used(self):
        resource = simulator(self)
        config = os.path.join(HOME, "cfg")
        os.makedirs(os.path.join(config, "qv4200"), exist_ok=True)
        with open(os.path.join(config, "qv4200", "config.toml"), "w") as f:
            f.write(f'resource = "{resource}"\ntimeout = "250 ms"\n')
        env = dict(ENV, XDG_CONFIG_HOME=config)
        _, out, _ = run("info", check=0, env=env)
        self.assertIn(f"resource:    {resource}", out)
        start = time.monotonic()
        code, _, err = run("scpi", "BOGUS?", env=env)
        self.assertEqual(code, 1)
        self.assertLess(time.monotonic() - start, 3.5)  # 250 ms, not the 4 s default
        with open(os.path.join(config, "qv4200", "config.toml"), "w") as f:
            f.write("resource = 5\n")
        code, _, err = run("info", env=env)
        self.assertEqual(code, 2)
        self.assertIn("config.toml:1", err)

    def test_usage_errors_name_the_option_and_the_valid_values(self):
        cases = [
            (["-s", "2V"], "-s 2V: not a sensitivity; valid: 20mV 40mV 80mV 160mV 400mV 800mV "
                           "1.6V 4V 8V 16V 40V 80V 160V 400V 800V 1.6kV 4kV 8kV; nearest: 1.6V"),
            (["--sensitivity", "4"], "--sensitivity 4: a bare number"),
            (["-t", "3us"], "-t 3us: not a timebase"),
            (["--offset", "100 V"], "--offset 100 V: beyond +-12.5 V at the 8V range"),
            (["--probe", "10", "-s", "20mV"], "-s 20mV: not available with probe x10"),
            (["-t", "200us", "--delay", "1s"], "--delay 1s: beyond"),
            (["--trigger-level", "900 V"], "--trigger-level 900 V: beyond +-800 V"),
            (["--holdoff", "1ns"], "--holdoff 1ns: outside 40 ns to 30 s"),
            (["--quick", "--offset", "1V"], "--offset: not with --quick"),
            (["--quick", "-t", "20us"], "-t 20us: not with --quick"),
            (["-c", "5"], "channel"),
            (["-o", "x.txt"], "-o x.txt: give a file ending in .csv"),
            (["--plot", "x.jpg"], "--plot x.jpg: give a file ending in .png or .svg"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                code, out, err = run("--sim", "acquire", *args)
                self.assertEqual(code, 2, err)
                self.assertIn(message, err)
        for args, message in [(["meter", "--range", "300mV"], "not a range of this function"),
                              (["meter", "--range", "2"], "a bare number"),
                              (["meter", "-f", "cont", "--range", "4V"], "no fixed range"),
                              (["measure", "nothing"], "nothing"), ([], "subcommand")]:
            with self.subTest(args=args):
                code, _, err = run("--sim", *args)
                self.assertEqual(code, 2)
                self.assertIn(message, err)

    def test_an_unreachable_instrument_exits_1_with_the_cause(self):
        code, _, err = run("-r", "ASRL/dev/nonexistent-qv4200::INSTR", "info")
        self.assertEqual(code, 1)
        self.assertRegex(err, r"^qv4200: cannot open ASRL/dev/nonexistent-qv4200::INSTR: .*"
                              r"\(0x[0-9A-F]{8}\)\)?\n$")


def quantity_rows(kinds):
    with open(QUANTITIES, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            kind, text, outcome = line.rstrip("\n").split("\t")
            if kind in kinds:
                yield kind, text, outcome


class Quantities(unittest.TestCase):
    """The shared table, typed into the options that take each kind; accepted values are
    checked on the wire."""

    OPTIONS = {
        # kind: (arguments before the value, option, what goes out for a value)
        # The simulator starts at 1 ms/div: a timebase it already has is not sent again.
        "timebase": ([], "-t", lambda v, out: f"DISP:TRAC:X:PDIV {keyword(v)}" in out or (
            v == 1e-3 and not any(s.startswith("DISP:TRAC:X:PDIV ") for s in out))),
        "range": (["--probe", "100"], "-s",
                  lambda v, out: f"VOLT1:RANG:PTP {range_keyword(v)}" in out),
        "voltage": ([], "--trigger-level", lambda v, out: any(
            s.startswith("TRIG:LEV ") and abs(float(s[9:]) - v) < 1e-9 for s in out)),
        "time": (["-t", "1s"], "--delay", lambda v, out: any(
            s.startswith("SWE:OFFS:TIME ") and abs(float(s[14:]) - v) < 1e-9 for s in out)),
    }

    def test_each_row_as_typed(self):
        for kind, text, outcome in quantity_rows(self.OPTIONS):
            before, option, goes_out = self.OPTIONS[kind]
            if kind == "range" and not outcome.startswith("refused") and float(outcome) < 1.6:
                before = ["--probe", "1"]  # the rows probe x100 does not allow
            with self.subTest(kind=kind, text=text):
                code, _, err = run("--sim", "--trace", "-", "acquire", *before, option, text)
                if outcome.startswith("refused"):
                    self.assertEqual(code, 2, err)
                    self.assertIn(outcome[len("refused "):], err)
                    self.assertIn(f"{option} {text}:", err)
                    self.assertNotIn(">>", err)  # refused before anything was sent
                else:
                    self.assertEqual(code, 0, err)
                    self.assertTrue(goes_out(float(outcome), sent(err)), sent(err))

    def test_choices_and_the_multimeter_range_on_the_wire(self):
        _, _, err = run("--sim", "--trace", "-", "acquire", "--coupling", "AC", "-t", "200 us",
                        "-s", "40.0", check=0)
        self.assertIn("INP1:COUP AC", sent(err))
        self.assertIn("DISP:TRAC:X:PDIV 200E-6", sent(err))
        self.assertIn("VOLT1:RANG:PTP 40V", sent(err))
        for args, out in [(["--range", "400 mV"], "RANG1:VOLT 400E-3"),
                          (["-f", "res", "--range", "8 kOhm"], "RANG:OHM 8.0E+3"),
                          (["-f", "capa", "--range", "50nF"], "RANG:CAPA 50E-9")]:
            _, _, err = run("--sim", "--trace", "-", "meter", *args, check=0)
            self.assertIn(out, sent(err))


def keyword(seconds):
    rows = ["1E-9", "2E-9", "5E-9", "10E-9", "25E-9", "50E-9", "125E-9", "250E-9", "500E-9",
            "1E-6", "2.5E-6", "5E-6", "10E-6", "20E-6", "50E-6", "100E-6", "200E-6", "500E-6",
            "1E-3", "2E-3", "5E-3", "10E-3", "20E-3", "50E-3", "100E-3", "200E-3", "500E-3",
            "1", "2", "5", "10", "20", "50", "100", "200"]
    return next(k for k in rows if abs(float(k) - seconds) <= 1e-9 * seconds)


def range_keyword(volts):
    rows = ["20mV", "40mV", "80mV", "160mV", "400mV", "800mV", "1.6V", "4V", "8V", "16V", "40V",
            "80V", "160V", "400V", "800V", "1.6kV", "4kV", "8kV"]
    scale = {"mV": 1e-3, "kV": 1e3, "V": 1}
    value = lambda k: float(re.match(r"[\d.]+", k).group()) * scale[re.sub(r"[\d.]+", "", k)]
    return next(k for k in rows if abs(value(k) - volts) <= 1e-9 * volts)


class Outputs(unittest.TestCase):
    """One acquisition model behind every output: a 1 kHz sine (CH1) and square (CH2) from
    the simulator, the screen starting 1 ms before the trigger."""

    ACQUIRE = ["--sim", "acquire", "-c", "1", "-c", "2", "-c", "1", "-t", "200us", "-s", "4V",
               "--delay", "-1ms"]

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def test_csv_json_npy_and_hdf5_carry_the_same_axis_labels_and_flag(self):
        for ext in ["csv", "json", "npy", "h5"]:
            _, _, err = run(*self.ACQUIRE, "-o", self.path("w." + ext), check=0)
        self.assertIn("CH1 (simulated): 2500 points, sample interval 800 ns, first sample at "
                      "-1 ms from the trigger", err)
        with open(self.path("w.csv")) as f:
            text = f.read()
        self.assertIn("# simulated: yes", text)
        self.assertRegex(text, r"# instrument: .*QV4204")
        self.assertIn("timebase 200us/div", text)
        rows = data_rows(text)
        self.assertEqual(rows[0], ["time_s", "CH1_V", "CH2_V"])  # -c 1 twice: once
        table = numpy.array(rows[1:], dtype=float)
        self.assertEqual(table.shape, (2500, 3))
        self.assertAlmostEqual(table[0, 0], -1e-3, delta=1e-12)
        self.assertAlmostEqual(table[1, 0] - table[0, 0], 800e-9, delta=1e-15)
        self.assertAlmostEqual(table[:, 1].max(), 1.0, delta=0.02)
        # The sine crosses zero upwards at the trigger (t = 0): the origin is real.
        at_trigger = numpy.argmin(abs(table[:, 0]))
        self.assertAlmostEqual(table[at_trigger, 1], 0.0, delta=0.02)
        self.assertGreater(table[at_trigger + 5, 1], table[at_trigger, 1])

        with open(self.path("w.json")) as f:
            doc = json.load(f)
        self.assertIs(doc["simulated"], True)
        self.assertEqual([t["label"] for t in doc["traces"]], ["CH1", "CH2"])
        trace = doc["traces"][0]
        self.assertEqual((trace["unit"], trace["channel"], len(trace["values"])), ("V", 1, 2500))
        self.assertAlmostEqual(trace["time_origin_s"], -1e-3)
        self.assertAlmostEqual(trace["volts_per_division"], 0.5)
        numpy.testing.assert_allclose(trace["values"], table[:, 1], atol=1e-8)

        array = numpy.load(self.path("w.npy"))
        self.assertEqual(array.shape, (2500, 3))
        numpy.testing.assert_allclose(array, table, atol=1e-8)

        with h5py.File(self.path("w.h5"), "r") as f:
            self.assertEqual(int(f.attrs["simulated"]), 1)
            self.assertIn("QV4204", f.attrs["instrument"])
            ch2 = f["CH2"]
            self.assertEqual(ch2.attrs["units"], "V")
            self.assertAlmostEqual(ch2.attrs["sample_interval"], 800e-9)
            self.assertAlmostEqual(ch2.attrs["time_origin"], -1e-3)
            self.assertAlmostEqual(ch2.attrs["scale"], 0.5)
            numpy.testing.assert_allclose(ch2[()], table[:, 2], atol=1e-8)

    def test_standard_output_holds_only_csv_and_quiet_silences_the_rest(self):
        _, out, err = run(*self.ACQUIRE, "-o", "-", check=0)
        self.assertEqual(len(data_rows(out)), 2501)
        self.assertNotIn("points", out)
        self.assertIn("points", err)
        _, out, err = run(*self.ACQUIRE, "-o", "-", "-q", check=0)
        self.assertEqual(err, "")

    def test_the_quick_acquisition_has_its_offset(self):
        _, out, _ = run("--sim", "acquire", "--quick", "-c", "2", "-t", "200us", "-o", "-",
                        check=0)
        rows = data_rows(out)
        self.assertEqual(rows[0], ["time_s", "CH2_V"])
        self.assertAlmostEqual(float(rows[1][0]), -250e-6, delta=1e-12)

    def test_existing_files_are_refused_unless_forced_and_never_half_written(self):
        target = self.path("w.csv")
        with open(target, "w") as f:
            f.write("mine\n")
        code, _, err = run(*self.ACQUIRE, "-o", target)
        self.assertEqual(code, 2)
        self.assertIn("exists; give --force", err)
        with open(target) as f:
            self.assertEqual(f.read(), "mine\n")
        run(*self.ACQUIRE, "-o", target, "--force", check=0)
        with open(target) as f:
            self.assertTrue(f.read().startswith("# qv4200"))
        self.assertEqual(sorted(os.listdir(self.dir.name)), ["w.csv"])  # no temporary left
        code, _, err = run(*self.ACQUIRE, "-o", self.path("missing/w.csv"))
        self.assertEqual(code, 1)
        self.assertIn("cannot write", err)

    def test_plots_keep_text_mark_clipping_ground_and_trigger(self):
        svg, png = self.path("w.svg"), self.path("w.png")
        run("--sim", "acquire", "-c", "1", "-c", "2", "-c", "3", "-c", "4", "-s", "400mV",
            "-t", "200us", "--trigger-level", "100mV", "--plot", svg, check=0)
        texts = {}  # text -> (x, y) of its place on the page
        for el in ET.parse(svg).getroot().iter():
            if el.tag.endswith("text") and "".join(el.itertext()).strip():
                matrix = re.findall(r"[-\d.]+", el.get("transform", ""))
                texts["".join(el.itertext())] = tuple(float(v) for v in matrix[4:6])
        shown = " ".join(texts)
        self.assertIn("SIMULATED", shown)
        self.assertIn("200 µs/div", shown)
        legends = [t for t in texts if re.match(r"CH\d  50 mV/div", t)]
        self.assertEqual(len(legends), 4, shown)
        # The settings line and the legends lie on different lines of the picture, and
        # the legends side by side, a legend's width (22-point text) apart.
        settings = next(t for t in texts if "s/div" in t)
        self.assertTrue(all(abs(texts[l][1] - texts[settings][1]) > 100 for l in legends), texts)
        xs = sorted(texts[l][0] for l in legends)
        self.assertTrue(all(b - a > 15 * 11 for a, b in zip(xs, xs[1:])), xs)
        self.assertIn("▲", shown)  # 1 V signals leave a 400 mV screen
        self.assertIn("◀T1", shown)
        self.assertIn("1▶", shown)
        run("--sim", "acquire", "--plot", png, check=0)
        kind = subprocess.run(["file", "-b", png], capture_output=True, text=True).stdout
        self.assertRegex(kind, r"^PNG image data, 1000 x 700")


def crossings_frequency(times, volts):
    """Frequency from the crossings of the middle level, both directions (half periods)."""
    mid = (max(volts) + min(volts)) / 2
    crossings = [t for t, v0, v in zip(times[1:], volts, volts[1:]) if (v0 < mid) != (v < mid)]
    return (len(crossings) - 1) / (2 * (crossings[-1] - crossings[0]))


class Simulator(unittest.TestCase):
    """Each subcommand's everyday output against the bundled simulator."""

    def test_info_identifies_the_instrument(self):
        _, out, _ = run("--sim", "info", "--self-test", check=0)
        self.assertRegex(out, r"instrument: .*QV4")
        self.assertIn("driver:      Rev 1.0, 04/2005,CVI 6.0", out)
        self.assertIn("self-test:   0 (No Error)", out)
        self.assertRegex(out, r"error queue: 0,")

    def test_trace_shows_the_init_sequence(self):
        _, _, err = run("--sim", "--trace", "-", "info", check=0)
        self.assertRegex(err, r">>\s+1  \\r\n")
        self.assertRegex(err, r">>\s+6  \*IDN\?\\r")
        self.assertRegex(err, r"<<\s+\d+  .*QV4")
        self.assertRegex(err, r">>\s+30  \*CLS;:FORM INT;:FORM:DINT OFF\\r")
        self.assertRegex(err, r">>\s+21  FORM INT;FORM:DINT 1\\r")
        self.assertRegex(err, r">>\s+6  \*ESR\?\\r")

    def test_the_summary_and_the_signals_are_the_simulators(self):
        with tempfile.TemporaryDirectory() as d:
            csv_path = os.path.join(d, "wave.csv")
            _, _, err = run("--sim", "acquire", "-c", "1", "-c", "2", "-t", "200us", "-s", "4V",
                            "-o", csv_path, check=0)
            with open(csv_path) as f:
                rows = data_rows(f.read())
        self.assertIn("CH2 (simulated): 2500 points", err)
        self.assertRegex(err, r"frequency 1(\.0*)? kHz|frequency 99\d\.?\d* Hz|frequency 1\.00\d kHz")
        times = [float(r[0]) for r in rows[1:]]
        ch1 = [float(r[1]) for r in rows[1:]]
        ch2 = [float(r[2]) for r in rows[1:]]
        # Channel 1: a 1 kHz sine of 1 V peak; channel 2: a 1 kHz square.
        self.assertAlmostEqual(min(ch1), -1.0, delta=0.02)
        self.assertAlmostEqual(crossings_frequency(times, ch1), 1000, delta=5)
        self.assertAlmostEqual(crossings_frequency(times, ch2), 1000, delta=5)
        levels = sorted(set(round(v, 1) for v in ch2))
        self.assertLessEqual(len([v for v in ch2 if abs(abs(v) - 1.0) > 0.05]), 50, levels)

    def test_measure_all_as_csv(self):
        _, out, _ = run("--sim", "measure", "all", "-c", "1", "--format", "csv", check=0)
        lines = [line for line in out.strip().splitlines() if not line.startswith("#")]
        self.assertEqual(lines[0], "measurement,value,unit")
        self.assertEqual(len(lines), 20)

    def test_meter_prints_readings_in_base_units(self):
        _, out, _ = run("--sim", "meter", "-i", "1", "-f", "volt", "--coupling", "dc", "-n", "3",
                        "--interval", "0", check=0)
        lines = out.strip().splitlines()
        self.assertEqual(len(lines), 3)
        for line in lines:
            self.assertRegex(line, r"^[-\d.e+]+ V$")

    def test_scpi_query_and_command(self):
        _, out, _ = run("--sim", "scpi", "*IDN?", check=0)
        self.assertIn("QV4", out)
        _, out, _ = run("--sim", "scpi", "*CLS", check=0)
        self.assertEqual(out, "")

    def test_getting_a_missing_file_exits_1_with_the_status(self):
        with tempfile.TemporaryDirectory() as d:
            code, _, err = run("--sim", "files", "get", "NOTES.TXT", "-o", os.path.join(d, "x"))
        self.assertEqual(code, 1)
        self.assertRegex(err, r"\(0x[0-9A-F]{8}\)")


class Files(unittest.TestCase):
    """The instrument's memory, trace and setup files, screenshots: one simulator with its
    memory in a directory."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        os.mkdir(self.path("mem"))
        self.r = ["-r", simulator(self, "--storage", self.path("mem"))]

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def test_put_ls_get_rm(self):
        data = bytes(range(256)) * 8
        with open(self.path("NOTES.TXT"), "wb") as f:
            f.write(data)
        run(*self.r, "files", "put", self.path("NOTES.TXT"), check=0)
        _, out, _ = run(*self.r, "files", "ls", check=0)
        self.assertRegex(out, r"(?m)^name +type +bytes$")
        self.assertRegex(out, r"(?m)^NOTES\.TXT +TXT +2048$")
        self.assertRegex(out, r"1 files, 2048 bytes used, \d+ bytes free")
        listing = json.loads(run(*self.r, "files", "ls", "--format", "json", check=0)[1])
        self.assertEqual(listing["files"], [{"name": "NOTES.TXT", "type": "TXT", "size": 2048}])
        self.assertEqual(listing["used"], 2048)

        # A directory of the user's beside the destination, named as the tool's own once
        # were, is left alone; the destination is refused unless forced.
        mine = self.path(".qv4200-1")
        os.mkdir(mine)
        open(os.path.join(mine, "keep"), "w").close()
        back = self.path("back.txt")
        run(*self.r, "files", "get", "NOTES.TXT", "-o", back, check=0)
        with open(back, "rb") as f:
            self.assertEqual(f.read(), data)
        self.assertTrue(os.path.exists(os.path.join(mine, "keep")))
        self.assertEqual(sorted(os.listdir(self.dir.name)),
                         [".qv4200-1", "NOTES.TXT", "back.txt", "mem"])
        with open(back, "wb") as f:
            f.write(b"mine")
        code, _, err = run(*self.r, "files", "get", "NOTES.TXT", "-o", back)
        self.assertEqual(code, 2)
        self.assertIn("exists", err)
        with open(back, "rb") as f:
            self.assertEqual(f.read(), b"mine")
        run(*self.r, "files", "get", "NOTES.TXT", "-o", back, "--force", check=0)
        with open(back, "rb") as f:
            self.assertEqual(f.read(), data)

        run(*self.r, "files", "rm", "NOTES.TXT", check=0)
        self.assertNotIn("NOTES.TXT", run(*self.r, "files", "ls", check=0)[1])
        code, _, err = run(*self.r, "files", "rm", "NOTES.TXT")
        self.assertEqual(code, 1)
        self.assertIn("no file NOTES.TXT", err)

    def test_trace_files_are_labelled_by_what_they_say(self):
        # A text-header record names its source, range and horizontal offset.
        text = self.path("T3.TRC")
        header = b"TIME:SCALe 8.0E-07;SIZE 4;ZERO:OFFSet 393216.0;SOURce INT3;RANGe 4V;"
        header = header.ljust(100) + b"VOLT:SCALe 1.52587890625E-05;DELay -1.0E-03;"
        samples = b"".join((393216 + c).to_bytes(4, "big", signed=True)
                           for c in (32768, 0, -32768, 65536))
        with open(text, "wb") as f:
            f.write(header.ljust(180) + b"#510016" + samples)
        _, out, _ = run(*self.r, "trace", "read", "--pc", text, "-o", "-", check=0)
        rows = data_rows(out)
        self.assertEqual(rows[0], ["time_s", "CH3_V"])
        numpy.testing.assert_allclose(numpy.array(rows[1:], dtype=float),
                                      [[-1e-3, 0.5], [-1e-3 + 8e-7, 0], [-1e-3 + 1.6e-6, -0.5],
                                       [-1e-3 + 2.4e-6, 1.0]], atol=1e-12)
        # A fixed-header record does not say which channel it holds, nor where its first
        # sample lay: it is named after its file, on an axis from its first sample.
        for where in [["--pc", self.path("W2.TRC")], ["W2.TRC"]]:
            with self.subTest(where=where):
                run(*self.r, "trace", "store", "-c", "2", *where, check=0)
                _, out, _ = run(*self.r, "trace", "read", *where, "-o", "-", check=0)
                self.assertEqual(data_rows(out)[0], ["time_s", "W2.TRC_V"])
                self.assertIn("from the first sample", out)

    def test_setups_round_trip_and_screenshots_convert(self):
        cfg = self.path("BENCH.CFG")
        run(*self.r, "setup", "save", "--pc", cfg, check=0)
        self.assertGreater(os.path.getsize(cfg), 0)
        self.assertEqual(run(*self.r, "setup", "save", "--pc", cfg)[0], 2)
        run(*self.r, "setup", "recall", "--pc", cfg, check=0)
        png, bmp = self.path("screen.png"), self.path("screen.bmp")
        run(*self.r, "screenshot", png, check=0)
        run(*self.r, "screenshot", bmp, check=0)
        kind = subprocess.run(["file", "-b", png, bmp], capture_output=True, text=True).stdout
        self.assertRegex(kind, r"^PNG image data, \d+ x \d+, 8-bit/color RGB")
        self.assertIn("PC bitmap", kind)
        self.assertNotIn(".BMP", run(*self.r, "files", "ls", check=0)[1])  # fetched, removed


class Screenshots(unittest.TestCase):
    """The screen at its 320 x 240 in colour and in monochrome, as PNG and as BMP. The
    colour bitmap is larger than the driver's file transfer takes; the tool reads it as
    the block the instrument sends, and removes the instrument's file after it."""

    def test_colour_and_monochrome_as_png_and_bmp(self):
        grey, black, white = (96, 96, 96), (0, 0, 0), (255, 255, 255)
        # mode, options, bitmap size and depth, the graticule's corner, the background
        cases = [("colour", [], 38518, 4, grey, black),
                 ("monochrome", ["--mono"], 9662, 1, black, white)]
        with tempfile.TemporaryDirectory() as d:
            for mode, options, size, bits, corner, background in cases:
                with self.subTest(mode=mode):
                    bmp, png = os.path.join(d, mode + ".bmp"), os.path.join(d, mode + ".png")
                    _, _, err = run("--sim", "--trace", "-", "screenshot", *options, bmp, check=0)
                    fields, pixels = bmp_image(bmp)
                    self.assertEqual(fields, dict(format="BMP", length=size, width=320, height=240,
                                                  bits=bits, compression=0,
                                                  image=(320 * bits + 31) // 32 * 4 * 240,
                                                  end=size, used=11 if bits == 4 else 2))
                    self.assertEqual(pixels.getpixel((0, 0)), corner)
                    self.assertEqual(pixels.getpixel((5, 5)), background)
                    # Fetched whole by its own block read, then removed.
                    texts = sent(err)
                    fetch = texts.index('MMEM:DATA? "QV00.BMP"')
                    self.assertIn('MMEM:DEL "QV00.BMP"', texts[fetch + 1:])

                    run("--sim", "screenshot", *options, png, check=0)
                    picture = png_image(png)
                    self.assertEqual(picture.size, (320, 240))
                    self.assertEqual(picture.getpixel((0, 0)), corner)
                    self.assertEqual(picture.getpixel((5, 5)), background)
                    # The bitmap's colours, no other (None: more than 256).
                    self.assertLessEqual(len(picture.getcolors(256) or range(257)),
                                         11 if bits == 4 else 2)
                    kind = subprocess.run(["file", "-b", png], capture_output=True,
                                          text=True).stdout
                    self.assertRegex(kind, r"^PNG image data, 320 x 240, 8-bit/color RGB")


class Instrument(unittest.TestCase):
    """What the instrument says is shown, not obeyed; no value is a number."""

    def test_replies_are_escaped_and_no_value_is_not_a_number(self):
        r = ["-r", Server(self, "/usr/bin/python3", os.path.join(HERE, "scripted_peer.py")).resource]
        _, out, _ = run(*r, "info", check=0)
        self.assertNotIn("\x1b", out)
        self.assertIn(r"instrument:  QV4 \x1B]0;owned\x07\x1B[2J,QV4204,\x1B[31mRED,1.0", out)
        _, out, _ = run(*r, "files", "ls", check=0)
        self.assertNotIn("\x1b", out)
        self.assertRegex(out, r"(?m)^A,B\.TXT +TXT +10$")
        self.assertRegex(out, r'(?m)^Q"X\.BIN +BIN +20$')
        self.assertIn(r"\x1B[1mBOLD.TRC", out)
        names = [f["name"] for f in json.loads(run(*r, "files", "ls", "--format", "json",
                                                    check=0)[1])["files"]]
        self.assertEqual(names, ["A,B.TXT", 'Q"X.BIN', "\x1b[1mBOLD.TRC"])
        for what, table, csv_value, unit, json_value in [
                ("freq", r"freq +n/a\s*$", "", "Hz", None),
                ("duty", r"duty +50 %$", "50", "%", 50.0),
                ("pulse-count", r"pulse-count +12\s*$", "12", "", 12.0)]:
            with self.subTest(what=what):
                self.assertRegex(run(*r, "measure", what, check=0)[1].rstrip("\n"), table)
                self.assertEqual(run(*r, "measure", what, "--format", "csv", check=0)[1]
                                 .splitlines()[1], f"{what},{csv_value},{unit}")
                doc = json.loads(run(*r, "measure", what, "--format", "json", check=0)[1])
                self.assertEqual(doc["measurements"][what]["value"], json_value)
        self.assertEqual(json.loads(run(*r, "measure", "freq", "--format", "json", check=0)[1])
                         ["measurements"]["freq"]["unit"], "Hz")
        self.assertEqual(run(*r, "meter", check=0)[1], "n/a (overload or no reading)\n")

    def test_measure_table_aligns_values_and_units(self):
        _, out, _ = run("--sim", "measure", "all", check=0)
        lines = out.splitlines()
        self.assertEqual(len(lines), 19)
        # Values end in one column; the unit follows each.
        ends = {len(re.match(r"\S+ +\S+", l).group()) for l in lines}
        self.assertEqual(len(ends), 1, out)
        self.assertRegex(out, r"(?m)^freq +1 kHz$")
        self.assertRegex(out, r"(?m)^duty +50 %$")
        self.assertRegex(out, r"(?m)^pulse-count +\d+ ?$")


class Scpi(unittest.TestCase):
    def test_errors_are_reported_and_not_cleared(self):
        code, _, err = run("--sim", "scpi", "BOGUS")
        self.assertEqual(code, 1)
        self.assertIn('BOGUS: the instrument reports -113,"Undefined header"', err)
        r = ["-r", simulator(self)]
        run(*r, "scpi", "--no-check", "BOGUS", check=0)
        _, out, _ = run(*r, "scpi", "SYST:ERR?", check=0)
        self.assertEqual(out, '-113,"Undefined header"\n')

    def test_block_replies_go_to_a_file_or_a_summary(self):
        with tempfile.TemporaryDirectory() as d:
            target = os.path.join(d, "trace.bin")
            run("--sim", "scpi", "TRAC? INT1", "-o", target, check=0)
            self.assertEqual(os.path.getsize(target), 10034)
        _, out, _ = run("--sim", "scpi", "TRAC? INT1", check=0)
        self.assertRegex(out, r"^block #510034: 10034 bytes: ([0-9A-F]{2} ){16}\.\.\. \(10018 more\)\n$")


class TerminalRun:
    """A run of the tool on a pseudo-terminal of its own, for a unittest.TestCase."""

    def spawn(self, *args, env=None):
        pid, fd = pty.fork()
        if pid == 0:
            os.execve(QV4200, [QV4200, *args], env or ENV)
        self.addCleanup(os.close, fd)
        self.pid = pid
        return fd

    @staticmethod
    def chunk(fd):
        """What the terminal has next; b"" once the run has closed it."""
        try:
            return os.read(fd, 4096)
        except OSError:
            return b""

    def finish(self, fd):
        """Reads the run's output to its end and waits for it: one at a time on a line."""
        seen = b""
        while chunk := self.chunk(fd):
            seen += chunk
        os.waitpid(self.pid, 0)
        return seen

    def read_until(self, fd, pattern, timeout=30):
        seen = b""
        deadline = time.time() + timeout
        while time.time() < deadline:
            r, _, _ = select.select([fd], [], [], 0.5)
            if r:
                chunk = self.chunk(fd)
                if not chunk:
                    break
                seen += chunk
                if re.search(pattern, seen, re.S):
                    return seen
        self.fail(f"no {pattern!r} in {seen!r}")


class Terminal(TerminalRun, unittest.TestCase):
    """The shell and the progress display, through a pseudo-terminal."""

    def test_shell_completes_recalls_and_stays_in_step_after_a_block(self):
        state = tempfile.mkdtemp(prefix="qv4200-state-")
        fd = self.spawn("--sim", "scpi", "-i", env=dict(ENV, XDG_STATE_HOME=state))
        self.read_until(fd, rb"qv4200> ")
        os.write(fd, b"*ID\t")
        self.read_until(fd, rb"N\?")  # completed from the command table: *IDN?
        os.write(fd, b"\r")
        self.read_until(fd, rb"QV4204.*\r\n.*qv4200> ")
        os.write(fd, b"TRAC? INT1\r")
        self.read_until(fd, rb"block #510034: 10034 bytes.*qv4200> ")
        os.write(fd, b"\x1b[A\x1b[A\r")  # two lines back: *IDN?
        self.read_until(fd, rb"QV4204.*\r\n.*qv4200> ")
        os.write(fd, b"help\r")
        self.read_until(fd, rb"Tab completes.*qv4200> ")
        os.write(fd, b"quit\r")
        self.finish(fd)
        with open(os.path.join(state, "qv4200", "history")) as f:
            self.assertIn("*IDN?", f.read())

    def test_progress_on_a_slow_line(self):
        with tempfile.TemporaryDirectory() as d:
            src = os.path.join(d, "BIG.BIN")
            with open(src, "wb") as f:
                f.write(os.urandom(9000))
            r = ["-r", simulator(self, "--pace")]
            # The instrument's wait after a file is stored is shown too.
            seen = self.finish(self.spawn(*r, "files", "put", src))
            self.assertRegex(seen, rb"sending BIG\.BIN .*waiting for the instrument")
            seen = self.finish(self.spawn(*r, "files", "get", "BIG.BIN", "-o",
                                          os.path.join(d, "back")))
            self.assertRegex(seen, rb"fetching BIG\.BIN +[\d.]+ kB +[\d.]+ s\x1b\[K\r?\n")
            self.assertRegex(seen, rb"\rfetching BIG\.BIN \[#+\.*\] +\d+%")
            seen = self.finish(self.spawn(*r, "acquire", "-c", "1", "-c", "2"))
            self.assertRegex(seen, rb"\rreading CH2 \[#+\.*\] +\d+%")
            self.assertRegex(seen, rb"CH2: 2500 points")


class Listing(unittest.TestCase):
    def test_list_shows_the_serial_ports_that_exist(self):
        _, out, _ = run("list", check=0)
        # What the system says is a port: a tty with a device behind it, not a serial-core
        # port of unknown UART type (the phantom ttyS), with its /dev node.
        def is_port(name):
            entry = os.path.join("/sys/class/tty", name)
            if not os.path.exists(os.path.join(entry, "device")):
                return False
            try:
                with open(os.path.join(entry, "type")) as uart:
                    if int(uart.read()) == 0:
                        return False
            except (OSError, ValueError):
                pass
            return os.path.exists(os.path.join("/dev", name))
        ports = sorted(f for f in (os.listdir("/sys/class/tty") if os.path.isdir("/sys/class/tty")
                                   else [])
                       if re.fullmatch(r"tty(S|USB|ACM)\d+", f) and is_port(f))
        listed = re.findall(r"(?m)^(ASRL\S+) +serial$", out)
        expect = []
        for p in ports:
            n = re.fullmatch(r"ttyS(\d+)", p)
            expect.append(f"ASRL{int(n.group(1)) + 1}::INSTR" if n else f"ASRL/dev/{p}::INSTR")
        self.assertEqual(sorted(listed), sorted(expect))

    def test_list_finds_a_lan_instrument_by_discovery(self):
        # The simulator answers the portmapper call of discovery on a port of its own;
        # discovery asks there and no one else (never beyond loopback).
        vxi11 = Server(self, SIM, "--vxi11", "127.0.0.1:0", "--portmapper", "0")
        portmapper = tcp_and_udp_port(vxi11.process)
        core = re.search(r":(\d+)::inst0::INSTR$", vxi11.resource).group(1)
        env = dict(ENV, QVISA_LAN_DISCOVERY=f"127.0.0.1:{portmapper}",
                   QVISA_LAN_DISCOVERY_TMO="500")
        _, out, _ = run("list", check=0, env=env)
        listed = re.findall(r"(?m)^(TCPIP\S+) +LAN$", out)
        self.assertEqual(listed, [f"TCPIP0::127.0.0.1:{core}::inst0::INSTR"])
        # What it lists opens as it is.
        _, out, _ = run("-r", listed[0], "info", check=0, env=env)
        self.assertIn("QV4204", out)


if __name__ == "__main__":
    unittest.main()
