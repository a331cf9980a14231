"""qv4200-tango, the QV4200 as a TANGO device, with PyTango as the client, against the
bundled simulator on its serial and VXI-11 fronts. Every test starts its own
simulators and servers (no database: a file database in a temporary directory; the
lab's way: MariaDB and DataBaseds of its own) and ends them. Values written are read
back through the device and, on the VXI-11 front, through a second link with the qv4200
tool; waveforms are checked against the simulator's signal (channel 1: a 1 kHz sine of
1 V)."""
import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import textwrap
import threading
import time
import unittest
import zlib

import numpy
import tango

SERVER = os.environ["QV4200_TANGO"]
SIM = os.environ["QV4200_SIM"]
TOOL = os.environ.get("QV4200")
PERIOD = 0.2  # seconds, the acquisition period the tests' devices get
# A TANGO_HOST nobody serves: /etc/tangorc names one of its own.
NO_HOST = "127.0.0.1:1"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(condition, timeout, what):
    """Polls `condition` until it gives something true; fails after `timeout` s."""
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        try:
            last = condition()
            if last:
                return last
        except tango.DevFailed as e:
            last = e.args[0].desc
        time.sleep(0.05)
    raise AssertionError(f"{what}: not within {timeout} s (last: {last!r})")


def cleanup(test, function, *args):
    """Runs `function` when the test ends, or the class when `test` is one."""
    if isinstance(test, type):
        test.addClassCleanup(function, *args)
    else:
        test.addCleanup(function, *args)


class Process:
    """A child process ended (SIGTERM, then SIGKILL) when the test ends."""

    def __init__(self, test, command, env=None, stdout=subprocess.PIPE, clean_exit=False):
        self.process = subprocess.Popen(command, stdout=stdout, stderr=subprocess.STDOUT,
                                        text=True, env=env)
        self.clean_exit = clean_exit
        self.output = []
        cleanup(test, self.stop)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
                raise AssertionError(f"{self.process.args[0]} did not end on SIGTERM")
        if self.process.stdout:
            self.process.stdout.close()
        # A TANGO server ends with 0 on SIGTERM; anything else (a sanitizer's report, a
        # crash) is a failure of the test.
        if self.clean_exit and self.process.returncode != 0:
            raise AssertionError(f"{self.process.args[0]} ended with {self.process.returncode}:\n"
                                 + "".join(self.output[-40:]))


class Simulator(Process):
    def __init__(self, test, *args):
        super().__init__(test, [SIM, *args])
        self.resource = self.process.stdout.readline().strip()


def serial_simulator(test, link):
    sim = Simulator(test, "--serial", "--link", link)
    test.assertTrue(sim.resource, "the simulator printed no resource")
    return sim


def vxi11_simulator(test):
    # Its portmapper answers on a port of its own: nothing registers with the host's. A
    # free port can be taken by another test between the look and the bind: another one.
    for _ in range(5):
        sim = Simulator(test, "--vxi11", "127.0.0.1:0", "--portmapper", str(free_port()))
        if sim.resource:
            return sim
    raise AssertionError("the VXI-11 simulator did not start")


class Server(Process):
    """qv4200-tango serving `devices` ({name: {property: value}}) from a file database,
    or started with `arguments` of its own (its instance first), on a free port."""

    def __init__(self, test, directory, devices, instance="test", arguments=None, env=None):
        path = None
        if arguments is None:
            lines = [f'qv4200-tango/{instance}/DEVICE/QV4200: ' +
                     ", ".join(f'"{name}"' for name in devices)]
            for name, properties in devices.items():
                for key, value in properties.items():
                    lines.append(f'{name}->{key}: "{value}"')
            # The server rewrites its file database: it gets a copy, each time.
            path = os.path.join(directory, f"{instance}.res")
            with open(path + ".orig", "w") as f:
                f.write("\n".join(lines) + "\n")
            arguments = [instance, f"-file={path}"]
        env = env or dict(os.environ, TANGO_HOST=NO_HOST)
        for _ in range(5):  # a free port can be taken before the server binds it
            if path:
                shutil.copy(path + ".orig", path)
            self.port = free_port()
            super().__init__(test, [SERVER, *arguments,
                                    "-ORBendPoint", f"giop:tcp:127.0.0.1:{self.port}"], env=env,
                             clean_exit=True)
            for line in self.process.stdout:
                self.output.append(line)
                if "Ready to accept request" in line:
                    break
            else:
                self.process.wait()
                self.clean_exit = False
                continue
            break
        else:
            test.fail("the server ended before it was ready:\n" + "".join(self.output))
        # What it says later is kept, so that its pipe never fills.
        threading.Thread(target=lambda: self.output.extend(self.process.stdout),
                         daemon=True).start()

    def proxy(self, name):
        d = tango.DeviceProxy(f"tango://127.0.0.1:{self.port}/{name}#dbase=no")
        d.set_timeout_millis(10000)
        return d


def device_properties(resource):
    return {"Resource": resource, "AcquisitionPeriod": PERIOD, "IOTimeout": 2}


def sine(times, frequency=1e3, amplitude=1.0):
    return amplitude * numpy.sin(2 * numpy.pi * frequency * numpy.asarray(times))


class Events:
    """Collects a subscription's events as (value, time, counter) while the test runs."""

    def __init__(self, test, proxy, attribute, kind=tango.EventType.CHANGE_EVENT):
        self.items = []
        self.lock = threading.Lock()
        self.proxy = proxy
        self.id = proxy.subscribe_event(attribute, kind, self.push)
        test.addCleanup(self.unsubscribe)

    def push(self, event):
        if event.err:
            return
        with self.lock:
            if hasattr(event, "ctr"):
                self.items.append((None, None, event.ctr))
            else:
                v = event.attr_value
                self.items.append((v.value, v.time.totime(), None))

    def unsubscribe(self):
        if self.id is not None:
            try:
                self.proxy.unsubscribe_event(self.id)
            except tango.DevFailed:
                pass
            self.id = None

    def snapshot(self):
        with self.lock:
            return list(self.items)

    def wait(self, count, timeout=15):
        return wait_for(lambda: len(self.snapshot()) >= count and self.snapshot(), timeout,
                        f"{count} events")


def tool_query(resource, command):
    """A query on a second link, through the qv4200 tool: what the instrument has."""
    out = subprocess.run([TOOL, "-r", resource, "scpi", command], capture_output=True,
                         text=True, check=True, timeout=30,
                         env=dict(os.environ, HOME=tempfile.gettempdir()))
    return out.stdout.strip()


# Every writable attribute: a value to write (away from the simulator's power-on
# setting), what reading it back gives, and the query and reply that show it on the
# instrument.
WRITES = [
    ("Range1", 4.0, 4.0, "VOLT1:RANG:PTP?", "4V"),
    ("Offset1", 0.5, 0.5, "VOLT1:RANG:OFFS?", "0.5"),
    ("Coupling1", "ac", "AC", "INP1:COUP?", "AC"),
    ("Probe1", 10, 10, "DISP:TRAC:Y:PDIV1?", "10"),
    ("BandwidthAuto1", False, False, "SENS:BAND1:AUTO?", "0"),
    ("Enabled3", True, True, "DISP:TRAC:STAT3?", "1"),
    ("Timebase", 2e-4, 2e-4, "DISP:TRAC:X:PDIV?", "2E-4"),
    ("HorizontalOffset", -1e-3, -1e-3, "SWE:OFFS:TIME?", "-1E-3"),
    ("TriggerSource", 2, 2, "TRIG:SOUR?", "INT2"),
    ("TriggerLevel", 0.25, 0.25, "TRIG:LEV?", "0.25"),
    ("TriggerSlope", "falling", "falling", "TRIG:SLOP?", "NEG"),
    ("TriggerHoldoff", 1e-6, 1e-6, "TRIG:HOLD?", "1E-6"),
    ("TriggerMode", "normal", "normal", "TRIG:ATRIG?", "0"),
]

# Values the instrument cannot take: the device refuses them with the tool's messages.
REFUSED = [
    ("Range1", 3.0, "Range1 3V: not a sensitivity; valid: 20mV 40mV 80mV 160mV 400mV 800mV "
                    "1.6V 4V 8V 16V 40V 80V 160V 400V 800V 1.6kV 4kV 8kV; nearest: 4V"),
    ("Range1", 800.0, "Range1 800V: not available with probe x1; valid: 20mV 40mV 80mV 160mV "
                      "400mV 800mV 1.6V 4V 8V 16V 40V 80V"),
    ("Offset1", 100.0, "Offset1 100V: beyond +-"),
    ("Probe1", 3, "Probe1 3: no probe factor of the instrument"),
    ("Coupling1", "XY", "Coupling1 XY: not a coupling; valid: AC DC GND"),
    ("Timebase", 3e-4, "Timebase 300us: not a timebase; valid: "),
    ("HorizontalOffset", 1.0, "HorizontalOffset 1s: beyond "),
    ("TriggerLevel", 900.0, "TriggerLevel 900V: beyond +-800 V"),
    ("TriggerHoldoff", 1e-9, "TriggerHoldoff 1ns: outside 40 ns to 30 s"),
    ("TriggerSlope", "up", "TriggerSlope up: not a slope; valid: rising falling"),
    ("TriggerMode", "fast", "TriggerMode fast: not a trigger mode; valid: normal auto single"),
]


def same(a, b):
    if isinstance(b, float):
        return abs(a - b) <= 1e-9 * max(1.0, abs(b))
    return a == b


class TwoDevicesOneServer(unittest.TestCase):
    """One server, two instruments: the serial one and the VXI-11 one."""

    @classmethod
    def setUpClass(cls):
        cls.directory = tempfile.mkdtemp(prefix="qv4200-tango-")
        cls.addClassCleanup(shutil.rmtree, cls.directory, True)
        cls.serial = serial_simulator(cls, os.path.join(cls.directory, "serial"))
        cls.vxi11 = vxi11_simulator(cls)
        cls.server = Server(cls, cls.directory, {
            "test/qv4200/serial": device_properties(cls.serial.resource),
            "test/qv4200/lan": device_properties(cls.vxi11.resource)})
        cls.devices = {"serial": cls.server.proxy("test/qv4200/serial"),
                       "lan": cls.server.proxy("test/qv4200/lan")}
        # The devices open their links by themselves once the server runs (INIT until).
        for d in cls.devices.values():
            wait_for(lambda: d.state() == tango.DevState.RUNNING, 15, "RUNNING")


    def setUp(self):
        for d in self.devices.values():
            d.command_inout("Reset")
            wait_for(lambda: d.state() == tango.DevState.RUNNING, 15, "RUNNING after Reset")

    def test_both_devices_serve_their_own_instrument(self):
        for name, d in self.devices.items():
            with self.subTest(name):
                self.assertIn("QV42", d.command_inout("WriteRead", "*IDN?"))
                self.assertIn(self.serial.resource if name == "serial" else self.vxi11.resource,
                              d.status())
        self.devices["serial"].write_attribute("Range1", 4.0)
        self.assertEqual(self.devices["serial"].read_attribute("Range1").value, 4.0)
        self.assertEqual(self.devices["lan"].read_attribute("Range1").value, 8.0)

    def test_every_attribute_written_is_read_back_from_the_instrument(self):
        for name, d in self.devices.items():
            for attribute, value, expected, query, reply in WRITES:
                with self.subTest(device=name, attribute=attribute):
                    d.write_attribute(attribute, value)
                    got = d.read_attribute(attribute).value
                    self.assertTrue(same(got, expected), f"{attribute} read back {got!r}")
                    if name == "lan" and TOOL:
                        answer = tool_query(self.vxi11.resource, query)
                        self.assertTrue(answer == reply or same(float(answer), float(reply)),
                                        f"{query} answered {answer!r}")

    def test_a_setting_of_a_hidden_channel_leaves_it_hidden(self):
        d = self.devices["serial"]
        d.write_attribute("Enabled2", False)
        d.write_attribute("Range2", 4.0)
        self.assertEqual(d.read_attribute("Range2").value, 4.0)
        self.assertFalse(d.read_attribute("Enabled2").value)

    def test_refused_values_carry_the_tools_message_and_change_nothing(self):
        d = self.devices["lan"]
        d.command_inout("ClearErrors")
        before = {a: d.read_attribute(a).value for a, *_ in WRITES}
        for attribute, value, message in REFUSED:
            with self.subTest(attribute=attribute, value=value):
                with self.assertRaises(tango.DevFailed) as caught:
                    d.write_attribute(attribute, value)
                error = caught.exception.args[0]
                self.assertEqual(error.reason, "QV4200_Refused")
                self.assertTrue(error.desc.startswith(message), error.desc)
        after = {a: d.read_attribute(a).value for a, *_ in WRITES}
        self.assertEqual(before, after)
        self.assertEqual(list(d.command_inout("ClearErrors") or []), [])

    def test_settings_changed_by_another_program_show_at_the_next_read(self):
        if not TOOL:
            self.skipTest("the qv4200 tool is not built")
        d = self.devices["lan"]
        tool_query(self.vxi11.resource, "VOLT1:RANG:PTP 4V;*OPC?")
        reading = d.read_attribute("Range1")
        # The set point a GUI offers is the instrument's setting too.
        self.assertEqual((reading.value, reading.w_value), (4.0, 4.0))
        reading = d.read_attribute("TriggerSlope")
        self.assertEqual((reading.value, reading.w_value), ("rising", "rising"))

    def test_attributes_carry_their_configuration(self):
        d = self.devices["serial"]
        for attribute, unit in [("Waveform1", "V"), ("TimeAxis", "s"), ("Timebase", "s"),
                                ("TriggerLevel", "V"), ("Frequency1", "Hz")]:
            with self.subTest(attribute):
                c = d.get_attribute_config(attribute)
                self.assertEqual((c.unit, c.display_unit, c.standard_unit), (unit, unit, "1"))
                self.assertTrue(c.description and "No description" not in c.description)
        c = d.get_attribute_config("TriggerSource")
        self.assertEqual((c.min_value, c.max_value), ("1", "4"))
        self.assertEqual(d.get_attribute_config("Waveform1").data_format, tango.AttrDataFormat.SPECTRUM)
        self.assertEqual(d.get_command_config("WriteRead").disp_level, tango.DispLevel.EXPERT)

    def test_measurements_and_the_meter(self):
        d = self.devices["serial"]
        self.assertAlmostEqual(d.read_attribute("Frequency1").value, 1000.0, delta=10)
        self.assertAlmostEqual(d.read_attribute("Period1").value, 1e-3, delta=1e-5)
        self.assertAlmostEqual(d.read_attribute("PeakToPeak1").value, 2.0, delta=0.05)
        reading = d.read_attribute("MeterReading4")
        self.assertEqual(reading.quality, tango.AttrQuality.ATTR_VALID)

    def test_commands(self):
        d = self.devices["serial"]
        d.command_inout("Stop")
        wait_for(lambda: d.state() == tango.DevState.ON, 10, "ON after Stop")
        self.assertFalse(d.read_attribute("Running").value)
        stopped = d.read_attribute("AcquisitionTime").value
        time.sleep(3 * PERIOD)  # a stopped instrument makes no acquisition to push
        self.assertEqual(d.read_attribute("AcquisitionTime").value, stopped)
        d.command_inout("Single")
        wait_for(lambda: d.read_attribute("AcquisitionTime").value > stopped, 10, "a single acquisition")
        self.assertEqual(d.state(), tango.DevState.ON)
        d.command_inout("Run")
        wait_for(lambda: d.state() == tango.DevState.RUNNING, 10, "RUNNING after Run")
        d.command_inout("Init")  # TANGO's own: the device starts again, on its own
        wait_for(lambda: d.state() == tango.DevState.RUNNING, 15, "RUNNING after Init")

        d.write_attribute("Range1", 4.0)
        d.command_inout("SaveSetup", "TANGO.CFG")
        d.write_attribute("Range1", 16.0)
        d.command_inout("RecallSetup", "TANGO.CFG")
        self.assertEqual(d.read_attribute("Range1").value, 4.0)
        d.command_inout("Reset")
        self.assertEqual(d.read_attribute("Range1").value, 8.0)
        with self.assertRaises(tango.DevFailed) as caught:
            d.command_inout("RecallSetup", "NOTHERE.CFG")
        self.assertIn("RecallSetup", caught.exception.args[0].desc + caught.exception.args[-1].desc)

        d.command_inout("WriteRead", "NOT:A:COMMAND")
        errors = list(d.command_inout("ClearErrors"))
        self.assertEqual(len(errors), 1)
        self.assertTrue(errors[0].startswith("-1"), errors)
        self.assertEqual(list(d.command_inout("ClearErrors") or []), [])

        d.write_attribute("Timebase", 5e-3)
        d.command_inout("Autoset")  # the instrument chooses a timebase for 1 kHz
        self.assertNotEqual(d.read_attribute("Timebase").value, 5e-3)

        png = bytes(d.command_inout("Screenshot"))
        self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
        width, height = struct.unpack(">II", png[16:24])
        self.assertGreater(width * height, 0)
        # The image data inflates to a row of filter byte and RGB pixels per line.
        chunks, i = [], 8
        while i < len(png):
            size, kind = struct.unpack(">I4s", png[i:i + 8])
            if kind == b"IDAT":
                chunks.append(png[i + 8:i + 8 + size])
            i += 12 + size
        self.assertEqual(len(zlib.decompress(b"".join(chunks))), height * (1 + 3 * width))


class WaveformEvents(unittest.TestCase):
    def setUp(self):
        directory = tempfile.mkdtemp(prefix="qv4200-tango-")
        self.addCleanup(shutil.rmtree, directory, True)
        self.sim = serial_simulator(self, os.path.join(directory, "serial"))
        self.server = Server(self, directory, {"test/qv4200/1": device_properties(self.sim.resource)})
        self.d = self.server.proxy("test/qv4200/1")
        wait_for(lambda: self.d.state() == tango.DevState.RUNNING, 15, "RUNNING")

    def check_trace(self, values, axis):
        self.assertEqual(len(values), len(axis))
        # Channel 1 triggers on its rising edge at 0 V: the sine starts at the trigger.
        numpy.testing.assert_allclose(values, sine(axis), atol=2e-3)

    def test_one_event_per_acquisition_with_its_time_axis_and_volts(self):
        waveforms = Events(self, self.d, "Waveform1")
        ready = Events(self, self.d, "Waveform1", tango.EventType.DATA_READY_EVENT)
        archive = Events(self, self.d, "Waveform1", tango.EventType.ARCHIVE_EVENT)
        stamps = Events(self, self.d, "AcquisitionTime")
        waveforms.wait(6)
        # The first event is the value at subscription; every later one a new acquisition.
        events = waveforms.snapshot()[1:]
        times = [t for _, t, _ in events]
        self.assertEqual(times, sorted(set(times)), "two events of one acquisition")
        axis = self.d.read_attribute("TimeAxis").value
        interval = self.d.read_attribute("SampleInterval").value
        self.assertAlmostEqual(interval, 1e-3 / 250)  # the power-on timebase, 1 ms/div
        numpy.testing.assert_allclose(axis, numpy.arange(len(axis)) * interval, atol=1e-12)
        for values, _, _ in events:
            self.check_trace(values, axis)
        # The acquisition's time is the event's time and the attribute's.
        acquired = [v for v, _, _ in stamps.snapshot()]
        for t in times[:-1]:  # the last one's stamp may still be on its way
            self.assertTrue(any(abs(t - a) < 2e-6 for a in acquired), f"{t} in {acquired}")
        last = self.d.read_attribute("AcquisitionTime").value
        self.assertGreaterEqual(last, times[-1])
        self.assertLess(abs(time.time() - last), 10)
        counters = [c for _, _, c in ready.snapshot()]
        self.assertGreaterEqual(len(counters), 3)
        self.assertEqual(counters, list(range(counters[0], counters[0] + len(counters))),
                         "an acquisition without its data-ready event")
        self.assertGreaterEqual(len(archive.snapshot()), 2)

        # A new timebase: the events that follow carry its axis.
        self.d.write_attribute("Timebase", 2e-4)
        self.d.write_attribute("HorizontalOffset", 2e-4)
        wait_for(lambda: abs(self.d.read_attribute("SampleInterval").value - 2e-4 / 250) < 1e-15,
                 10, "the new sample interval")
        axis = self.d.read_attribute("TimeAxis").value
        self.assertAlmostEqual(axis[0], 2e-4)
        count = len(waveforms.snapshot())
        values, _, _ = waveforms.wait(count + 2)[-1]
        self.check_trace(values, axis)

    def test_a_second_client_receives_the_same_acquisitions(self):
        script = textwrap.dedent(f"""
            import json, sys, time, tango
            d = tango.DeviceProxy("tango://127.0.0.1:{self.server.port}/test/qv4200/1#dbase=no")
            times = []
            d.subscribe_event("AcquisitionTime", tango.EventType.CHANGE_EVENT,
                              lambda e: e.err or times.append(e.attr_value.value))
            print("subscribed", flush=True)
            deadline = time.monotonic() + 20
            while len(times) < 12 and time.monotonic() < deadline:
                time.sleep(0.05)
            print(json.dumps(times), flush=True)
        """)
        other = Process(self, [sys.executable, "-c", script],
                        env=dict(os.environ, TANGO_HOST=NO_HOST))
        self.assertEqual(other.process.stdout.readline().strip(), "subscribed")
        mine = Events(self, self.d, "AcquisitionTime")
        theirs = json.loads(other.process.stdout.readline())
        # The first event of a subscription is the value at that moment: the acquisition
        # pushed next may be the same one.
        self.assertGreaterEqual(len(theirs), 12)
        wait_for(lambda: len(mine.snapshot()) > 1 and mine.snapshot()[-1][0] >= theirs[-1], 10,
                 "the other client's last acquisition here too")
        ours = [v for v, _, _ in mine.snapshot()[1:]]
        theirs = theirs[1:]
        # Both saw every acquisition while both were subscribed.
        window = [t for t in theirs if ours[0] <= t]
        self.assertGreaterEqual(len(window), 3)
        self.assertEqual(window, [t for t in ours if window[0] <= t <= window[-1]])

    def test_no_trigger_and_clipping_raise_the_alarm(self):
        self.d.write_attribute("TriggerMode", "normal")
        self.d.write_attribute("TriggerLevel", 3.0)  # beyond the 1 V sine
        status = wait_for(lambda: self.d.state() == tango.DevState.ALARM and self.d.status(),
                          20, "ALARM without a trigger")
        self.assertTrue(status.startswith("no trigger within 2 s: channel 1 never crossed 3 V "
                                          "(normal mode, rising edge)"), status)
        self.d.write_attribute("TriggerMode", "auto")
        wait_for(lambda: self.d.state() == tango.DevState.RUNNING, 20, "RUNNING with a trigger")
        self.d.write_attribute("Range1", 0.16)  # the 1 V sine beyond the full scale
        status = wait_for(lambda: self.d.state() == tango.DevState.ALARM and self.d.status(),
                          20, "ALARM when clipped")
        self.assertIn("CH1 clipped", status)
        self.assertTrue(self.d.read_attribute("Clipped1").value)
        self.assertEqual(self.d.read_attribute("Waveform1").quality, tango.AttrQuality.ATTR_ALARM)


class LinkLost(unittest.TestCase):
    def test_fault_with_the_cause_then_on_again_by_itself(self):
        directory = tempfile.mkdtemp(prefix="qv4200-tango-")
        self.addCleanup(shutil.rmtree, directory, True)
        link = os.path.join(directory, "serial")
        sim = serial_simulator(self, link)
        server = Server(self, directory, {"test/qv4200/1": device_properties(sim.resource)})
        d = server.proxy("test/qv4200/1")
        wait_for(lambda: d.state() == tango.DevState.RUNNING, 15, "RUNNING")
        sim.stop()
        status = wait_for(lambda: d.state() == tango.DevState.FAULT and d.status(), 20, "FAULT")
        self.assertTrue(status.startswith("link lost: "), status)
        self.assertGreater(len(status), len("link lost: ") + 10)
        with self.assertRaises(tango.DevFailed) as caught:
            d.read_attribute("Range1")
        self.assertIn("no link to the instrument", caught.exception.args[0].desc)
        # The reopening is retried with a growing pause, and says so.
        wait_for(lambda: "attempt 2" in d.status(), 20, "a second attempt")
        serial_simulator(self, link)  # the instrument is back, on the same port
        wait_for(lambda: d.state() == tango.DevState.RUNNING, 30, "RUNNING again")
        waveform = Events(self, d, "Waveform1")
        waveform.wait(3)
        self.assertEqual(d.read_attribute("Range1").value, 8.0)


class StaleAtStart(unittest.TestCase):
    def test_a_trace_from_other_settings_is_no_data(self):
        if not TOOL:
            self.skipTest("the qv4200 tool is not built")
        # The instrument stopped after an acquisition at 8 V, then set to 4 V: what it
        # shows was not acquired with what it has.
        sim = vxi11_simulator(self)
        tool_query(sim.resource, "TRIG:RUN:STAT 0;*OPC?")
        tool_query(sim.resource, "TRAC? INT1")
        tool_query(sim.resource, "VOLT1:RANG:PTP 4V;*OPC?")
        directory = tempfile.mkdtemp(prefix="qv4200-tango-")
        self.addCleanup(shutil.rmtree, directory, True)
        server = Server(self, directory, {"test/qv4200/1": device_properties(sim.resource)})
        d = server.proxy("test/qv4200/1")
        wait_for(lambda: d.state() == tango.DevState.ON, 15, "ON, stopped")
        self.assertTrue(d.read_attribute("Stale").value)
        self.assertEqual(d.read_attribute("Waveform1").quality, tango.AttrQuality.ATTR_INVALID)
        # Back at 8 V, what it shows is its acquisition at the settings it has: each read
        # looks again.
        tool_query(sim.resource, "VOLT1:RANG:PTP 8V;*OPC?")
        self.assertFalse(d.read_attribute("Stale").value)
        self.assertEqual(d.read_attribute("Waveform1").quality, tango.AttrQuality.ATTR_VALID)
        tool_query(sim.resource, "VOLT1:RANG:PTP 4V;*OPC?")
        self.assertTrue(d.read_attribute("Stale").value)
        d.command_inout("Single")  # a new acquisition, with the settings it has
        wait_for(lambda: not d.read_attribute("Stale").value, 15, "a fresh acquisition")
        w = d.read_attribute("Waveform1")
        self.assertEqual(w.quality, tango.AttrQuality.ATTR_VALID)
        self.assertAlmostEqual(max(w.value), 1.0, delta=0.01)


class WithoutFileDatabase(unittest.TestCase):
    def test_nodb_and_a_device_list_serve_the_default_resource(self):
        # The default resource is the simulator on /tmp/qv4200-sim: this test gives none,
        # and finds the device on it (when one runs there) or in FAULT naming that port.
        server = Server(self, None, None,
                        arguments=["nodb", "-nodb", "-dlist", "test/qv4200/nodb"])
        d = server.proxy("test/qv4200/nodb")
        status = wait_for(lambda: d.state() in (tango.DevState.FAULT, tango.DevState.ON,
                                                tango.DevState.RUNNING) and d.status(),
                          20, "a state")
        self.assertIn("ASRL/tmp/qv4200-sim::INSTR", status)
        server.stop()


class LabDatabase(unittest.TestCase):
    """MariaDB and TANGO's DataBaseds started here, the device registered with
    tango_admin, the server found through the database."""

    def setUp(self):
        self.mariadbd = shutil.which("mariadbd") or shutil.which("mysqld") or (
            "/usr/sbin/mariadbd" if os.path.exists("/usr/sbin/mariadbd") else None)
        self.databaseds = "/usr/lib/tango/DataBaseds"
        self.schema = "/usr/share/dbconfig-common/data/tango-db/install/mysql"
        missing = [p for p in (self.mariadbd, self.databaseds, self.schema,
                               shutil.which("tango_admin"), shutil.which("mariadb-install-db"))
                   if not p or not os.path.exists(p)]
        if missing or not (self.mariadbd and os.path.exists(self.mariadbd)):
            self.skipTest("MariaDB or tango-db is not installed (scripts/deps installs them)")
        if os.geteuid() != 0:
            self.skipTest("MariaDB is started here as root (as in CI); not root")

    def run_checked(self, *command, env=None, input=None):
        out = subprocess.run(list(command), capture_output=True, text=True, env=env,
                             input=input, timeout=60)
        self.assertEqual(out.returncode, 0, out.stdout + out.stderr)
        return out.stdout

    def test_registered_in_a_tango_database_and_found_through_it(self):
        top = tempfile.mkdtemp(prefix="qv4200-tangodb-")
        self.addCleanup(shutil.rmtree, top, True)
        data = os.path.join(top, "data")
        socket_path = os.path.join(top, "sock")
        self.run_checked("mariadb-install-db", "--no-defaults", "--user=root",
                         f"--datadir={data}", "--auth-root-authentication-method=normal",
                         "--skip-test-db")
        sql_port = free_port()
        Process(self, [self.mariadbd, "--no-defaults", "--user=root", f"--datadir={data}",
                       f"--socket={socket_path}", f"--port={sql_port}",
                       "--bind-address=127.0.0.1", "--skip-name-resolve",
                       "--innodb-buffer-pool-size=16M", "--performance-schema=OFF",
                       f"--pid-file={top}/mariadb.pid"], stdout=subprocess.DEVNULL)
        client = ["mariadb", "--no-defaults", f"--socket={socket_path}", "-uroot"]
        wait_for(lambda: subprocess.run(client + ["-e", "SELECT 1"], capture_output=True)
                 .returncode == 0, 30, "MariaDB")
        self.run_checked(*client, "-e", "CREATE DATABASE tango")
        self.run_checked(*client, "tango", input=f"source {self.schema}\n")
        self.run_checked(*client, "-e",
                         "CREATE USER 'tango'@'127.0.0.1' IDENTIFIED BY 'tango';"
                         "GRANT ALL PRIVILEGES ON tango.* TO 'tango'@'127.0.0.1';")
        tango_port = free_port()
        host = f"127.0.0.1:{tango_port}"
        env = dict(os.environ, TANGO_HOST=host, MYSQL_HOST=f"127.0.0.1:{sql_port}",
                   MYSQL_USER="tango", MYSQL_PASSWORD="tango", MYSQL_DATABASE="tango")
        Process(self, [self.databaseds, "2", "-poolSize", "2",
                       "-ORBendPoint", f"giop:tcp:{host}"], env=env)
        wait_for(lambda: subprocess.run(["tango_admin", "--ping-database"], env=env,
                                        capture_output=True).returncode == 0, 30,
                 "the TANGO database")

        directory = os.path.join(top, "sim")
        os.mkdir(directory)
        sim = serial_simulator(self, os.path.join(directory, "serial"))
        self.run_checked("tango_admin", "--add-server", "qv4200-tango/lab", "QV4200",
                         "lab/scope/1", env=env)
        for key, value in device_properties(sim.resource).items():
            self.run_checked("tango_admin", "--add-property", "lab/scope/1", key, str(value),
                             env=env)
        Server(self, None, None, arguments=["lab"], env=env)
        # A client that knows only the database and the device's name.
        client_env = dict(os.environ, TANGO_HOST=host)
        script = textwrap.dedent("""
            import time, tango
            deadline = time.monotonic() + 30
            while True:
                try:
                    d = tango.DeviceProxy("lab/scope/1")
                    if d.state() == tango.DevState.RUNNING:
                        break
                except tango.DevFailed:
                    pass
                if time.monotonic() > deadline:
                    raise SystemExit("not RUNNING through the database")
                time.sleep(0.1)
            w = d.read_attribute("Waveform1")
            print(len(w.value), max(w.value), d.read_attribute("SampleInterval").value)
            print(tango.Database().get_device_property("lab/scope/1", ["Resource"])["Resource"][0])
        """)
        out = self.run_checked(sys.executable, "-c", script, env=client_env).split("\n")
        points, peak, interval = out[0].split()
        self.assertEqual(int(points), 2500)
        self.assertAlmostEqual(float(peak), 1.0, delta=0.01)
        self.assertAlmostEqual(float(interval), 4e-6)
        self.assertEqual(out[1], sim.resource)


if __name__ == "__main__":
    unittest.main()
