"""qv4200 serve in a real browser: Debian's Chromium, headless, driven by selenium,
against the simulator. What the instrument was set to is read back with PyVISA over the
simulator's socket front (a second client beside the panel's serial line); downloads are
read with Python's csv, NumPy and h5py."""
import csv
import io
import json
import os
import shutil
import socket
import subprocess
import tempfile
import time
import unittest
import urllib.error
import urllib.request

import h5py
import numpy
import pyvisa

QV4200 = os.environ["QV4200"]
SIM = os.environ["QV4200_SIM"]
CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"
CHROMEDRIVER = shutil.which("chromedriver") or "/usr/bin/chromedriver"
SCREENSHOT = os.environ.get("QV4200_PANEL_SCREENSHOT")  # where to keep the page's picture

HOME = tempfile.mkdtemp(prefix="qv4200-web-home-")
ENV = {k: v for k, v in os.environ.items() if k != "QV4200_RESOURCE"}
ENV.update(HOME=HOME, XDG_CONFIG_HOME=os.path.join(HOME, "config"), QV4200_SIM=SIM)

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
    HAVE_BROWSER = os.path.exists(CHROMIUM) and os.path.exists(CHROMEDRIVER)
except ImportError:
    HAVE_BROWSER = False


def wait_for(condition, timeout=15.0, what="the condition"):
    """Polls `condition` until it returns something true; fails after `timeout` s."""
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        try:
            last = condition()
        except Exception as e:  # a page still loading, a link still down
            last = e
        else:
            if last:
                return last
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what} (last: {last!r})")


class Simulator:
    """qv4200-sim with a serial front (a pseudo-terminal behind a fixed link, for the
    panel) and a socket front (for the read-back)."""

    def __init__(self, link):
        self.link = link
        self.start()

    def start(self):
        # Its messages go nowhere: no simulator holds the test runner's output open.
        self.process = subprocess.Popen([SIM, "--serial", "--link", self.link, "--socket", "127.0.0.1:0"],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                        env=ENV)
        self.serial = self.process.stdout.readline().strip()
        self.socket = self.process.stdout.readline().strip()
        assert self.serial.startswith("ASRL") and self.socket.endswith("SOCKET"), (self.serial, self.socket)

    def kill(self):
        """Killed as a crash would end it: its link is left behind and removed here, as
        its refusal to replace a link that leads to a terminal says to do (a new
        simulator can get the same terminal number, and would take it for another's)."""
        self.process.kill()
        self.process.wait()
        self.process.stdout.close()
        if os.path.islink(self.link):
            os.unlink(self.link)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait()
        self.process.stdout.close()


class Serve:
    """qv4200 serve; `url` is the address it prints to open."""

    def __init__(self, *args):
        self.log = tempfile.TemporaryFile(mode="w+")  # never a pipe that could fill up
        self.process = subprocess.Popen([QV4200, *args], stdout=subprocess.PIPE, stderr=self.log,
                                        text=True, env=ENV)
        line = self.process.stdout.readline()
        if "open http" not in line:
            self.process.wait()
            self.log.seek(0)
            raise AssertionError(line + self.log.read())
        self.url = line.split("open ", 1)[1].strip()

    def stop(self):
        """Ends the panel as a service manager would: SIGTERM ends it as it ends every
        command of the tool, saying so, with 128 + 15."""
        self.process.terminate()
        rc = self.process.wait(timeout=30)
        self.process.stdout.close()
        self.log.seek(0)
        log = self.log.read()
        self.log.close()
        assert rc == 143 and log.endswith("qv4200: terminated (SIGTERM)\n"), \
            f"qv4200 serve ended with {rc}: {log}"


def browser():
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ["--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--window-size=1400,1000",
                 "--user-data-dir=" + tempfile.mkdtemp(prefix="qv4200-chromium-")]:
        options.add_argument(flag)
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # Chromium will not start as root without it
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)


def http(url, method="GET", body=None, headers=None):
    """(status, body bytes) of one request, error statuses included."""
    request = urllib.request.Request(url, method=method, data=body, headers=headers or {})
    try:
        with urllib.request.urlopen(request, timeout=30) as r:
            return r.status, r.read()
    except urllib.error.HTTPError as e:
        return e.code, e.read()


# Counts the canvas's pixels of a trace colour, in rows y0..y1 of the plot (fractions).
COUNT_PIXELS = """
const [r, g, b, y0, y1] = arguments;
const c = document.getElementById('plot');
const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
let n = 0;
for (let y = Math.floor(y0 * c.height); y < Math.floor(y1 * c.height); y++)
  for (let x = 0; x < c.width; x++) {
    const i = 4 * (y * c.width + x);
    if (Math.abs(d[i] - r) < 40 && Math.abs(d[i + 1] - g) < 40 && Math.abs(d[i + 2] - b) < 40) n++;
  }
return n;
"""
YELLOW = (255, 220, 0)  # channel 1, as on the tool's PNG plots
# The plot area of the canvas (640 high: 20 above, 50 below), its top division.
TOP_DIVISION = (20 / 640, (20 + 570 / 8) / 640)


@unittest.skipUnless(HAVE_BROWSER, "needs Debian's chromium, chromium-driver and python3-selenium (scripts/deps)")
class PanelOnTheSimulator(unittest.TestCase):
    """One simulator and one panel for the class; each test opens its own page."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="qv4200-web-")
        cls.sim = Simulator(os.path.join(cls.dir, "qv4200"))
        cls.serve = Serve("-r", cls.sim.serial, "serve", "--listen", "127.0.0.1:0")
        cls.rm = pyvisa.ResourceManager("@py")

    @classmethod
    def tearDownClass(cls):
        try:
            cls.rm.close()
            cls.serve.stop()
        finally:
            cls.sim.stop()
            shutil.rmtree(cls.dir, ignore_errors=True)

    def instrument(self):
        """A second client: PyVISA on the simulator's socket front."""
        inst = self.rm.open_resource(self.sim.socket, read_termination="\n", write_termination="\n",
                                     timeout=5000)
        self.addCleanup(inst.close)
        return inst

    def query(self, command):
        if not hasattr(self, "_client"):
            self._client = self.instrument()
        return self._client.query(command).strip()

    def open_page(self, url=None):
        driver = browser()
        self.addCleanup(driver.quit)
        driver.get(url or self.serve.url)
        wait_for(lambda: driver.execute_script("return qvPanel.frames > 3 && qvPanel.frame.traces.length > 0"),
                 what="frames with traces")
        return driver

    def setUp(self):
        # Every test starts from the simulator's known setup, set by the second client.
        inst = self._client = self.instrument()
        for command in ["TRIG:RUN:STAT 1", "DISP:TRAC:X:PDIV 1E-3", "SWE:OFFS:TIME 0",
                        "TRIG:SEQ1:ATRIG 1", "TRIG:LEV 0", "TRIG:SOUR INT1",
                        "VOLT1:RANG:PTP 8V", "VOLT1:RANG:OFFS 0"]:
            inst.write(command)
        self.assertEqual(inst.query("*OPC?").strip(), "1")

    def frame(self, driver):
        return driver.execute_script(
            "const f = qvPanel.frame; return {sequence: f.sequence, stale: f.stale, "
            "settings: f.settings, traces: f.traces.map(t => ({channel: t.channel, "
            "sampleInterval: t.sampleInterval, voltsPerDivision: t.voltsPerDivision, "
            "timeOrigin: t.timeOrigin, clipped: t.clipped}))}")

    def type_into(self, driver, element_id, text):
        field = driver.find_element(By.ID, element_id)
        field.click()
        field.send_keys(Keys.CONTROL, "a")  # typed over, as a user does
        field.send_keys(text, Keys.ENTER)

    def test_page_loads_without_console_errors_and_draws_the_traces(self):
        driver = self.open_page()
        time.sleep(0.5)  # a few more frames drawn, and whatever they would log
        errors = [e for e in driver.get_log("browser") if e["level"] == "SEVERE"]
        self.assertEqual(errors, [])
        self.assertGreater(driver.execute_script(COUNT_PIXELS, *YELLOW, 0, 1), 1000)
        self.assertEqual(driver.find_element(By.ID, "identity").text, self.query("*IDN?"))
        self.assertEqual(driver.find_element(By.ID, "link").text, "connected")
        self.assertEqual(driver.find_element(By.ID, "running").text, "running")
        self.assertFalse(driver.find_element(By.ID, "stale").is_displayed())

    def test_the_data_the_page_holds_is_the_simulators_sine(self):
        inst = self._client
        inst.write("DISP:TRAC:X:PDIV 5E-4")
        inst.write("SWE:OFFS:TIME -5E-4")
        self.assertEqual(inst.query("*OPC?").strip(), "1")
        driver = self.open_page()
        data = wait_for(lambda: (lambda d: d if d and abs(d["timeOrigin"] + 5e-4) < 1e-9 and
                                 abs(d["sampleInterval"] - 2e-6) < 1e-12 else None)(
            driver.execute_script("return qvPanel.traceData(1)")), what="a trace at 500us/div from -500us")
        v = numpy.array(data["values"])
        t = data["timeOrigin"] + data["sampleInterval"] * numpy.arange(len(v))
        self.assertEqual(len(v), 2500)
        # 1 V amplitude, 1 kHz: five periods on the screen, rising through 0 V at whole
        # milliseconds from the trigger.
        self.assertAlmostEqual(v.max(), 1.0, delta=0.01)
        self.assertAlmostEqual(v.min(), -1.0, delta=0.01)
        rising = numpy.flatnonzero((v[:-1] < 0) & (v[1:] >= 0)) + 1
        numpy.testing.assert_allclose(t[rising], [0, 1e-3, 2e-3, 3e-3, 4e-3], atol=2.5e-6)
        # The time origin: the trigger (rising through 0 V) at t = 0, the crest at 250 us.
        self.assertAlmostEqual(v[numpy.argmin(abs(t))], 0.0, delta=0.01)
        self.assertAlmostEqual(v[numpy.argmin(abs(t - 250e-6))], 1.0, delta=0.01)

    def test_timebase_and_range_typed_in_the_page_change_the_instrument_and_the_trace(self):
        driver = self.open_page()
        self.assertEqual(driver.execute_script(COUNT_PIXELS, *YELLOW, *TOP_DIVISION), 0)
        self.type_into(driver, "timebase", "500us")
        wait_for(lambda: float(self.query("DISP:TRAC:X:PDIV?")) == 5e-4, what="the timebase read back")
        wait_for(lambda: abs(self.frame(driver)["traces"][0]["sampleInterval"] - 2e-6) < 1e-12,
                 what="a trace at 500us/div")
        # A range that is no row is refused with the nearest one offered; taking it sets it.
        self.type_into(driver, "ch1-range", "2V")
        message = wait_for(lambda: driver.find_element(By.ID, "message").text, what="the refusal")
        self.assertIn("range 2V: not a sensitivity", message)
        self.assertIn("nearest: 1.6V", message)
        self.assertEqual(self.query("VOLT1:RANG:PTP?"), "8V")
        driver.find_element(By.ID, "use-nearest").click()
        wait_for(lambda: self.query("VOLT1:RANG:PTP?") == "1.6V", what="the range read back")
        wait_for(lambda: abs(self.frame(driver)["traces"][0]["voltsPerDivision"] - 0.2) < 1e-9,
                 what="a trace at 200mV/div")
        # The 1 V crest now lies five divisions up: the trace reaches the top division.
        wait_for(lambda: driver.execute_script(COUNT_PIXELS, *YELLOW, *TOP_DIVISION) > 50,
                 what="the trace in the top division")

    def test_a_normal_trigger_that_never_fires_shows_stale(self):
        driver = self.open_page()
        self.type_into(driver, "trigger-level", "3V")
        from selenium.webdriver.support.ui import Select
        Select(driver.find_element(By.ID, "trigger-mode")).select_by_visible_text("normal")
        wait_for(lambda: self.query("TRIG:ATRIG?") == "0" and float(self.query("TRIG:LEV?")) == 3.0,
                 what="a normal trigger at 3 V")
        wait_for(lambda: driver.find_element(By.ID, "stale").is_displayed(), what="the stale mark")
        self.assertTrue(self.frame(driver)["stale"])
        Select(driver.find_element(By.ID, "trigger-mode")).select_by_visible_text("auto")
        self.type_into(driver, "trigger-level", "0V")
        wait_for(lambda: not driver.find_element(By.ID, "stale").is_displayed(), what="fresh traces again")

    def test_run_and_stop(self):
        driver = self.open_page()
        driver.find_element(By.ID, "stop").click()
        wait_for(lambda: self.query("TRIG:RUN:STAT?") == "0", what="the acquisition stopped")
        wait_for(lambda: driver.find_element(By.ID, "running").text == "stopped", what="'stopped' shown")
        driver.find_element(By.ID, "run").click()
        wait_for(lambda: self.query("TRIG:RUN:STAT?") == "1", what="the acquisition running")
        wait_for(lambda: driver.find_element(By.ID, "running").text == "running", what="'running' shown")

    def test_single_and_autoset(self):
        driver = self.open_page()
        driver.find_element(By.ID, "single").click()
        wait_for(lambda: self.query("TRIG:RUN:STAT?") == "0", what="one acquisition, then stopped")
        wait_for(lambda: driver.find_element(By.ID, "running").text == "stopped", what="'stopped' shown")
        self.assertFalse(self.frame(driver)["stale"])
        driver.find_element(By.ID, "run").click()
        self._client.write("DISP:TRAC:X:PDIV 5E-2")
        wait_for(lambda: driver.find_element(By.ID, "timebase").get_attribute("value") == "50ms", what="50ms")
        driver.find_element(By.ID, "autoset").click()
        # The instrument chooses a timebase for the 1 kHz sine; the page shows its choice.
        chosen = wait_for(lambda: (lambda s: s if s != 5e-2 else None)(float(self.query("DISP:TRAC:X:PDIV?"))),
                          what="the autoset's timebase")
        wait_for(lambda: abs(self.frame(driver)["settings"]["secondsPerDivision"] - chosen) < 1e-12,
                 what="the autoset's timebase on the page")

    def test_a_trace_at_full_scale_is_marked_clipped(self):
        driver = self.open_page()
        self.assertFalse(driver.find_element(By.ID, "clipped").is_displayed())
        self.type_into(driver, "ch1-range", "160mV")  # the 1 V sine runs past 12 x 20 mV
        wait_for(lambda: driver.find_element(By.ID, "clipped").is_displayed(), what="the clipped mark")
        self.assertEqual(driver.find_element(By.ID, "clipped").text, "clipped: CH1")
        self.assertEqual([t["clipped"] for t in self.frame(driver)["traces"]], [True, False])

    def test_measurements_meter_and_error_queue(self):
        from selenium.webdriver.support.ui import Select
        driver = self.open_page()
        Select(driver.find_element(By.ID, "measure-channel")).select_by_visible_text("2")
        wait_for(lambda: driver.execute_script("return qvPanel.frame.measurements.channel") == 2,
                 what="channel 2 measured")
        # The table is drawn anew with every reading: its cells are read in the page.
        cell = "return document.getElementById(arguments[0]).textContent"
        wait_for(lambda: driver.execute_script(cell, "meas-freq") == "1 kHz", what="1 kHz on channel 2")
        self.assertEqual(driver.execute_script(cell, "meas-ampl"), "2 V")  # the square: -1 V to 1 V
        Select(driver.find_element(By.ID, "meter-function")).select_by_visible_text("res")
        wait_for(lambda: self.query("FUNC?") == "RES", what="the meter on resistance")
        wait_for(lambda: driver.execute_script("return qvPanel.frame.meter.unit") == "Ohm", what="ohms read")
        Select(driver.find_element(By.ID, "meter-function")).select_by_visible_text("volt")
        wait_for(lambda: self.query("FUNC?") == "VOLT", what="the meter on volts")
        self._client.write("BOGUS")  # an error in the instrument's queue
        driver.find_element(By.ID, "read-errors").click()
        entries = wait_for(lambda: [e.text for e in driver.find_elements(By.CSS_SELECTOR, "#errors li")],
                           what="the error queue")
        self.assertIn('-113,"Undefined header"', entries)
        self.assertEqual(entries[-1], '0,"No error"')

    def test_downloads_are_the_acquisition_on_screen(self):
        driver = self.open_page()
        driver.find_element(By.ID, "stop").click()  # the same acquisition on screen and in the file
        wait_for(lambda: driver.find_element(By.ID, "running").text == "stopped", what="stopped")
        time.sleep(0.3)
        shown = driver.execute_script("return qvPanel.traceData(1)")
        links = {f: driver.find_element(By.ID, "dl-" + f).get_attribute("href") for f in ("csv", "npy", "h5", "png")}
        status, body = http(links["csv"])
        self.assertEqual(status, 200)
        text = body.decode()
        rows = list(csv.reader(line for line in io.StringIO(text) if not line.startswith("#")))
        self.assertEqual(rows[0][:2], ["time_s", "CH1_V"])
        column = numpy.array([float(r[1]) for r in rows[1:]])
        times = numpy.array([float(r[0]) for r in rows[1:]])
        numpy.testing.assert_allclose(column, shown["values"], atol=1e-6)
        self.assertAlmostEqual(times[0], shown["timeOrigin"])
        status, body = http(links["npy"])
        array = numpy.load(io.BytesIO(body))
        numpy.testing.assert_allclose(array[:, 1], shown["values"], atol=1e-6)
        status, body = http(links["h5"])
        self.assertEqual(status, 200)
        with tempfile.NamedTemporaryFile(suffix=".h5") as f:
            f.write(body)
            f.flush()
            with h5py.File(f.name, "r") as h5:
                names = []
                h5.visit(names.append)
                datasets = [h5[n] for n in names if isinstance(h5[n], h5py.Dataset) and h5[n].size == 2500]
                self.assertTrue(any(numpy.allclose(d[()], shown["values"], atol=1e-6) for d in datasets), names)
        status, body = http(links["png"])
        self.assertEqual(body[:8], b"\x89PNG\r\n\x1a\n")
        status, body = http(driver.find_element(By.ID, "dl-screenshot").get_attribute("href"))
        self.assertEqual((status, body[:8]), (200, b"\x89PNG\r\n\x1a\n"))
        driver.find_element(By.ID, "run").click()
        wait_for(lambda: self.query("TRIG:RUN:STAT?") == "1", what="running again")

    def test_settings_changed_elsewhere_appear(self):
        driver = self.open_page()
        self._client.write("DISP:TRAC:X:PDIV 2E-3")
        self._client.write("VOLT1:RANG:PTP 16V")
        wait_for(lambda: driver.find_element(By.ID, "timebase").get_attribute("value") == "2ms",
                 what="2ms in the timebase field")
        wait_for(lambda: driver.find_element(By.ID, "ch1-range").get_attribute("value") == "16V",
                 what="16V in the range field")
        wait_for(lambda: abs(self.frame(driver)["traces"][0]["voltsPerDivision"] - 2.0) < 1e-9,
                 what="a trace at 2V/div")

    def test_two_browsers_see_the_same_frames(self):
        first, second = self.open_page(), self.open_page()
        time.sleep(1.0)
        a = {s: (total, n) for s, total, n in first.execute_script("return qvPanel.recent")}
        b = {s: (total, n) for s, total, n in second.execute_script("return qvPanel.recent")}
        common = set(a) & set(b)
        self.assertGreaterEqual(len(common), 5, (sorted(a)[-5:], sorted(b)[-5:]))
        for s in common:
            self.assertEqual(a[s], b[s], s)


@unittest.skipUnless(HAVE_BROWSER, "needs Debian's chromium, chromium-driver and python3-selenium (scripts/deps)")
class PanelWhenTheSimulatorRestarts(unittest.TestCase):
    def test_the_page_says_the_instrument_is_lost_then_recovers(self):
        d = tempfile.mkdtemp(prefix="qv4200-web-")
        self.addCleanup(shutil.rmtree, d, True)
        sim = Simulator(os.path.join(d, "qv4200"))
        self.addCleanup(lambda: sim.stop())  # the one running at the end
        serve = Serve("-r", sim.serial, "serve", "--listen", "127.0.0.1:0")
        self.addCleanup(serve.stop)
        driver = browser()
        self.addCleanup(driver.quit)
        driver.get(serve.url)
        wait_for(lambda: driver.find_element(By.ID, "link").text == "connected", what="connected")
        sim.kill()
        wait_for(lambda: driver.find_element(By.ID, "link").text == "instrument lost", what="'instrument lost'")
        self.assertIn("instrument lost", driver.find_element(By.ID, "identity").text)
        sim.start()
        wait_for(lambda: driver.find_element(By.ID, "link").text == "connected", timeout=20, what="connected again")
        before = driver.execute_script("return qvPanel.frames")
        wait_for(lambda: driver.execute_script("return qvPanel.frames > arguments[0] + 3 && "
                                               "qvPanel.frame.traces.length > 0", before),
                 what="traces again")


@unittest.skipUnless(HAVE_BROWSER, "needs Debian's chromium, chromium-driver and python3-selenium (scripts/deps)")
class PanelOnTheBundledSimulator(unittest.TestCase):
    def test_simulated_is_shown_and_the_page_is_pictured(self):
        serve = Serve("--sim", "serve", "--listen", "127.0.0.1:0")
        self.addCleanup(serve.stop)
        driver = browser()
        self.addCleanup(driver.quit)
        driver.set_window_size(1400, 1150)
        driver.get(serve.url)
        wait_for(lambda: driver.find_element(By.ID, "simulated").is_displayed(), what="the simulated mark")
        wait_for(lambda: driver.execute_script("return qvPanel.frames > 5"), what="frames")
        self.assertIn("the bundled simulator", driver.find_element(By.ID, "resource").text)
        # The trigger a division and a half into the screen: its marks on the graticule.
        field = driver.find_element(By.ID, "delay")
        field.click()
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys("-1.5ms", Keys.ENTER)
        wait_for(lambda: abs(driver.execute_script("return qvPanel.frame.traces[0].timeOrigin") + 1.5e-3) < 1e-9,
                 what="the screen from -1.5 ms")
        if SCREENSHOT:
            time.sleep(1.5)  # the measurements and the meter are read once a second
            driver.save_screenshot(SCREENSHOT)


class PanelOverPlainRequests(unittest.TestCase):
    """Requests and WebSockets as any client sends them (no browser): bad and foreign
    ones get an error and change nothing; a lagging viewer gets no queue."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="qv4200-web-")
        cls.sim = Simulator(os.path.join(cls.dir, "qv4200"))
        cls.serve = Serve("-r", cls.sim.serial, "serve", "--listen", "127.0.0.1:0")
        cls.rm = pyvisa.ResourceManager("@py")
        cls.inst = cls.rm.open_resource(cls.sim.socket, read_termination="\n", write_termination="\n")

    @classmethod
    def tearDownClass(cls):
        cls.inst.close()
        try:
            cls.rm.close()
            cls.serve.stop()
        finally:
            cls.sim.stop()
            shutil.rmtree(cls.dir, ignore_errors=True)

    def settings(self):
        return [self.inst.query(q).strip() for q in ("DISP:TRAC:X:PDIV?", "VOLT1:RANG:PTP?", "TRIG:LEV?",
                                                       "TRIG:RUN:STAT?", "SWE:OFFS:TIME?")]

    def test_refused_requests_change_nothing(self):
        url = self.serve.url
        before = self.settings()
        host = url.split("/")[2]
        cases = [
            # (what, method, path, body, headers, status, words in the error)
            ("unknown path", "GET", "api/nothing", None, {}, 404, "no such page"),
            ("wrong method", "GET", "api/run", None, {}, 405, "not allowed"),
            ("not JSON", "POST", "api/settings", b"{timebase", {}, 400, "not a JSON object"),
            ("unknown setting", "POST", "api/settings", b'{"colour":"red"}', {}, 400, "unknown setting colour"),
            ("no timebase row", "POST", "api/settings", b'{"timebase":"3us","level":"1V"}', {}, 400, "nearest: 2.5us"),
            ("bad quantity", "POST", "api/settings", b'{"timebase":"fast"}', {}, 400, "timebase fast"),
            ("channel missing", "POST", "api/settings", b'{"range":"4V"}', {}, 400, "name the channel"),
            ("offset beyond the range", "POST", "api/settings", b'{"channel":1,"offset":"100V"}', {}, 400, "offset 100V"),
            ("delay off the screen", "POST", "api/settings", b'{"delay":"1s"}', {}, 400,
             "delay 1s: beyond -10 ms to +25 ms (-10 to +25 divisions) at 1ms/div"),
            ("oversized body", "POST", "api/settings", b'{"timebase":"' + b"1" * 20000 + b'"}', {}, 413, "too large"),
            ("raw command without --allow-scpi", "POST", "api/scpi", b'{"command":"*RST"}', {}, 403, "--allow-scpi"),
            ("another site's page", "POST", "api/stop", b"", {"Origin": "http://example.invalid"}, 403, "refused"),
            ("another site's image", "GET", "api/screenshot", None, {"Sec-Fetch-Site": "cross-site"}, 403,
             "another site"),
            ("a name that is not the panel's", "POST", "api/stop", b"", {"Host": "example.invalid:80"}, 403, "Host"),
            ("bad download", "GET", "api/download?format=exe", None, {}, 400, "give csv"),
        ]
        for what, method, path, body, headers, status, words in cases:
            with self.subTest(what):
                got, reply = http(url + path, method, body, headers)
                self.assertEqual(got, status, reply)
                self.assertIn(words, json.loads(reply)["error"])
        self.assertEqual(self.settings(), before)

    def test_a_websocket_from_another_site_or_a_viewers_message_is_refused(self):
        host, port = self.serve.url.split("/")[2].split(":")
        reply = websocket_handshake(host, int(port), "/ws", {"Origin": "http://example.invalid"})
        self.assertIn(b" 403 ", reply.split(b"\r\n")[0])
        with socket.create_connection((host, int(port)), timeout=10) as s:
            reply = websocket_handshake(host, int(port), "/ws", {}, sock=s)
            self.assertIn(b" 101 ", reply.split(b"\r\n")[0])
            before = self.settings()
            s.sendall(masked_text_frame(b'{"timebase":"1s"}'))
            # Frames go on; one of them is the refusal of what was sent.
            deadline = time.monotonic() + 10
            seen = b""
            while b"QVE1" not in seen and time.monotonic() < deadline:
                seen += s.recv(65536)
            self.assertIn(b"takes no messages", seen)
            self.assertEqual(self.settings(), before)


    def test_a_viewer_that_lags_gets_the_newest_frame_not_a_queue(self):
        host, port = self.serve.url.split("/")[2].split(":")
        slow = socket.socket()
        slow.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        slow.settimeout(10)
        slow.connect((host, int(port)))
        self.addCleanup(slow.close)
        self.assertIn(b" 101 ", websocket_handshake(host, int(port), "/ws", {}, sock=slow).split(b"\r\n")[0])
        sequences = [frame_sequence(read_frame(slow))]

        def newest():
            with socket.create_connection((host, int(port)), timeout=10) as fresh:
                websocket_handshake(host, int(port), "/ws", {}, sock=fresh)
                return frame_sequence(read_frame(fresh))
        # The panel goes on making frames while this viewer reads none: far more than the
        # sockets' buffers hold.
        last = wait_for(lambda: (lambda n: n if n > sequences[0] + 300 else None)(newest()),
                        timeout=60, what="300 frames made")
        while sequences[-1] < last:
            sequences.append(frame_sequence(read_frame(slow)))
        # What waited in the buffers, then the newest: frames were left out, not queued.
        self.assertLess(len(sequences), (last - sequences[0]) / 2, sequences)
        self.assertGreater(max(b - a for a, b in zip(sequences, sequences[1:])), 100, sequences)


def read_exactly(s, n):
    data = b""
    while len(data) < n:
        chunk = s.recv(n - len(data))
        if not chunk:
            raise AssertionError("the panel closed the WebSocket")
        data += chunk
    return data


def read_frame(s):
    """One WebSocket message from the server (unmasked; its fragments joined)."""
    message = b""
    while True:
        b0, b1 = read_exactly(s, 2)
        length = b1 & 0x7F
        if length == 126:
            length = int.from_bytes(read_exactly(s, 2), "big")
        elif length == 127:
            length = int.from_bytes(read_exactly(s, 8), "big")
        message += read_exactly(s, length)
        if b0 & 0x80:  # the last fragment
            return message


def frame_sequence(frame):
    assert frame[:4] == b"QVF1", frame[:16]
    n = int.from_bytes(frame[4:8], "little")
    return json.loads(frame[8:8 + n])["sequence"]


def websocket_handshake(host, port, path, headers, sock=None):
    """Sends a WebSocket upgrade and returns the response head."""
    s = sock or socket.create_connection((host, port), timeout=10)
    lines = [f"GET {path} HTTP/1.1", f"Host: {host}:{port}", "Upgrade: websocket", "Connection: Upgrade",
             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==", "Sec-WebSocket-Version: 13"]
    lines += [f"{k}: {v}" for k, v in headers.items()]
    s.sendall(("\r\n".join(lines) + "\r\n\r\n").encode())
    head = b""
    while b"\r\n\r\n" not in head:
        chunk = s.recv(1)  # the head alone: the frames after it stay in the socket
        if not chunk:
            break
        head += chunk
    if sock is None:
        s.close()
    return head


def masked_text_frame(payload):
    mask = b"\x01\x02\x03\x04"
    return bytes([0x81, 0x80 | len(payload)]) + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload))


class ServeCommandLine(unittest.TestCase):
    def test_usage_errors_end_before_anything_listens(self):
        cases = [
            (["serve"], "-r RESOURCE"),  # never the simulator silently
            (["--sim", "serve", "--listen", "4200"], "give ADDRESS:PORT"),
            (["--sim", "serve", "--listen", "nowhere:4200"], "nowhere is no IP address"),
            (["--sim", "serve", "--listen", "127.0.0.1:70000"], "the port is 0 to 65535"),
        ]
        for args, words in cases:
            with self.subTest(args=args):
                p = subprocess.run([QV4200, *args], capture_output=True, text=True, timeout=30, env=ENV)
                self.assertEqual((p.returncode, p.stdout), (2, ""), p.stderr)
                self.assertIn(words, p.stderr)

    def test_a_port_in_use_is_an_error(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            port = taken.getsockname()[1]
            p = subprocess.run([QV4200, "--sim", "serve", "--listen", f"127.0.0.1:{port}"],
                               capture_output=True, text=True, timeout=30, env=ENV)
        self.assertEqual(p.returncode, 1, p.stderr)
        self.assertIn(f"cannot listen on 127.0.0.1:{port}", p.stderr)


NETNS_SCRIPT = r"""
set -e
ip link set lo up
ip link add qv0 type veth peer name qv1
ip addr add 192.0.2.1/24 dev qv0
ip link set qv0 up
ip link set qv1 up
exec "$@"
"""

TOKEN_CHECK = r"""
import os, subprocess, sys, urllib.request, urllib.error, socket
serve = subprocess.Popen([sys.argv[1], "--sim", "serve", "--listen", "192.0.2.1:0"], stdout=subprocess.PIPE, text=True)
url = serve.stdout.readline().split("open ", 1)[1].strip()
base, token = url.split("?token=")
def status(u, headers={}, method="GET", data=None):
    try:
        with urllib.request.urlopen(urllib.request.Request(u, headers=headers, method=method, data=data), timeout=20) as r:
            return r.status
    except urllib.error.HTTPError as e:
        return e.code
host, port = base.split("/")[2].split(":")
s = socket.create_connection((host, int(port)), timeout=10)
s.sendall(("GET /ws HTTP/1.1\r\nHost: %s:%s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n" % (host, port)).encode())
ws = s.recv(4096).split(b"\r\n")[0].decode()
print(repr(dict(
    url=url,
    page=status(base), identity=status(base + "api/identity"), stop=status(base + "api/stop", method="POST", data=b""),
    wrong=status(base + "api/identity", {"X-QV4200-Token": "0" * len(token)}),
    websocket=ws,
    with_token=status(base + "api/identity", {"X-QV4200-Token": token}),
    page_with_token=status(url))))
serve.terminate()
serve.wait()
"""


class TokenOnANonLoopbackAddress(unittest.TestCase):
    """In a network namespace of the test's own, on the address of a veth pair in it."""

    def test_requests_without_the_token_are_refused(self):
        probe = subprocess.run(["unshare", "-n", "true"], capture_output=True)
        if probe.returncode != 0:
            self.skipTest("network namespaces are not available here (unshare -n: "
                          + probe.stderr.decode().strip() + ")")
        python = "/usr/bin/python3"
        p = subprocess.run(["unshare", "-n", "sh", "-c", NETNS_SCRIPT, "sh", python, "-c", TOKEN_CHECK, QV4200],
                           capture_output=True, text=True, timeout=120, env=ENV)
        self.assertEqual(p.returncode, 0, p.stderr)
        result = eval(p.stdout.strip().splitlines()[-1])  # a dict literal that the script printed
        self.assertRegex(result["url"], r"^http://192\.0\.2\.1:\d+/\?token=[0-9a-f]{48}$")
        self.assertEqual([result[k] for k in ("page", "identity", "stop", "wrong")], [403] * 4)
        self.assertIn(" 403 ", result["websocket"])
        self.assertEqual([result["with_token"], result["page_with_token"]], [200, 200])


if __name__ == "__main__":
    unittest.main()
