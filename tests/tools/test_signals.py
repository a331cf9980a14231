"""How a run of the qv4200 tool ends, as a user ends it: a closed pipe, a signal, a file
size limit, Ctrl-C in the middle of a transfer. Nothing of it may outlive the run: no
simulator, no unfinished file, no reply on the line that a later command reads."""
import csv
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest
import uuid

from test_qv4200 import ENV, QV4200, png_image, run, simulator


def marked_environment():
    """An environment whose mark every process of the run inherits, the bundled
    simulator included, so that the test finds exactly its own processes."""
    mark = uuid.uuid4().hex
    return mark, dict(ENV, QV4200_TEST_MARK=mark)


def simulators_with(mark):
    """The pids of the simulators that carry `mark`."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                environ = f.read()
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                program = f.read().split(b"\0")[0]
        except OSError:
            continue
        if f"QV4200_TEST_MARK={mark}".encode() in environ.split(b"\0") and \
                program.endswith(b"qv4200-sim"):
            found.append(int(pid))
    return found


def wait_for(condition, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.02)
    return condition()


class Signals(unittest.TestCase):
    def setUp(self):
        self.mark, self.env = marked_environment()
        self.addCleanup(self.kill_leftovers)
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def kill_leftovers(self):
        for pid in simulators_with(self.mark):
            os.kill(pid, signal.SIGKILL)

    def test_a_closed_pipe_ends_the_tool_and_its_simulator(self):
        # As typed in a shell, inside $(...): the caller's output ends with the tool.
        script = (f'"{QV4200}" -q --sim acquire -c 1 -c 2 -c 3 -c 4 -o - | head -1; '
                  'echo "status ${PIPESTATUS[0]}" >&2')
        p = subprocess.run(["bash", "-c", script], capture_output=True, text=True,
                           timeout=60, env=self.env)
        self.assertEqual(p.stdout, "# qv4200 acquisition\n")
        self.assertIn("qv4200: cannot write standard output: Broken pipe", p.stderr)
        self.assertIn("status 1\n", p.stderr)
        self.assertEqual(simulators_with(self.mark), [])

    def meter_log(self, log=True):
        """A run that takes readings for a long while, started in its own directory,
        logging them to a file (`log`) or printing them; it returns once the run is at
        work (its simulator up, its log begun)."""
        p = subprocess.Popen([QV4200, "--sim", "meter", "-n", "100", "--interval", "1s",
                              *(["-o", "log.csv"] if log else [])], cwd=self.dir.name,
                             env=self.env, stdout=subprocess.PIPE if not log else subprocess.DEVNULL,
                             stderr=subprocess.PIPE, text=True)
        self.addCleanup(p.stderr.close)
        self.addCleanup(lambda: p.poll() is None and p.kill())
        if not log:
            self.addCleanup(p.stdout.close)
            self.assertRegex(p.stdout.readline(), r" V\n$")  # the first reading
        self.assertTrue(wait_for(lambda: simulators_with(self.mark) and
                                 (os.listdir(self.dir.name) or not log)), "the run never started")
        return p

    def test_sigterm_sigint_and_sighup_end_the_run_cleanly(self):
        for number, text in [(signal.SIGTERM, "terminated (SIGTERM)"),
                             (signal.SIGINT, "interrupted (SIGINT)"),
                             (signal.SIGHUP, "hung up (SIGHUP)")]:
            with self.subTest(signal=number.name):
                p = self.meter_log()
                self.assertTrue(os.listdir(self.dir.name)[0].startswith(".log.csv."))
                p.send_signal(number)
                self.assertEqual(p.wait(timeout=30), 128 + number)
                self.assertIn(f"qv4200: {text}\n", p.stderr.read())
                # Gone by the time the exit status is there: no file, no simulator.
                self.assertEqual(os.listdir(self.dir.name), [])
                self.assertEqual(simulators_with(self.mark), [])

    def test_a_killed_tool_takes_its_simulator_along(self):
        p = self.meter_log(log=False)
        p.kill()
        p.wait(timeout=30)
        self.assertTrue(wait_for(lambda: not simulators_with(self.mark)),
                        "the simulator outlived the tool")

    def test_the_temporary_of_a_killed_run_goes_with_the_next_write_there(self):
        p = self.meter_log()
        (left,) = os.listdir(self.dir.name)
        self.assertRegex(left, r"^\.log\.csv\.qv4200-\d+-[0-9a-f]+-[0-9a-f]+\.tmp$")
        p.kill()  # no handler runs: the temporary stays
        p.wait(timeout=30)
        self.assertTrue(wait_for(lambda: not simulators_with(self.mark)))
        self.assertEqual(os.listdir(self.dir.name), [left])
        run("-q", "--sim", "acquire", "-c", "1", "-o", os.path.join(self.dir.name, "w.csv"), check=0)
        self.assertEqual(os.listdir(self.dir.name), ["w.csv"])

    def test_a_replaced_file_keeps_its_permissions(self):
        target = os.path.join(self.dir.name, "kept.csv")
        with open(target, "w") as f:
            f.write("old\n")
        os.chmod(target, 0o640)
        run("-q", "--sim", "acquire", "-c", "1", "-o", target, "--force", check=0)
        self.assertEqual(os.stat(target).st_mode & 0o777, 0o640)
        with open(target, newline="") as f:
            self.assertEqual(next(csv.reader(f))[0], "# qv4200 acquisition")

    @unittest.skipUnless(shutil.which("prlimit"), "needs prlimit (util-linux)")
    def test_a_file_size_limit_is_an_io_error_without_a_partial_file(self):
        target = os.path.join(self.dir.name, "full.csv")
        p = subprocess.run(["prlimit", "--fsize=8192", QV4200, "--sim", "acquire", "-c", "1",
                            "-o", target], capture_output=True, text=True, timeout=120,
                           env=self.env)
        self.assertEqual(p.returncode, 1, p.stderr)
        self.assertIn(f"cannot write {target}: File too large", p.stderr)
        self.assertEqual(os.listdir(self.dir.name), [])
        self.assertEqual(simulators_with(self.mark), [])
        # Standard output redirected to a file under the limit: the same, said as such.
        with open(os.path.join(self.dir.name, "out.csv"), "w") as out:
            p = subprocess.run(["prlimit", "--fsize=8192", QV4200, "-q", "--sim", "acquire",
                                "-c", "1", "-o", "-"], stdout=out, stderr=subprocess.PIPE,
                               text=True, timeout=120, env=self.env)
        self.assertEqual(p.returncode, 1, p.stderr)
        self.assertIn("cannot write standard output: File too large", p.stderr)


class Streams(unittest.TestCase):
    """Devices and standard output as destinations."""

    def test_dev_null_takes_a_block_and_a_fetched_file(self):
        run("--sim", "scpi", "TRAC? INT1", "-o", "/dev/null", check=0)
        with tempfile.TemporaryDirectory() as d:
            os.mkdir(os.path.join(d, "mem"))
            with open(os.path.join(d, "NOTES.TXT"), "wb") as f:
                f.write(b"x" * 100)
            r = ["-r", simulator(self, "--storage", os.path.join(d, "mem"))]
            run(*r, "files", "put", os.path.join(d, "NOTES.TXT"), check=0)
            run(*r, "files", "get", "NOTES.TXT", "-o", "/dev/null", check=0)
            run(*r, "files", "get", "NOTES.TXT", "-o", "/dev/null", "--force", check=0)
            self.assertEqual(sorted(os.listdir(d)), ["NOTES.TXT", "mem"])
        self.assertTrue(os.path.exists("/dev/null") and not os.path.isfile("/dev/null"))

    def test_a_screenshot_on_standard_output_is_a_png(self):
        p = subprocess.run([QV4200, "-q", "--sim", "screenshot", "-"], capture_output=True,
                           timeout=120, env=ENV)
        self.assertEqual(p.returncode, 0, p.stderr)
        with tempfile.NamedTemporaryFile(suffix=".png") as f:
            f.write(p.stdout)
            f.flush()
            size = png_image(f.name).size
        self.assertEqual(size, (320, 240))


class CleanLink(unittest.TestCase):
    """Ctrl-C in the middle of a trace on a serial line as slow as a real one: the
    instrument goes on sending it, and the next command must not read it as its reply."""

    def test_a_command_after_an_interrupted_acquisition_reads_its_own_reply(self):
        r = ["-r", simulator(self, "--pace")]
        p = subprocess.Popen([QV4200, *r, "--trace", "-", "acquire", "-c", "1", "-c", "2",
                              "-c", "3", "-c", "4"], stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, text=True, env=ENV)
        self.addCleanup(p.stderr.close)
        for line in p.stderr:
            if re.search(r">>\s+\d+  TRAC\? INT1", line):
                break
        p.send_signal(signal.SIGINT)  # the record is on its way, a byte each 87 us
        p.wait(timeout=60)
        code, out, err = run(*r, "scpi", "DISP:TRAC:X:PDIV?")
        self.assertEqual(code, 0, err)
        self.assertRegex(out, r"^\d+(\.\d+)?(E-?\d+)?\n$")  # a timebase, e.g. 1E-3
        self.assertRegex(run(*r, "scpi", "*IDN?", check=0)[1], r"^[^,\n]*,QV4204,[^\n]*\n$")


if __name__ == "__main__":
    unittest.main()
