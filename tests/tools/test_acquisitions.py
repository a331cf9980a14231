"""The table of acquisition situations (tests/data/acquisitions.tsv), typed into the
qv4200 tool as a user would, on the simulator's serial line, VXI-11 and socket fronts.

Each row's outputs are read back with Python's json module, and the instrument's state
afterwards is asked by another program over the simulator's socket front, so that
neither the labels nor the settings are judged by the tool's own code.
"""
import concurrent.futures
import json
import math
import os
import socket
import subprocess
import tempfile
import unittest

QV4200 = os.environ.get("QV4200", "qv4200")
SIM = os.environ.get("QV4200_SIM", "qv4200-sim")
TABLE = os.environ.get("QV4200_ACQUISITIONS",
                       os.path.join(os.path.dirname(__file__), "..", "data", "acquisitions.tsv"))

FRONTS = {
    "serial": ["--serial"],
    "vxi11": ["--vxi11", "127.0.0.1:0", "--portmapper", "0"],
    "socket": [],
}

# The tool's options for the table's keys.
OPTIONS = {"channel": "-c", "timebase": "-t", "range": "-s", "offset": "--offset",
           "probe": "--probe", "coupling": "--coupling", "delay": "--delay",
           "trigger_mode": "--trigger-mode", "trigger_level": "--trigger-level",
           "trigger_source": "--trigger-source", "slope": "--slope"}

# How the tool names the rows the table uses, and how the instrument answers them.
TIMEBASE_NAMES = {1e-3: "1ms", 500e-6: "500us", 200e-6: "200us", 5e-3: "5ms", 2e-3: "2ms"}
TIMEBASE_KEYWORDS = {"1ms": 1e-3, "500us": 500e-6, "200us": 200e-6, "5ms": 5e-3, "2ms": 2e-3}
RANGE_NAMES = {4.0: "4V", 0.4: "400mV", 8.0: "8V", 1.6: "1.6V"}


def rows():
    with open(TABLE) as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            fields = line.rstrip("\n").split("\t")
            yield dict(zip(["case", "transports", "before", "request", "outcome", "timebase",
                            "range", "probe", "dt", "t0", "clipped", "peak"], fields))


def request_arguments(request):
    args = []
    for item in request.split():
        key, value = item.split("=", 1)
        args += [OPTIONS[key], value]
    return args


class Instrument:
    """The simulator with the front under test and a socket front for another program."""

    def __init__(self, front):
        self.process = subprocess.Popen([SIM, "--seed", "7", *FRONTS[front], "--socket",
                                         "127.0.0.1:0"], stdout=subprocess.PIPE, text=True)
        resources = [self.process.stdout.readline().strip() for _ in range(2 if FRONTS[front] else 1)]
        self.socket_resource = next(r for r in resources if r.endswith("::SOCKET"))
        self.resource = resources[0]
        port = int(self.socket_resource.split("::")[2])
        self.other = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.pending = b""

    def close(self):
        self.other.close()
        self.process.terminate()
        self.process.wait()
        self.process.stdout.close()

    def ask(self, command):
        """Another program's query, answered over the socket front."""
        self.other.sendall(command.encode() + b"\n")
        while b"\n" not in self.pending:
            self.pending += self.other.recv(65536)
        line, self.pending = self.pending.split(b"\n", 1)
        return line.decode().strip()

    def send(self, command):
        """Another program's command; "*OPC?" after it waits until it was taken."""
        self.other.sendall(command.encode() + b"\n")
        assert self.ask("*OPC?") == "1"


def tool(resource, *args):
    return subprocess.run([QV4200, "-r", resource, "-q", *args], capture_output=True, text=True,
                          timeout=120)


def run_case(row, front):
    """Runs one row on one front; returns what the checks need."""
    instrument = Instrument(front)
    try:
        with tempfile.TemporaryDirectory() as d:
            for step in [s.strip() for s in row["before"].split("|")] if row["before"] != "-" else []:
                kind, rest = step.split(" ", 1)
                if kind == "acquire":
                    done = tool(instrument.resource, "acquire", *request_arguments(rest), "-o",
                                os.path.join(d, "before.json"))
                    if done.returncode != 0:
                        return {"error": f"before: {step}: {done.stderr}"}
                else:
                    instrument.send(rest)
            out = os.path.join(d, "out.json")
            done = tool(instrument.resource, "acquire", *request_arguments(row["request"]), "-o", out)
            result = {"code": done.returncode, "stderr": done.stderr}
            if done.returncode == 0:
                with open(out) as f:
                    result["json"] = json.load(f)
            result["state"] = {
                "timebase": float(instrument.ask("DISP:TRAC:X:PDIV?")),
                "range": instrument.ask("VOLT1:RANG:PTP?"),
                "probe": int(float(instrument.ask("DISP:TRAC:Y:PDIV1?"))),
                "offset": float(instrument.ask("SWE:OFFS:TIME?")),
                "level": float(instrument.ask("TRIG:LEV?")),
            }
            return result
    finally:
        instrument.close()


class AcquisitionTable(unittest.TestCase):
    def test_every_situation_on_every_front(self):
        cases = [(row, front) for row in rows() for front in row["transports"].split(",")]
        self.assertGreaterEqual(len(cases), 30)
        with concurrent.futures.ThreadPoolExecutor(max_workers=6) as pool:
            results = list(pool.map(lambda c: run_case(*c), cases))
        for (row, front), result in zip(cases, results):
            with self.subTest(case=row["case"], front=front):
                self.check(row, result)

    def check(self, row, result):
        self.assertNotIn("error", result, result.get("error"))
        request = dict(item.split("=", 1) for item in row["request"].split())
        state = result["state"]
        # The instrument holds what the request named, whatever the outcome.
        if "timebase" in request:
            self.assertTrue(math.isclose(state["timebase"], TIMEBASE_KEYWORDS[request["timebase"]]))
        if "range" in request:
            self.assertEqual(state["range"].lower(), request["range"].lower())
        if "trigger_level" in request:
            self.assertAlmostEqual(state["level"], float(request["trigger_level"].rstrip("V")))
        if row["outcome"] != "ok":
            self.assertEqual(result["code"], 1, result["stderr"])
            self.assertIn(row["outcome"][len("no-trigger "):], result["stderr"])
            self.assertIn("no trigger within", result["stderr"])
            return
        self.assertEqual(result["code"], 0, result["stderr"])
        document = result["json"]
        self.assertEqual(len(document["traces"]), 1)
        trace = document["traces"][0]
        seconds = float(row["timebase"])
        volts = float(row["range"])
        self.assertEqual(trace["channel"], int(request["channel"]))
        self.assertEqual(document["settings"]["timebase"], TIMEBASE_NAMES[seconds] + "/div")
        self.assertEqual(trace["settings"]["range"], RANGE_NAMES[volts])
        self.assertEqual(trace["settings"]["probe"], "x" + row["probe"])
        self.assertTrue(math.isclose(trace["volts_per_division"], volts / 8), trace["volts_per_division"])
        self.assertTrue(math.isclose(trace["sample_interval_s"], float(row["dt"])), trace["sample_interval_s"])
        self.assertTrue(math.isclose(trace["time_origin_s"], float(row["t0"]), abs_tol=1e-12),
                        trace["time_origin_s"])
        self.assertEqual(trace["time_origin_relative_to"], "trigger")
        self.assertEqual(trace["clipped"], row["clipped"] == "yes")
        values = trace["values"]
        self.assertEqual(len(values), 2500)
        peak = max(abs(v) for v in values)
        self.assertTrue(math.isclose(peak, float(row["peak"]), rel_tol=0.02), peak)
        # What the instrument had and the request did not name is what it still has.
        self.assertTrue(math.isclose(state["timebase"], seconds))
        self.assertEqual(state["probe"], int(row["probe"]))
        self.assertTrue(math.isclose(state["offset"], float(row["t0"]), abs_tol=1e-12))

    def test_defaults_ask_for_the_known_setup(self):
        instrument = Instrument("socket")
        self.addCleanup(instrument.close)
        for command in ["DISP:TRAC:Y:PDIV1 10", "VOLT1:RANG:PTP 16V", "DISP:TRAC:X:PDIV 5E-3",
                        "SWE:OFFS:TIME -0.01", "TRIG:LEV 0.5", "INP1:COUP AC"]:
            instrument.send(command)
        done = tool(instrument.resource, "acquire", "-c", "1", "--defaults", "-s", "8V")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual([instrument.ask(q) for q in ["DISP:TRAC:Y:PDIV1?", "VOLT1:RANG:PTP?",
                                                      "DISP:TRAC:X:PDIV?", "SWE:OFFS:TIME?",
                                                      "TRIG:LEV?", "INP1:COUP?", "TRIG:ATRIG?"]],
                         ["1", "8V", "200E-6", "0", "0", "DC", "1"])

    def test_both_spellings_and_a_device_as_output(self):
        instrument = Instrument("socket")
        self.addCleanup(instrument.close)
        done = tool(instrument.resource, "acquire", "-c", "1", "--slope", "falling", "--trigger-mode",
                    "automatic", "--coupling", "AC", "-o", "/dev/null")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual([instrument.ask(q) for q in ["TRIG:SLOP?", "TRIG:ATRIG?", "INP1:COUP?"]],
                         ["NEG", "1", "AC"])

    def test_a_clipped_trace_is_said_on_the_terminal(self):
        instrument = Instrument("serial")
        self.addCleanup(instrument.close)
        done = subprocess.run([QV4200, "-r", instrument.resource, "acquire", "-c", "1", "-s", "400mV"],
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("warning: CH1 reaches the record's full scale", done.stderr)
        done = subprocess.run([QV4200, "-r", instrument.resource, "acquire", "-c", "1", "-s", "4V"],
                              capture_output=True, text=True, timeout=60)
        self.assertNotIn("full scale", done.stderr)


if __name__ == "__main__":
    unittest.main()


class PcTraceFiles(unittest.TestCase):
    """A trace file on the PC is decoded without any instrument."""

    def test_a_pc_trace_file_needs_no_instrument(self):
        import numpy as np
        instrument = Instrument("socket")
        self.addCleanup(instrument.close)
        instrument.send("DISP:TRAC:X:PDIV 500E-6")
        instrument.send("VOLT1:RANG:PTP 4V")
        directory = tempfile.TemporaryDirectory()
        self.addCleanup(directory.cleanup)
        d = directory.name
        path = os.path.join(d, "T1.TRC")
        done = tool(instrument.resource, "trace", "store", "-c", "1", "--pc", path)
        self.assertEqual(done.returncode, 0, done.stderr)
        env = {k: v for k, v in os.environ.items() if k != "QV4200_RESOURCE"}
        env.update(HOME=d, XDG_CONFIG_HOME=d)
        out = os.path.join(d, "t.json")
        done = subprocess.run([QV4200, "trace", "read", "--pc", path, "-o", out], env=env,
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 0, done.stderr)
        with open(out) as f:
            document = json.load(f)
        self.assertFalse(document["simulated"])
        trace = document["traces"][0]
        self.assertTrue(math.isclose(trace["sample_interval_s"], 2e-6))
        self.assertTrue(math.isclose(trace["volts_per_division"], 0.5))
        self.assertEqual(trace["settings"]["timebase"], "500us/div")
        # The file's own samples, decoded here: big-endian counts from byte 41, 1/32768
        # division each above the zero level 393216.
        with open(path, "rb") as f:
            raw = f.read()
        self.assertTrue(raw.startswith(b"#510034"))
        counts = np.frombuffer(raw, dtype=">i4", count=2500, offset=41).astype(float)
        np.testing.assert_allclose(trace["values"], (counts - 393216) * 0.5 / 32768, rtol=0, atol=1e-12)
        done = subprocess.run([QV4200, "trace", "read", "--pc", os.path.join(d, "missing.TRC")],
                              env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn("no such trace file", done.stderr)


class WithoutOperationStatus(unittest.TestCase):
    """An instrument that lacks "STAT:OPER:COND?": a new acquisition in normal mode is told
    by a record unlike the one before, so that an unchanged one is never returned as new."""

    def test_an_unchanged_record_is_no_new_acquisition(self):
        peer = subprocess.Popen(["/usr/bin/python3", os.path.join(os.path.dirname(__file__),
                                                                  "instrument_without_status.py")],
                                stdout=subprocess.PIPE, text=True)
        self.addCleanup(peer.stdout.close)
        self.addCleanup(peer.wait)
        self.addCleanup(peer.terminate)
        resource = peer.stdout.readline().strip()
        steps = [
            # (request, exit code, what the message or the output says)
            ("-t 1ms -s 4V", 0, 4e-6),
            ("-t 200us --trigger-mode normal --trigger-level 3V", 1,
             "the instrument still shows the acquisition made at 1 ms/div"),
            ("--trigger-level 3V", 1, "channel 1 never crossed 3 V (normal mode, rising edge)"),
            ("--trigger-level 0.5V", 0, 8e-7),
            ("--trigger-mode normal --trigger-level 0.5V", 0, 8e-7),
            ("--trigger-mode auto --trigger-level 3V", 0, 8e-7),
        ]
        with tempfile.TemporaryDirectory() as d:
            for request, code, outcome in steps:
                with self.subTest(request=request):
                    out = os.path.join(d, "out.json")
                    done = tool(resource, "acquire", "-c", "1", *request.split(), "-o", out, "-f")
                    self.assertEqual(done.returncode, code, done.stderr)
                    if code:
                        self.assertIn(outcome, done.stderr)
                    else:
                        with open(out) as f:
                            trace = json.load(f)["traces"][0]
                        self.assertTrue(math.isclose(trace["sample_interval_s"], outcome))
