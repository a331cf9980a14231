"""One vocabulary and one set of rules for the qv4200 tool and the Python package: the
names both take (data/vocabulary.tsv), the checks made before anything is sent, the
instrument's own words in failures, one meaning for each exit code. As a user types
it, against the bundled simulator; outputs read back with csv and json."""
import csv
import datetime
import io
import json
import os
import pty
import socket
import subprocess
import sys
import tempfile
import time
import unittest

from test_qv4200 import ENV, HERE, QV4200, Server, data_rows, run, sent, simulator

ROOT = os.path.abspath(os.path.join(HERE, "..", ".."))
VOCABULARY = os.path.join(ROOT, "data", "vocabulary.tsv")
sys.path.insert(0, os.path.join(ROOT, "python"))


def vocabulary(family):
    """(code, tool name, package name, further spellings) of each row of `family`."""
    rows = []
    with open(VOCABULARY, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            fam, code, tool, package, also = line.rstrip("\n").split("\t")
            if fam == family:
                rows.append((int(code), tool, package, [a for a in also.split(",") if a]))
    return rows


class SharedNames(unittest.TestCase):
    def test_the_package_carries_the_table_as_it_is(self):
        p = subprocess.run([sys.executable, os.path.join(ROOT, "python", "generate_vocabulary.py"),
                            "--check"], capture_output=True, text=True)
        self.assertEqual(p.returncode, 0, p.stderr)

    def test_the_tool_takes_both_names_of_every_measurement_and_prints_its_own(self):
        rows = vocabulary("measurement")
        self.assertEqual([code for code, *_ in rows], list(range(19)))
        for code, tool, package, also in rows:
            for typed in {tool, package, package.upper(), package.replace("_", "-"), *also}:
                with self.subTest(typed=typed):
                    _, out, _ = run("--sim", "measure", typed, "--format", "csv", check=0)
                    self.assertEqual(list(csv.reader(io.StringIO(out)))[2][0], tool)

    def test_the_tool_takes_both_names_of_every_multimeter_function(self):
        units = {"volt": "V", "res": "Ohm", "cont": "Ohm", "capa": "F", "diod": "V",
                 "pt100": "degC"}
        for code, tool, package, also in vocabulary("meter-function"):
            for typed in {tool, package, *also}:
                with self.subTest(typed=typed):
                    _, out, _ = run("--sim", "meter", "-f", typed, check=0)
                    self.assertTrue(out.rstrip("\n").endswith(" " + units[tool]) or
                                    out.startswith("n/a"), out)
        code, _, err = run("--sim", "meter", "-f", "bogus")
        self.assertEqual(code, 2)
        self.assertIn("volt res cont capa diod pt100", err)

    def test_the_package_takes_both_names_and_its_codes_are_the_headers(self):
        from qv4200 import _header, tables
        families = {"measurement": tables.MEASUREMENTS, "slope": tables.SLOPES,
                    "coupling": tables.COUPLINGS, "trigger-mode": tables.TRIGGER_MODES,
                    "trigger-coupling": tables.TRIGGER_COUPLINGS,
                    "meter-function": tables.METER_FUNCTIONS,
                    "meter-coupling": tables.METER_COUPLINGS}
        for family, names in families.items():
            rows = vocabulary(family)
            prefix = tables.VOCABULARY_HEADER_PREFIXES[family]
            self.assertEqual(list(names), [package for _, _, package, _ in rows])
            for code, tool, package, also in rows:
                with self.subTest(family=family, name=package):
                    self.assertEqual(getattr(_header, prefix + package.upper()), code)
                    for typed in [tool, package, tool.upper(), *also]:
                        self.assertEqual(names[typed], code)
                    self.assertEqual((names.name(code), names.tool_name(code)), (package, tool))
        self.assertNotIn("bogus", tables.SLOPES)

    def test_units_and_prefixes_are_the_same_in_both(self):
        from qv4200 import QuantityError
        from qv4200.quantities import parse
        for _, tool, package, also in vocabulary("unit-resistance"):
            for unit in [tool, package, *also]:
                with self.subTest(unit=unit):
                    self.assertEqual(parse("resistance", f"8 k{unit}"), 8000.0)
                    run("--sim", "meter", "-f", "res", "--range", f"8k{unit}", check=0)
        for exponent, tool, package, also in vocabulary("prefix"):
            for prefix in [tool, package, *also]:
                with self.subTest(prefix=prefix):
                    self.assertAlmostEqual(parse("voltage", f"2 {prefix}V"), 2 * 10.0 ** exponent,
                                           delta=1e-15 * 10.0 ** exponent)
                    code, _, err = run("--sim", "--trace", "-", "acquire",
                                       "--trigger-level", f"2{prefix}V")
                    if abs(2 * 10.0 ** exponent) <= 800:
                        self.assertEqual(code, 0, err)
                        self.assertTrue(any(s.startswith("TRIG:LEV ") and
                                            abs(float(s[9:]) - 2 * 10.0 ** exponent) < 1e-15
                                            for s in sent(err)), sent(err))
                    else:
                        self.assertIn("beyond", err)
        with self.assertRaises(QuantityError):
            parse("voltage", "2 KV")  # letter case counts: K is no prefix
        self.assertIn("unknown unit KV", run("--sim", "acquire", "--trigger-level", "2KV")[2])


class Timeouts(unittest.TestCase):
    def test_the_package_takes_a_timeout_as_the_tool_does(self):
        from qv4200 import ParameterError, _arguments, _header
        for text, ms in [("2 s", 2000), ("500ms", 500), ("10s", 10000), ("0.25", 250)]:
            with self.subTest(text=text):
                self.assertEqual(_arguments.timeout(text, _header.VI_ERROR_PARAMETER1, "open"), ms)
                run("--sim", "--timeout", text, "info", check=0)
        for text in ["0 s", "2 V", "2 h", "7200 s"]:
            with self.subTest(text=text):
                with self.assertRaises(ParameterError):
                    _arguments.timeout(text, _header.VI_ERROR_PARAMETER1, "open")
                self.assertEqual(run("--sim", "--timeout", text, "info")[0], 2)


class Rules(unittest.TestCase):
    """The measured faults of the rules, each as the user typed it."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def silent_instrument(self):
        """A serial port where nothing ever answers."""
        master, slave = pty.openpty()
        self.addCleanup(os.close, master)
        self.addCleanup(os.close, slave)
        return f"ASRL{os.ttyname(slave)}::INSTR"

    def test_the_timeout_holds_from_the_first_exchange(self):
        r = ["-r", self.silent_instrument()]
        start = time.monotonic()
        code, _, err = run(*r, "--timeout", "500ms", "info")
        short = time.monotonic() - start
        self.assertEqual(code, 1)
        self.assertIn("no answer to *IDN? within 500 ms", err)
        self.assertLess(short, 3.5)  # not the driver's 4 s
        start = time.monotonic()
        code, _, err = run(*r, "--timeout", "10s", "info")
        self.assertEqual(code, 1)
        self.assertIn("no answer to *IDN? within 10 s", err)
        self.assertGreaterEqual(time.monotonic() - start, 9.5)  # the user's 10 s, not 4 s

    def test_names_the_driver_cannot_read_back_are_refused_before_anything_is_sent(self):
        for args, name in [(["setup", "save", "--pc"], "my_bench_setup.cfg"),
                           (["setup", "recall", "--pc"], "my_bench_setup.cfg"),
                           (["trace", "store", "--pc"], "longtracename.trc"),
                           (["setup", "save"], "LONGSETUPNAME.CFG"),
                           (["setup", "save", "--pc"], "BENCH.TXT")]:
            with self.subTest(args=args, name=name):
                code, out, err = run("--sim", "--trace", "-", *args, self.path(name))
                self.assertEqual(code, 2, err)
                self.assertNotIn(">>", err)
                self.assertRegex(err, r"at most 12|ending in \.(CFG|TRC)")
        self.assertEqual(os.listdir(self.dir.name), [])
        # A name that the rule lets through is saved and recalled.
        run("--sim", "setup", "save", "--pc", self.path("bench.cfg"), check=0)
        run("--sim", "setup", "recall", "--pc", self.path("bench.cfg"), check=0)

    def test_the_instruments_own_error_text_reaches_the_user(self):
        os.mkdir(self.path("mem"))
        with open(self.path("A B.TXT"), "w") as f:
            f.write("x")
        r = ["-r", simulator(self, "--storage", self.path("mem"))]
        code, _, err = run(*r, "files", "put", self.path("A B.TXT"))
        self.assertEqual(code, 1)
        self.assertIn('the instrument reports -257,"File name error"', err)
        self.assertNotIn("Instrument specific error", err)
        # Read from the queue: it is empty afterwards.
        self.assertEqual(run(*r, "scpi", "SYST:ERR?", check=0)[1], '0,"No error"\n')

    def test_a_refused_connection_says_so_and_nothing_else(self):
        # A port held by a socket that never listens: a connection to it is refused,
        # and no other program can take it meanwhile.
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
            for resource in [f"TCPIP::127.0.0.1:{port}::INSTR", f"TCPIP::127.0.0.1::{port}::SOCKET"]:
                with self.subTest(resource=resource):
                    code, _, err = run("-r", resource, "info")
                    self.assertEqual(code, 1)
                    self.assertIn("connection refused", err)
                    self.assertNotIn("Insufficient location information", err)
                    self.assertRegex(err, r"\(0x[0-9A-F]{8}\)\n$")

    def test_a_missing_pc_file_is_an_io_error_in_every_command(self):
        missing = self.path("missing")
        for args in [["files", "put", missing], ["setup", "recall", "--pc", missing + ".cfg"],
                     ["trace", "read", "--pc", missing + ".trc"]]:
            with self.subTest(args=args):
                code, _, err = run("--sim", *args)
                self.assertEqual(code, 1, err)

    def test_bare_numbers_and_negative_sizes(self):
        # -t 20 and -t 50 alike: a bare whole number could be a row; refused.
        for args in [["-t", "20"], ["-t", "50"], ["-t", "200"], ["-s", "40"]]:
            with self.subTest(args=args):
                code, _, err = run("--sim", "acquire", *args)
                self.assertEqual(code, 2)
                self.assertIn(f"{args[0]} {args[1]}: a bare number here could mean a row", err)
        code, _, err = run("--sim", "acquire", "-s", "-4V")
        self.assertEqual(code, 2)
        self.assertIn("-s -4V: not a sensitivity: give a value above 0", err)
        self.assertNotIn("nearest", err)
        code, _, err = run("--sim", "meter", "-n", "0")
        self.assertEqual(code, 2)
        self.assertEqual(err, "qv4200: -n 0: give 1 or more readings\n")

    def test_the_trace_file_follows_the_overwrite_policy(self):
        log = self.path("wire.log")
        with open(log, "w") as f:
            f.write("mine\n")
        code, _, err = run("--sim", "--trace", log, "info")
        self.assertEqual(code, 2)
        self.assertIn("exists", err)
        with open(log) as f:
            self.assertEqual(f.read(), "mine\n")
        fresh = self.path("fresh.log")
        run("--sim", "--trace", fresh, "info", check=0)
        with open(fresh) as f:
            self.assertIn("*IDN?", f.read())


class MeterLog(unittest.TestCase):
    def test_readings_with_their_times_as_csv_and_json(self):
        with tempfile.TemporaryDirectory() as d:
            for name in ["log.csv", "log.json"]:
                target = os.path.join(d, name)
                before = datetime.datetime.now(datetime.timezone.utc)
                _, _, err = run("--sim", "meter", "-f", "res", "-n", "3", "--interval", "200ms",
                                "-o", target, check=0)
                self.assertIn(f"3 readings written to {target}", err)
                with open(target) as f:
                    text = f.read()
                if name.endswith(".csv"):
                    self.assertIn("# simulated: yes", text)
                    rows = data_rows(text)
                    self.assertEqual(rows[0], ["time_utc", "elapsed_s", "value", "unit"])
                    readings = [dict(zip(rows[0], r)) for r in rows[1:]]
                else:
                    doc = json.loads(text)
                    self.assertEqual((doc["function"], doc["unit"], doc["simulated"]),
                                     ("res", "Ohm", True))
                    readings = [dict(r, unit=doc["unit"]) for r in doc["readings"]]
                self.assertEqual(len(readings), 3)
                times = [datetime.datetime.fromisoformat(r["time_utc"].replace("Z", "+00:00"))
                         for r in readings]
                elapsed = [float(r["elapsed_s"]) for r in readings]
                self.assertLessEqual(before - datetime.timedelta(seconds=1), times[0])
                # Each reading on its place of the grid the interval sets, never earlier.
                for i, e in enumerate(elapsed):
                    self.assertGreaterEqual(e, 0.2 * i - 1e-6)
                self.assertEqual(elapsed, sorted(elapsed))
                self.assertTrue(all(t1 > t0 for t0, t1 in zip(times, times[1:])))
                for r in readings:
                    self.assertAlmostEqual(float(r["value"]), 4700, delta=1)
                    self.assertEqual(r["unit"], "Ohm")
        _, out, _ = run("--sim", "-q", "meter", "-n", "2", "--interval", "0", "-o", "-", check=0)
        self.assertEqual(len(data_rows(out)), 3)


if __name__ == "__main__":
    unittest.main()
